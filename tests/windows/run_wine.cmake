# Runs the Windows host program under Wine, the way a host uses mvtbox.dll
# (the DLL beside the program, loaded with LoadLibrary), and the native host
# program on the native library, then compares the two outputs with
# dll_compare. Also runs the plain-C interface test linked through the import
# library. The Wine prefix is made anew in WORK_DIR and its server ended
# afterwards. dll_compare's summary is written to SUMMARY.
#
# Variables: HOST, LIBRARY, COMPARE, CROSS_DIR, WINE, WINESERVER, WORK_DIR,
# SUMMARY.
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/bin)
file(COPY ${CROSS_DIR}/src/mvtbox.dll ${CROSS_DIR}/windows/dll_host.exe
  ${CROSS_DIR}/windows/c_api_test.exe DESTINATION ${WORK_DIR}/bin)
file(REMOVE ${SUMMARY})

set(ENV{WINEPREFIX} ${WORK_DIR}/prefix)
set(ENV{WINEDEBUG} -all)
# No Mono or Gecko installer on first start, and no display.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

# Ends this prefix's Wine server (the only one these calls started).
function(end_wine)
  execute_process(COMMAND ${WINESERVER} -k TIMEOUT 60 RESULT_VARIABLE ignored
    OUTPUT_QUIET ERROR_QUIET)
endfunction()

function(fail text)
  end_wine()
  message(FATAL_ERROR "${text}")
endfunction()

# Native results first: they need no Wine.
execute_process(COMMAND ${HOST} ${LIBRARY} OUTPUT_FILE ${WORK_DIR}/native.txt
  ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 300)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the native host failed (${rc}): ${err}")
endif()

# The first start of a prefix sets it up, which may take minutes on a slow
# machine; on time-out or failure it is tried once more on a new prefix.
string(TIMESTAMP t0 "%s")
foreach(attempt 1 2)
  execute_process(COMMAND ${WINE} wineboot.exe --init
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
  if(rc EQUAL 0)
    break()
  endif()
  end_wine()
  message(STATUS "Wine's first start (attempt ${attempt}) failed (${rc}): ${out}${err}")
  file(REMOVE_RECURSE ${WORK_DIR}/prefix)
endforeach()
if(NOT rc EQUAL 0)
  fail("Wine could not set up a prefix in ${WORK_DIR}/prefix")
endif()
string(TIMESTAMP t1 "%s")
math(EXPR setup_seconds "${t1} - ${t0}")
message(STATUS "Wine prefix set up in ${setup_seconds} s")

execute_process(COMMAND ${WINE} dll_host.exe mvtbox.dll
  WORKING_DIRECTORY ${WORK_DIR}/bin OUTPUT_FILE ${WORK_DIR}/windows.txt
  ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 300)
if(NOT rc EQUAL 0)
  fail("dll_host.exe under Wine failed (${rc}): ${err}")
endif()

execute_process(COMMAND ${WINE} c_api_test.exe
  WORKING_DIRECTORY ${WORK_DIR}/bin OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
  TIMEOUT 120)
if(NOT rc EQUAL 0 OR NOT out MATCHES "[0-9]+ passed, 0 failed")
  fail("c_api_test.exe under Wine failed (${rc}):\n${out}\n${err}")
endif()
end_wine()

execute_process(COMMAND ${COMPARE} ${WORK_DIR}/native.txt ${WORK_DIR}/windows.txt
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}${err}")
file(WRITE ${SUMMARY} "${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Windows DLL's results under Wine differ from the native library's")
endif()
