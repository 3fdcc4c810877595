# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64). Built
# programs run under 64-bit Wine (Debian's wine64), which runs on every machine of ours.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QERITH_MINGW_TARGET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGwToolchain.cmake)

# Tests of the built programs run them under 64-bit Wine, named directly: Debian's `wine`
# prefers the 32-bit loader whenever wine32 is installed.
find_program(QERITH_WINE wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(QERITH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QERITH_WINE})
endif()
