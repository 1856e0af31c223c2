# tavro_warnings(target): the project's own code compiles with -Wall -Wextra,
# as errors when TAVRO_WERROR is on. Generated code does not use this.
function(tavro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TAVRO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
