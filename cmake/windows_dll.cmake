# mvtbox.dll on Windows (MinGW-w64): named mvtbox.dll with the import library
# mvtbox.lib beside a module-definition file mvtbox.def made from
# cmake/exports.txt, and linked with libgcc, libstdc++ and winpthread
# statically, so that it imports only system DLLs and a host needs nothing
# beside it. The install (and the release zip) adds mvtbox.def and
# README-windows.txt, the README's section on the DLL.
if(NOT WIN32)
  return()
endif()
if(NOT MINGW)
  message(WARNING "mvtbox.dll is built and checked with MinGW-w64 only")
endif()

include(${PROJECT_SOURCE_DIR}/cmake/exports.cmake)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/cmake/exports.txt)
mvtbox_read_exports(names ${PROJECT_SOURCE_DIR}/cmake/exports.txt)
list(JOIN names "\n    " lines)
set(MVTBOX_DEF_FILE ${PROJECT_BINARY_DIR}/mvtbox.def)
file(CONFIGURE OUTPUT ${MVTBOX_DEF_FILE} CONTENT
"; The functions mvtbox.dll exports, by name (C calling convention).
LIBRARY mvtbox.dll
EXPORTS
    ${lines}
")

target_sources(mvtbox PRIVATE ${MVTBOX_DEF_FILE})
set_target_properties(mvtbox PROPERTIES
  PREFIX ""
  IMPORT_PREFIX ""
  IMPORT_SUFFIX ".lib")
if(MINGW)
  target_link_options(mvtbox PRIVATE -static -static-libgcc -static-libstdc++)
endif()
install(FILES ${MVTBOX_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR})

# README-windows.txt: the README's "## Windows" section, up to the next one.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/README.md)
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "\n## Windows" start)
if(start EQUAL -1)
  message(FATAL_ERROR "README.md has no \"## Windows\" section")
endif()
math(EXPR start "${start} + 1")
string(SUBSTRING "${readme}" ${start} -1 section)
string(FIND "${section}" "\n## " end)
if(NOT end EQUAL -1)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${section}" 0 ${end} section)
endif()
# Written as it stands (no variable substitution), touched only when changed.
file(WRITE ${PROJECT_BINARY_DIR}/README-windows.txt.new "${section}")
configure_file(${PROJECT_BINARY_DIR}/README-windows.txt.new ${PROJECT_BINARY_DIR}/README-windows.txt
  COPYONLY)
install(FILES ${PROJECT_BINARY_DIR}/README-windows.txt DESTINATION .)
