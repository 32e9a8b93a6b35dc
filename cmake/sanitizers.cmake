# HUSHWELL_SANITIZE applies to every target, the SDK included, so that instrumented and
# uninstrumented code never mix (ThreadSanitizer needs that).
if(HUSHWELL_SANITIZE)
  add_compile_options(-fsanitize=${HUSHWELL_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${HUSHWELL_SANITIZE})
  if(HUSHWELL_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# HUSHWELL_FUZZ: every target gets libFuzzer's coverage instrumentation and ASan + UBSan, so that
# the fuzzer sees into the plugin, the SDK and the dlopen'ed test runtime alike; only the fuzz
# executables link libFuzzer itself (fuzz/CMakeLists.txt).
if(HUSHWELL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HUSHWELL_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  if(HUSHWELL_SANITIZE)
    message(FATAL_ERROR "HUSHWELL_FUZZ brings its own sanitizers: leave HUSHWELL_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
