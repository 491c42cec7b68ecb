# paperon_warnings(<target>)         -Wall -Wextra for core code
# paperon_codec_warnings(<target>)   adds -Wconversion for the codec and PDF libraries
function(paperon_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

function(paperon_codec_warnings target)
  paperon_warnings(${target})
  target_compile_options(${target} PRIVATE -Wconversion -Wsign-conversion)
endfunction()
