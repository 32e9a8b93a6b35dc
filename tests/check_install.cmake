cmake_minimum_required(VERSION 3.25)
# Installs the build BUILD_DIR into a DESTDIR with the prefix /usr/local, then has the installed
# host describe the installed bundle: the bundle must work from where it was installed.
set(destination "${CMAKE_CURRENT_BINARY_DIR}/install-root")
file(REMOVE_RECURSE "${destination}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${destination}"
                        "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr/local
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(bundle "${destination}/usr/local/lib/vst3/orvane-quellox.vst3")
set(host "${destination}/usr/local/bin/hushwell-host")
foreach(file "${bundle}/Contents/x86_64-linux/orvane-quellox.so"
             "${bundle}/Contents/x86_64-linux/libNVAudioEffects.so"
             "${bundle}/Contents/x86_64-linux/models/denoiser_48k.wpkg" "${host}"
             "${destination}/usr/local/lib/lv2/hushwell.lv2/hushwell.so"
             "${destination}/usr/local/lib/lv2/hushwell.lv2/manifest.ttl"
             "${destination}/usr/local/lib/lv2/hushwell.lv2/hushwell.ttl"
             "${destination}/usr/local/lib/lv2/hushwell.lv2/libNVAudioEffects.so"
             "${destination}/usr/local/lib/lv2/hushwell.lv2/models/denoiser_48k.wpkg")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=NVAFX_SDK_DIR "${host}" info "${bundle}"
                RESULT_VARIABLE status OUTPUT_VARIABLE info ERROR_VARIABLE error)
if(NOT status EQUAL 0 OR NOT info MATCHES "Hushwell")
  message(FATAL_ERROR "the installed host cannot load the installed bundle (${status}):\n${info}${error}")
endif()
file(REMOVE_RECURSE "${destination}")
message(STATUS "installed and loaded from ${bundle}")
