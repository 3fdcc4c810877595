# GoogleTest for the test programs, and how each test program is registered with CTest.
#
# GoogleTest is built here from its sources (Debian's libgtest-dev) with the project's own
# compiler and language level: Debian's built library predates char8_t, and so lacks the
# printers that tests of UTF-8 texts need; the cross-compiler has no library to link at all.
# Linux: each test case is its own CTest test. Windows (cross-compiled): each test program is
# one CTest test, run whole under Wine (CMAKE_CROSSCOMPILING_EMULATOR), since every process
# started under Wine costs about a second.
include(GoogleTest)

set(QERITH_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's libgtest-dev)")
if(NOT EXISTS ${QERITH_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources are missing at ${QERITH_GOOGLETEST_SOURCE} (install libgtest-dev)")
endif()
add_subdirectory(${PROJECT_SOURCE_DIR}/cmake/googletest ${CMAKE_BINARY_DIR}/googletest)

# The Windows locale that Wine gives test programs: Simplified Chinese, whose ANSI code page
# is 936 (double-byte), the code page the program's own texts were written in.
set(QERITH_WINE_LOCALE zh_CN.UTF-8 CACHE STRING "Locale (LC_ALL) under which Wine runs the Windows tests")

# qerith_add_gtest(<target> [LOCALES <locale>...] [<gtest_discover_tests options>...]): registers
# a GoogleTest program. Under Wine it runs once per locale (by default QERITH_WINE_LOCALE);
# elsewhere the other options go to gtest_discover_tests.
function(qerith_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "LOCALES")
  if(NOT CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${target} ${ARG_UNPARSED_ARGUMENTS})
    return()
  endif()
  if(NOT ARG_LOCALES)
    set(ARG_LOCALES ${QERITH_WINE_LOCALE})
  endif()
  foreach(locale IN LISTS ARG_LOCALES)
    set(name ${target})
    if(NOT locale STREQUAL QERITH_WINE_LOCALE)
      set(name ${target}.${locale})
    endif()
    add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "LC_ALL=${locale};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=,winemenubuilder.exe=d")
  endforeach()
endfunction()
