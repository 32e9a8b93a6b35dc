# hushwell_bundle_cpu_runtime(PLUGIN_TARGET FOLDER): the CPU runtime and its model copied into a
# plugin bundle's FOLDER (the model under models/) whenever either is rebuilt, not only when the
# plugin is linked again.
function(hushwell_bundle_cpu_runtime plugin folder)
  set(_model "${folder}/models/denoiser_48k.wpkg")
  set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/${plugin}-cpu-runtime-copied.stamp")
  add_custom_command(
    OUTPUT "${_model}" "${_stamp}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}/models"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:hushwell_cpu_runtime>"
            "${folder}/"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${HUSHWELL_MODEL_FILE}" "${_model}"
    COMMAND ${CMAKE_COMMAND} -E touch "${_stamp}"
    DEPENDS hushwell_cpu_runtime "$<TARGET_FILE:hushwell_cpu_runtime>" hushwell_model
            "${HUSHWELL_MODEL_FILE}"
    COMMENT "Copying the CPU runtime and its model into ${plugin}'s bundle"
    VERBATIM)
  add_custom_target(${plugin}-cpu-runtime DEPENDS "${_model}" "${_stamp}")
  add_dependencies(${plugin} ${plugin}-cpu-runtime)
endfunction()
