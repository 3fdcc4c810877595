# libgcrypt, the cryptographic library of the age format (age/), as the imported target
# qerith::libgcrypt.
#
# Linux: Debian's shared library (libgcrypt20-dev), found through pkg-config or, where that
# knows nothing of it, through libgcrypt-config.
# Windows: the MinGW static libraries of Debian's libgcrypt-mingw-w64-dev and
# libgpg-error-mingw-w64-dev, named by their full paths, since the linker would otherwise take
# the import libraries for their DLLs beside them and the program would no longer be one file.
# libgpg-error's stream and log code can talk to a socket, so Winsock's import library comes
# along.
if(TARGET qerith::libgcrypt)
  return()
endif()
add_library(qerith::libgcrypt INTERFACE IMPORTED GLOBAL)

if(WIN32)
  find_path(QERITH_GCRYPT_INCLUDE gcrypt.h REQUIRED)
  find_library(QERITH_GCRYPT_STATIC libgcrypt.a REQUIRED)
  find_library(QERITH_GPG_ERROR_STATIC libgpg-error.a REQUIRED)
  target_include_directories(qerith::libgcrypt INTERFACE ${QERITH_GCRYPT_INCLUDE})
  target_link_libraries(qerith::libgcrypt INTERFACE ${QERITH_GCRYPT_STATIC} ${QERITH_GPG_ERROR_STATIC} ws2_32)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(QERITH_GCRYPT IMPORTED_TARGET libgcrypt>=1.10)
if(QERITH_GCRYPT_FOUND)
  target_link_libraries(qerith::libgcrypt INTERFACE PkgConfig::QERITH_GCRYPT)
  return()
endif()
find_program(QERITH_LIBGCRYPT_CONFIG libgcrypt-config)
if(NOT QERITH_LIBGCRYPT_CONFIG)
  message(FATAL_ERROR "libgcrypt 1.10 or later is missing (install libgcrypt20-dev)")
endif()
execute_process(COMMAND ${QERITH_LIBGCRYPT_CONFIG} --cflags OUTPUT_VARIABLE cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${QERITH_LIBGCRYPT_CONFIG} --libs OUTPUT_VARIABLE libs OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")
target_compile_options(qerith::libgcrypt INTERFACE ${cflags})
target_link_libraries(qerith::libgcrypt INTERFACE ${libs})
