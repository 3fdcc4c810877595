# What both Windows toolchain files share: Debian's MinGW-w64 for QERITH_MINGW_TARGET, in its
# posix thread variant for std::thread, with the C and C++ runtimes and winpthread linked
# statically, so that an executable needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)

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
