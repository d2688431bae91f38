# The installed package: the shared library and its headers, the mvtbox
# command, a CMake package (find_package(mvtbox CONFIG) gives mvtbox::mvtbox)
# and a pkg-config file. Every installed path is found relative to the file
# that names it, so an install made with `cmake --install --prefix` anywhere,
# or moved afterwards, still works.
include(CMakePackageConfigHelpers)

set(MVTBOX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/mvtbox)
set(MVTBOX_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS mvtbox EXPORT mvtboxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  # The target's PUBLIC_HEADER list (src/CMakeLists.txt): the C header
  # mvtbox.h and the C++ header mvtbox.hpp over it.
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mvtbox)

if(TARGET mvtbox_cli)
  install(TARGETS mvtbox_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# CMake package: the exported target, a config file that loads it and a
# version file (any 1.x satisfies a request for 1.y with y <= x).
install(EXPORT mvtboxTargets
  NAMESPACE mvtbox::
  FILE mvtboxTargets.cmake
  DESTINATION ${MVTBOX_INSTALL_CMAKEDIR})
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package/mvtboxConfig.cmake CONTENT [[
# mvtbox: find_package(mvtbox CONFIG) defines the imported target mvtbox::mvtbox
# (the shared library, with its include directory).
include("${CMAKE_CURRENT_LIST_DIR}/mvtboxTargets.cmake")
]] @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/mvtboxConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/package/mvtboxConfig.cmake
  ${PROJECT_BINARY_DIR}/package/mvtboxConfigVersion.cmake
  DESTINATION ${MVTBOX_INSTALL_CMAKEDIR})

# pkg-config: the prefix is the .pc file's own directory (${pcfiledir}) walked
# back to the install prefix. Only an absolute libdir makes it absolute.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(MVTBOX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(MVTBOX_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(MVTBOX_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH MVTBOX_PC_UP "/prefix/${MVTBOX_INSTALL_PKGCONFIGDIR}" "/prefix")
  string(REGEX REPLACE "/$" "" MVTBOX_PC_UP "${MVTBOX_PC_UP}")
  set(MVTBOX_PC_PREFIX "\${pcfiledir}/${MVTBOX_PC_UP}")
  set(MVTBOX_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(MVTBOX_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package/mvtbox.pc CONTENT [[
prefix=@MVTBOX_PC_PREFIX@
libdir=@MVTBOX_PC_LIBDIR@
includedir=@MVTBOX_PC_INCLUDEDIR@

Name: mvtbox
Description: Probabilities of the central multivariate Student t distribution over hyper-rectangles
Version: @PROJECT_VERSION@
Libs: -L${libdir} -lmvtbox
Cflags: -I${includedir}
]] @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/mvtbox.pc DESTINATION ${MVTBOX_INSTALL_PKGCONFIGDIR})
