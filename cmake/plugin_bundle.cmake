# The plugin module "orvane-quellox" in its VST 3 bundle:
#   Linux:   orvane-quellox.vst3/Contents/x86_64-linux/orvane-quellox.so, with the CPU runtime
#            and its model beside the module file (the bundle works as installed, NVAFX_SDK_DIR
#            unset).
#   Windows: orvane-quellox.vst3/Contents/x86_64-win/orvane-quellox.vst3, a DLL with its version
#            resource, and the CPU runtime in a folder of its own,
#            orvane-quellox.vst3/Contents/Resources/cpu-runtime, that NVAFX_SDK_DIR names. Not
#            beside the module: Windows leaves undefined which of two same-named DLLs in two
#            added search folders it loads, so NVIDIA's runtime could lose to ours.

set(HUSHWELL_BUNDLE_DIR "${CMAKE_BINARY_DIR}/orvane-quellox.vst3" CACHE INTERNAL "")
# A VST 3 bundle's folder for this platform's module, and the module file's suffix.
if(WIN32)
  set(HUSHWELL_BUNDLE_ARCH "x86_64-win" CACHE INTERNAL "")
  set(HUSHWELL_MODULE_SUFFIX ".vst3" CACHE INTERNAL "")
else()
  set(HUSHWELL_BUNDLE_ARCH "x86_64-linux" CACHE INTERNAL "")
  set(HUSHWELL_MODULE_SUFFIX ".so" CACHE INTERNAL "")
endif()
set(_binary_dir "${HUSHWELL_BUNDLE_DIR}/Contents/${HUSHWELL_BUNDLE_ARCH}")
if(WIN32)
  set(_cpu_runtime_dir "${HUSHWELL_BUNDLE_DIR}/Contents/Resources/cpu-runtime")
else()
  set(_cpu_runtime_dir "${_binary_dir}")
endif()
set(HUSHWELL_CPU_RUNTIME_DIR "${_cpu_runtime_dir}" CACHE INTERNAL "")

add_library(orvane-quellox MODULE "${PROJECT_SOURCE_DIR}/source/vst3/module/plugin_factory_entry.cpp")
target_include_directories(orvane-quellox PRIVATE "${CMAKE_BINARY_DIR}/generated"
                                                  "${PROJECT_SOURCE_DIR}/source/vst3/sdk")
target_link_libraries(orvane-quellox PRIVATE hushwell_module hushwell_processor
                                             hushwell_controller hushwell_vst hushwell_vst_entry)
hushwell_warnings(orvane-quellox)
add_dependencies(orvane-quellox hushwell_version)
set_target_properties(orvane-quellox PROPERTIES PREFIX "" OUTPUT_NAME orvane-quellox
                                                LIBRARY_OUTPUT_DIRECTORY "${_binary_dir}"
                                                CXX_VISIBILITY_PRESET hidden
                                                VISIBILITY_INLINES_HIDDEN ON)

if(WIN32)
  target_sources(orvane-quellox PRIVATE "${CMAKE_BINARY_DIR}/generated/version.rc"
                                        "${PROJECT_SOURCE_DIR}/resources/exports-windows.def")
  set_target_properties(orvane-quellox PROPERTIES SUFFIX "${HUSHWELL_MODULE_SUFFIX}")
else()
  target_link_options(orvane-quellox PRIVATE
    "-Wl,--version-script=${PROJECT_SOURCE_DIR}/resources/exports-linux.map"
    -Wl,--no-undefined)
  set_property(TARGET orvane-quellox APPEND PROPERTY LINK_DEPENDS
               "${PROJECT_SOURCE_DIR}/resources/exports-linux.map")
endif()

include(bundled_cpu_runtime)
hushwell_bundle_cpu_runtime(orvane-quellox "${_cpu_runtime_dir}")
