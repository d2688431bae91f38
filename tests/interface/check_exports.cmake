# Lists the dynamic symbols the library defines and compares them with the
# documented export list (cmake/exports.txt).
#
# Variables: LIBRARY, EXPORTS (cmake/exports.txt).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/exports.cmake)
mvtbox_read_exports(expected ${EXPORTS})
list(SORT expected)
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
  # Version nodes of the linker are not symbols of the library.
  if(NOT name MATCHES "^(GLIBC|GCC|CXXABI|GLIBCXX)_")
    list(APPEND names "${name}")
  endif()
endforeach()
list(SORT names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported symbols are [${names}], ${EXPORTS} names [${expected}]")
endif()
message(STATUS "exports: ${names}")
