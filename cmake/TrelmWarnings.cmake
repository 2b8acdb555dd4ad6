# trelm_warnings(<target>...): the warning set every target of ours builds with, as errors.
function(trelm_warnings)
  foreach(t IN LISTS ARGN)
    target_compile_options(${t} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wcast-align
                           -Wimplicit-fallthrough -Werror)
  endforeach()
endfunction()
