# qerith_hot_kernels(<source>...): sources of the cipher's kernels, compiled at the optimizer's
# highest level in every build type but Debug, so that no build runs them slower than another.
function(qerith_hot_kernels)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS $<$<NOT:$<CONFIG:Debug>>:-O3>)
  endif()
endfunction()
