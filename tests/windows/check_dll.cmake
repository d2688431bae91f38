# Reads the export and import tables of mvtbox.dll with the cross objdump: the
# DLL exports exactly the names of cmake/exports.txt, undecorated, and so does
# its .def file, and it imports only from system DLLs (KERNEL32 and the C
# runtime), so that a host needs no other DLL beside it.
#
# Variables: OBJDUMP, LIBRARY, EXPORTS_FILE, DEF_FILE.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/exports.cmake)
mvtbox_read_exports(expected ${EXPORTS_FILE})
list(SORT expected)

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} RESULT_VARIABLE rc OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed: ${err}")
endif()
string(REGEX MATCHALL "[^\n]*\n" lines "${out}")

# Export names: the lines "[   i] name" after "[Ordinal/Name Pointer] Table",
# up to the next blank line.
set(exports "")
set(imports "")
set(in_names OFF)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names ON)
  elseif(in_names AND line MATCHES "^\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names OFF)
  endif()
  if(line MATCHES "^DLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exports)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports [${exports}], ${EXPORTS_FILE} names [${expected}]")
endif()

# The .def file lists the same names after EXPORTS.
file(STRINGS ${DEF_FILE} def_lines)
set(def_names "")
set(in_exports OFF)
foreach(line IN LISTS def_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "EXPORTS")
    set(in_exports ON)
  elseif(in_exports AND NOT line STREQUAL "" AND NOT line MATCHES "^;")
    list(APPEND def_names "${line}")
  endif()
endforeach()
list(SORT def_names)
if(NOT def_names STREQUAL expected)
  message(FATAL_ERROR "${DEF_FILE} lists [${def_names}], ${EXPORTS_FILE} names [${expected}]")
endif()

# Imports: Windows itself and its C runtime (msvcrt, or the universal C
# runtime and its api-ms-win-crt-* forwarders), nothing of MinGW's
# (libgcc_s_*, libstdc++-6, libwinpthread-1).
if(NOT imports)
  message(FATAL_ERROR "${LIBRARY} has no import table")
endif()
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" lower)
  if(NOT lower MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$")
    message(FATAL_ERROR "${LIBRARY} imports ${dll}, not a system DLL (imports: ${imports})")
  endif()
endforeach()
message(STATUS "exports: ${exports}")
message(STATUS "imports: ${imports}")
