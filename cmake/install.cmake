# `cmake --install` (with DESTDIR and --prefix as usual) puts the Linux bundle where Linux hosts
# look for VST 3 plugins system-wide, <prefix>/lib/vst3, and our host into <prefix>/bin.
if(WIN32)
  return()
endif()
install(DIRECTORY "${HUSHWELL_BUNDLE_DIR}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
if(TARGET hushwell_host)
  install(TARGETS hushwell_host RUNTIME DESTINATION bin)
endif()
