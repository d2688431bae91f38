# Makes the Windows release zip of a cross build with cpack and checks that it
# holds the DLL, its import library and .def file, the header and the README
# fragment on Windows use, all under one top folder.
#
# Variables: CPACK, BUILD_DIR (the cross build), WORK_DIR.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}\n${err}")
endif()
file(GLOB zips ${WORK_DIR}/*.zip)
list(LENGTH zips count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made [${zips}], not one zip")
endif()
file(ARCHIVE_EXTRACT INPUT ${zips} DESTINATION ${WORK_DIR}/unpacked)
file(GLOB top LIST_DIRECTORIES true ${WORK_DIR}/unpacked/*)
list(LENGTH top count)
if(NOT count EQUAL 1 OR NOT IS_DIRECTORY "${top}")
  message(FATAL_ERROR "the zip holds [${top}], not one top folder")
endif()
foreach(file bin/mvtbox.dll lib/mvtbox.lib lib/mvtbox.def include/mvtbox/mvtbox.h README-windows.txt)
  if(NOT EXISTS ${top}/${file})
    message(FATAL_ERROR "the zip lacks ${file}")
  endif()
endforeach()
file(READ ${top}/README-windows.txt readme)
if(NOT readme MATCHES "LoadLibrary" OR NOT readme MATCHES "_dllranmvt")
  message(FATAL_ERROR "README-windows.txt does not tell how to call the DLL:\n${readme}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BUILD_DIR}/src/mvtbox.dll
  ${top}/bin/mvtbox.dll RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the zip's mvtbox.dll is not the one built")
endif()
get_filename_component(name ${zips} NAME)
message(STATUS "${name}: bin/mvtbox.dll lib/mvtbox.lib lib/mvtbox.def include/mvtbox/mvtbox.h README-windows.txt")
