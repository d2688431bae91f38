# Installs the build tree into a fresh prefix, moves that prefix, and builds
# and runs a consumer through find_package(mvtbox CONFIG) and one through
# pkg-config, checking what each prints. Also runs the installed command when
# the build has it. Given CPACK, the prefix is instead the release archive
# that cpack makes, unpacked elsewhere.
#
# Variables: BUILD_DIR, SOURCE_DIR (this folder), WORK_DIR, CONFIG,
# C_COMPILER, CXX_COMPILER, EXTRA_FLAGS (compile and link flags, ;-list),
# PKG_CONFIG, WITH_COMMAND (1 when the build has the mvtbox command), CPACK
# (optional).
cmake_minimum_required(VERSION 3.20)

function(run_checked what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

function(expect_output what pattern)
  if(NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "${what} printed\n${output}\nwhich does not match '${pattern}'")
  endif()
  message(STATUS "${what}: ${output}")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(staged ${WORK_DIR}/staged)
set(prefix ${WORK_DIR}/moved)

if(CPACK)
  # The release archive: one top folder holding the installed tree.
  run_checked("cpack" ${CPACK} -G TGZ --config ${BUILD_DIR}/CPackConfig.cmake -C ${CONFIG}
    -B ${WORK_DIR}/archive)
  file(GLOB archives ${WORK_DIR}/archive/*.tar.gz)
  list(LENGTH archives count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made [${archives}], not one .tar.gz")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${archives} DESTINATION ${staged})
  file(GLOB top LIST_DIRECTORIES true ${staged}/*)
  list(LENGTH top count)
  if(NOT count EQUAL 1 OR NOT IS_DIRECTORY "${top}")
    message(FATAL_ERROR "the archive holds [${top}], not one top folder")
  endif()
  message(STATUS "unpacked ${archives}")
  file(RENAME ${top} ${prefix})
else()
  run_checked("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --config ${CONFIG} --prefix ${staged})
  # Nothing installed may depend on where the install was made.
  file(RENAME ${staged} ${prefix})
endif()

file(GLOB_RECURSE config_files ${prefix}/*/mvtboxConfig.cmake)
file(GLOB_RECURSE pc_files ${prefix}/*/mvtbox.pc)
if(NOT config_files OR NOT pc_files OR NOT EXISTS ${prefix}/include/mvtbox/mvtbox.h
   OR NOT EXISTS ${prefix}/include/mvtbox/mvtbox.hpp)
  message(FATAL_ERROR "the install lacks the CMake package, mvtbox.pc or a header")
endif()
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)

# The installed command finds the installed library. A build without the
# command installs none.
if(WITH_COMMAND)
  run_checked("installed mvtbox" ${prefix}/bin/mvtbox --version)
  expect_output("installed mvtbox --version" "^mvtbox [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  run_checked("installed mvtbox" ${prefix}/bin/mvtbox --nu 3 --upper 0 --method mc --format csv)
  expect_output("installed mvtbox" "\n1,montecarlo,0.5,")
elseif(EXISTS ${prefix}/bin/mvtbox)
  message(FATAL_ERROR "a build without the command installed ${prefix}/bin/mvtbox")
endif()

string(REPLACE ";" " " flags "-ffp-contract=off ${EXTRA_FLAGS}")

# C++ through the CMake package.
run_checked("configuring the CMake consumer" ${CMAKE_COMMAND}
  -S ${SOURCE_DIR}/cmake_consumer -B ${WORK_DIR}/cmake_consumer
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}" -DCMAKE_BUILD_TYPE=Release)
run_checked("building the CMake consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake_consumer)
run_checked("running the CMake consumer" ${WORK_DIR}/cmake_consumer/cmake_consumer)
expect_output("find_package consumer" "^orthant 0\\.2500 status 0 ok\n$")

# C through pkg-config.
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run_checked("pkg-config" ${PKG_CONFIG} --variable=prefix mvtbox)
string(STRIP "${output}" pc_prefix)
file(REAL_PATH "${pc_prefix}" pc_prefix)
file(REAL_PATH "${prefix}" real_prefix)
if(NOT pc_prefix STREQUAL real_prefix)
  message(FATAL_ERROR "mvtbox.pc gives the prefix ${pc_prefix}, not ${real_prefix}")
endif()
run_checked("pkg-config" ${PKG_CONFIG} --cflags --libs mvtbox)
separate_arguments(pc_flags UNIX_COMMAND "${output}")
run_checked("pkg-config" ${PKG_CONFIG} --variable=libdir mvtbox)
string(STRIP "${output}" libdir)
separate_arguments(extra UNIX_COMMAND "${flags}")
file(MAKE_DIRECTORY ${WORK_DIR}/pkgconfig_consumer)
run_checked("building the pkg-config consumer" ${C_COMPILER} ${extra}
  ${SOURCE_DIR}/pkgconfig_consumer/main.c ${pc_flags} -lm -Wl,-rpath,${libdir}
  -o ${WORK_DIR}/pkgconfig_consumer/pkgconfig_consumer)
run_checked("running the pkg-config consumer" ${WORK_DIR}/pkgconfig_consumer/pkgconfig_consumer)
expect_output("pkg-config consumer" "^quadrant 0\\.29849 box 0\\.[0-9]+ ok\n$")
