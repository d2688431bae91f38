# Configures and builds mvtbox for Windows in a build tree of its own, with a
# MinGW-w64 toolchain file: mvtbox.dll, its import library and .def file, and
# the programs the Wine test runs. A second run only rebuilds what changed.
#
# Variables: SOURCE_DIR, BUILD_DIR, TOOLCHAIN, GENERATOR.
cmake_minimum_required(VERSION 3.20)

function(run_checked what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

run_checked("configuring the Windows build" ${CMAKE_COMMAND}
  -S ${SOURCE_DIR} -B ${BUILD_DIR} -G ${GENERATOR}
  -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
  -DCMAKE_BUILD_TYPE=Release
  -DMVTBOX_BUILD_TOOLS=OFF
  -DMVTBOX_BUILD_TESTS=ON
  -DMVTBOX_BUILD_BENCH=OFF)
run_checked("building for Windows" ${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel 4)
foreach(file src/mvtbox.dll src/mvtbox.lib mvtbox.def windows/dll_host.exe windows/c_api_test.exe)
  if(NOT EXISTS ${BUILD_DIR}/${file})
    message(FATAL_ERROR "the Windows build made no ${file}")
  endif()
endforeach()
message(STATUS "built ${BUILD_DIR}/src/mvtbox.dll")
