# The plugin module "orvane-quellox": on Linux the bundle
#   orvane-quellox.vst3/Contents/x86_64-linux/orvane-quellox.so
# with the CPU runtime and its model beside the module file (so the bundle works as installed,
# NVAFX_SDK_DIR unset); on Windows the DLL "orvane-quellox.vst3" with its version resource.
include(source_revision)
configure_file("${PROJECT_SOURCE_DIR}/resources/version.h.in"
               "${CMAKE_BINARY_DIR}/generated/version.h" @ONLY)

add_library(orvane-quellox MODULE "${PROJECT_SOURCE_DIR}/source/module/plugin_factory_entry.cpp")
target_include_directories(orvane-quellox PRIVATE "${CMAKE_BINARY_DIR}/generated"
                                                  "${PROJECT_SOURCE_DIR}/source/vst")
target_link_libraries(orvane-quellox PRIVATE hushwell_module hushwell_processor
                                             hushwell_controller hushwell_vst hushwell_vst_entry)
hushwell_warnings(orvane-quellox)
set_target_properties(orvane-quellox PROPERTIES PREFIX "" OUTPUT_NAME orvane-quellox
                                                CXX_VISIBILITY_PRESET hidden
                                                VISIBILITY_INLINES_HIDDEN ON)

if(WIN32)
  configure_file("${PROJECT_SOURCE_DIR}/resources/version.rc.in"
                 "${CMAKE_BINARY_DIR}/generated/version.rc" @ONLY)
  target_sources(orvane-quellox PRIVATE "${CMAKE_BINARY_DIR}/generated/version.rc"
                                        "${PROJECT_SOURCE_DIR}/resources/exports-windows.def")
  set_target_properties(orvane-quellox PROPERTIES SUFFIX ".vst3"
                        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
  # Fully static: no MinGW runtime DLLs beside the plugin.
  target_link_options(orvane-quellox PRIVATE -static)
else()
  set(HUSHWELL_BUNDLE_DIR "${CMAKE_BINARY_DIR}/orvane-quellox.vst3" CACHE INTERNAL "")
  set(_binary_dir "${HUSHWELL_BUNDLE_DIR}/Contents/x86_64-linux")
  set_target_properties(orvane-quellox PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${_binary_dir}")
  target_link_options(orvane-quellox PRIVATE
    "-Wl,--version-script=${PROJECT_SOURCE_DIR}/resources/exports-linux.map"
    -Wl,--no-undefined)
  set_property(TARGET orvane-quellox APPEND PROPERTY LINK_DEPENDS
               "${PROJECT_SOURCE_DIR}/resources/exports-linux.map")
  # Ship the CPU runtime and its model inside the bundle.
  add_dependencies(orvane-quellox hushwell_cpu_runtime)
  add_custom_command(TARGET orvane-quellox POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:hushwell_cpu_runtime>" "${_binary_dir}/"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_binary_dir}/models"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            "${CMAKE_BINARY_DIR}/runtime/cpu/models/denoiser_48k.wpkg" "${_binary_dir}/models/"
    VERBATIM)
endif()
