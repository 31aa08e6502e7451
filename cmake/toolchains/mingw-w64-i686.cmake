# 32-bit Windows (see mingw-w64-common.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUORVANE_WIN_HOST i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
