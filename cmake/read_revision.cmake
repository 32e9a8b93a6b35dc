# hushwell_read_revision(GIT SOURCE_DIR OUT): the source revision of SOURCE_DIR as eight
# lower-case hex digits from git, "00000000" without git or outside a checkout.
function(hushwell_read_revision git source_dir out)
  set(revision "00000000")
  if(git)
    execute_process(COMMAND "${git}" rev-parse --short=8 HEAD
                    WORKING_DIRECTORY "${source_dir}"
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE result)
    if(result EQUAL 0 AND found MATCHES "^[0-9a-f]+$")
      string(SUBSTRING "${found}" 0 8 revision)
    endif()
  endif()
  set(${out} "${revision}" PARENT_SCOPE)
endfunction()
