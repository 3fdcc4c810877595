# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64), in its
# posix thread variant for std::thread. As for 32-bit Windows, the C and C++ runtimes and
# winpthread are linked statically, so an executable needs no DLL beside it. Built programs run
# under 64-bit Wine (Debian's wine64), which runs on every machine of ours.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QERITH_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QERITH_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QERITH_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${QERITH_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QERITH_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests of the built programs run them under 64-bit Wine, named directly: Debian's `wine`
# prefers the 32-bit loader whenever wine32 is installed.
find_program(QERITH_WINE wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(QERITH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QERITH_WINE})
endif()
