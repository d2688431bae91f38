# Release archives with CPack, from a configured build tree:
#   cmake --build build --target package      (or: cpack --config build/CPackConfig.cmake)
# gives mvtbox-<version>-linux-<cpu>.tar.gz, the installed tree, natively, and
# mvtbox-<version>-win64.zip (win32 for 32-bit) in a cross build for Windows:
# bin/mvtbox.dll, lib/mvtbox.lib (import library), lib/mvtbox.def, the header,
# README-windows.txt and the CMake and pkg-config files of the install.
set(CPACK_PACKAGE_NAME mvtbox)
set(CPACK_PACKAGE_VENDOR mvtbox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Probabilities of the central multivariate Student t distribution over hyper-rectangles")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(MVTBOX_PACKAGE_SYSTEM win64)
  else()
    set(MVTBOX_PACKAGE_SYSTEM win32)
  endif()
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" MVTBOX_PACKAGE_SYSTEM)
endif()
set(CPACK_PACKAGE_FILE_NAME mvtbox-${PROJECT_VERSION}-${MVTBOX_PACKAGE_SYSTEM})
include(CPack)
