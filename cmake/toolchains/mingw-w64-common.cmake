# Cross-building the Windows program with mingw-w64, for the processor that
# the including file sets (CMAKE_SYSTEM_PROCESSOR, QUORVANE_WIN_HOST), with
# Debian's -posix compilers (the -win32 ones have no std::thread). QUORVANE_WINDOWS_DEPS names
# the prefix that scripts/windows-deps.sh filled with FFmpeg, x264, lame,
# zlib and libyuv; everything is linked statically.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QUORVANE_WIN_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVANE_WIN_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVANE_WIN_HOST}-windres)

set(QUORVANE_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVANE_WIN_HOST} ${QUORVANE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the cross-built libraries, with their static link
# lines. (CMake reads this file again for its compiler checks, without the
# cache: the environment set in the first reading stays then.)
if(QUORVANE_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${QUORVANE_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(PKG_CONFIG_ARGN --static)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
