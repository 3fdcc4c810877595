# Warnings for every target of the project; the source files are UTF-8.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                      -finput-charset=UTF-8 -fexec-charset=UTF-8)
endif()
