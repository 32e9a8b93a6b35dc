# The plugin version string: "0.2.2.0-" and the source revision as eight lower-case hex
# digits from git. A build outside a git checkout uses the revision "00000000".
set(HUSHWELL_SOURCE_REVISION "00000000")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=8 HEAD
                  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                  OUTPUT_VARIABLE _revision OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE _git_result)
  if(_git_result EQUAL 0 AND _revision MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${_revision}" 0 8 HUSHWELL_SOURCE_REVISION)
  endif()
endif()
set(HUSHWELL_VERSION_STRING "0.2.2.0-${HUSHWELL_SOURCE_REVISION}")
