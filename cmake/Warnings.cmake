# The project's warnings as one interface target, qerith_warnings, which every target of the
# project's own folders links (qerith_use_warnings, called once at the end of the top-level
# list file); GoogleTest, built from its sources here too, keeps its own. The source files are
# UTF-8. QERITH_WARNINGS_AS_ERRORS makes every warning an error: scripts/test turns it on, so
# that a change that warns does not land.
option(QERITH_WARNINGS_AS_ERRORS "Treat the project's warnings as errors" OFF)

add_library(qerith_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(qerith_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                                   -Wno-sign-conversion)
  # GCC 12 reports overlaps inside std::string that cannot happen (its bug 105651).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(qerith_warnings INTERFACE -Wno-restrict)
  endif()
  if(QERITH_WARNINGS_AS_ERRORS)
    target_compile_options(qerith_warnings INTERFACE -Werror)
  endif()
endif()
# Every compiler reads and writes the sources' texts as UTF-8, GoogleTest included.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-finput-charset=UTF-8 -fexec-charset=UTF-8)
endif()

# Links qerith_warnings into every compiled target defined in `folder` and the folders below it.
function(qerith_use_warnings folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_link_libraries(${target} PRIVATE qerith_warnings)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(below IN LISTS folders)
    if(NOT below MATCHES "/cmake/googletest$")
      qerith_use_warnings(${below})
    endif()
  endforeach()
endfunction()
