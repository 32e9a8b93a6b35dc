# Warnings on, and errors, for our own code only (the SDK is built without them).
function(hushwell_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Werror)
endfunction()
