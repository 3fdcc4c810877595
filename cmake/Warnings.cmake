# Warnings for every target of the project; the source files are UTF-8.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                      -finput-charset=UTF-8 -fexec-charset=UTF-8)
  # GCC 12 reports overlaps inside std::string that cannot happen (its bug 105651).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-restrict)
  endif()
endif()
