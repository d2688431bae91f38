# Cross build for 32-bit Windows with Debian's MinGW-w64 (posix thread model):
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake
# (scripts/install-deps windows installs the compilers).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MVTBOX_MINGW_TRIPLET i686-w64-mingw32)

set(CMAKE_C_COMPILER ${MVTBOX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MVTBOX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MVTBOX_MINGW_TRIPLET}-windres)

# Doubles in SSE2 registers, as on 64-bit targets: the x87 unit's 80-bit
# registers would round every intermediate twice and change results. A 32-bit
# host may call with a stack aligned to 4 bytes only, so functions realign it
# before keeping SSE values there.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MVTBOX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
