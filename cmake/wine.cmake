# Runs the Windows build's programs under wine (Debian's wine64), in a wine prefix inside the
# build tree: the model compiler at build time, and the tests through ctest.
find_program(HUSHWELL_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT HUSHWELL_WINE64)
  message(FATAL_ERROR "wine64 not found (/usr/lib/wine/wine64): run scripts/install-deps.sh")
endif()
set(HUSHWELL_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
# No prompts for Mono or Gecko, no debug chatter.
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env "WINEPREFIX=${HUSHWELL_WINEPREFIX}" WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml=" "${HUSHWELL_WINE64}")
if(NOT EXISTS "${HUSHWELL_WINEPREFIX}/system.reg")
  message(STATUS "Creating the wine prefix ${HUSHWELL_WINEPREFIX}")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
                  RESULT_VARIABLE _wineboot_result OUTPUT_QUIET ERROR_QUIET)
  if(NOT EXISTS "${HUSHWELL_WINEPREFIX}/system.reg")
    message(FATAL_ERROR "wine could not create its prefix in ${HUSHWELL_WINEPREFIX}")
  endif()
endif()
