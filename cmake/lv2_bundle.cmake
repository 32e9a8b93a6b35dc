# The LV2 bundle hushwell.lv2 (Linux): the plugin library hushwell.so with a mono and a stereo
# plugin, their description (manifest.ttl, hushwell.ttl, written here with the project's
# version), and the CPU runtime and its model beside the library, as the VST 3 bundle carries
# them beside its module:
#   hushwell.lv2/hushwell.so  manifest.ttl  hushwell.ttl
#   hushwell.lv2/libNVAudioEffects.so  models/denoiser_48k.wpkg
# The plugins' URIs are HUSHWELL_LV2_URI#mono and #stereo, the project's HUSHWELL_LV2_URI.
if(WIN32)
  return()
endif()

set(HUSHWELL_LV2_URI "https://orvane.example/plugins/hushwell")
# In a folder of its own, so that LV2_PATH can name it (lilv reads every entry of a folder).
set(HUSHWELL_LV2_BUNDLE_DIR "${CMAKE_BINARY_DIR}/lv2/hushwell.lv2" CACHE INTERNAL "")

add_library(hushwell_lv2 MODULE
  "${PROJECT_SOURCE_DIR}/source/lv2/lv2_entry.cpp"
  "${PROJECT_SOURCE_DIR}/source/lv2/plugin_instance.cpp"
  "${PROJECT_SOURCE_DIR}/source/lv2/shared_runtime.cpp")
target_compile_definitions(hushwell_lv2 PRIVATE HUSHWELL_LV2_URI="${HUSHWELL_LV2_URI}")
target_link_libraries(hushwell_lv2 PRIVATE hushwell_dsp hushwell_runtime_loading
                                           hushwell_engine)
hushwell_warnings(hushwell_lv2)
set_target_properties(hushwell_lv2 PROPERTIES PREFIX "" OUTPUT_NAME hushwell
                                              LIBRARY_OUTPUT_DIRECTORY "${HUSHWELL_LV2_BUNDLE_DIR}"
                                              CXX_VISIBILITY_PRESET hidden
                                              VISIBILITY_INLINES_HIDDEN ON)
set(_lv2_exports "${PROJECT_SOURCE_DIR}/resources/lv2/exports.map")
target_link_options(hushwell_lv2 PRIVATE "-Wl,--version-script=${_lv2_exports}" -Wl,--no-undefined)
set_property(TARGET hushwell_lv2 APPEND PROPERTY LINK_DEPENDS "${_lv2_exports}")

# The description: the control ports, written once, go into both plugins.
file(READ "${PROJECT_SOURCE_DIR}/resources/lv2/control_ports.ttl" HUSHWELL_LV2_CONTROL_PORTS)
string(STRIP "${HUSHWELL_LV2_CONTROL_PORTS}" HUSHWELL_LV2_CONTROL_PORTS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/resources/lv2/control_ports.ttl")
foreach(_ttl manifest.ttl hushwell.ttl)
  configure_file("${PROJECT_SOURCE_DIR}/resources/lv2/${_ttl}.in"
                 "${HUSHWELL_LV2_BUNDLE_DIR}/${_ttl}" @ONLY)
endforeach()

# The CPU runtime and its model, beside the plugin.
include(bundled_cpu_runtime)
hushwell_bundle_cpu_runtime(hushwell_lv2 "${HUSHWELL_LV2_BUNDLE_DIR}")

# `cmake --install`: where LV2 hosts look system-wide, <prefix>/lib/lv2.
install(DIRECTORY "${HUSHWELL_LV2_BUNDLE_DIR}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
