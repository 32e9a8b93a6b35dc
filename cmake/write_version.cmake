# Build step (cmake -P): writes the version files for VERSION (the project's numbers) and the
# source revision that git reports for SOURCE_DIR now. configure_file leaves a file untouched
# when its content stays the same.
set(revision "00000000")
if(GIT)
  execute_process(COMMAND "${GIT}" rev-parse --short=8 HEAD
                  WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE result)
  if(result EQUAL 0 AND found MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${found}" 0 8 revision)
  endif()
endif()
set(HUSHWELL_VERSION_STRING "${VERSION}-${revision}")
string(REPLACE "." ", " HUSHWELL_VERSION_NUMBERS "${VERSION}")
string(REPLACE "." "," HUSHWELL_VERSION_COMMAS "${VERSION}")
get_filename_component(templates "${CMAKE_CURRENT_LIST_DIR}/../resources" ABSOLUTE)
configure_file("${templates}/version.h.in" "${OUTPUT_DIR}/version.h" @ONLY)
file(CONFIGURE OUTPUT "${OUTPUT_DIR}/version.txt" CONTENT "${HUSHWELL_VERSION_STRING}")
if(WINDOWS)
  configure_file("${templates}/version.rc.in" "${OUTPUT_DIR}/version.rc" @ONLY)
endif()
