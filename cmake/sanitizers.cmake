# HUSHWELL_SANITIZE applies to every target, the SDK included, so that instrumented and
# uninstrumented code never mix (ThreadSanitizer needs that).
if(HUSHWELL_SANITIZE)
  add_compile_options(-fsanitize=${HUSHWELL_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${HUSHWELL_SANITIZE})
  if(HUSHWELL_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
