# Cross-compiling for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686). Built
# programs run under Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QERITH_MINGW_TARGET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGwToolchain.cmake)

# Tests of the built programs run them under Wine.
find_program(QERITH_WINE wine)
if(QERITH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QERITH_WINE})
endif()
