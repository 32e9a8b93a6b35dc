# Build step (cmake -P): writes the version files for VERSION (the project's numbers) and the
# source revision that git reports for SOURCE_DIR now. configure_file leaves a file untouched
# when its content stays the same.
include("${CMAKE_CURRENT_LIST_DIR}/read_revision.cmake")
hushwell_read_revision("${GIT}" "${SOURCE_DIR}" revision)
set(HUSHWELL_VERSION_STRING "${VERSION}-${revision}")
string(REPLACE "." ", " HUSHWELL_VERSION_NUMBERS "${VERSION}")
string(REPLACE "." "," HUSHWELL_VERSION_COMMAS "${VERSION}")
get_filename_component(templates "${CMAKE_CURRENT_LIST_DIR}/../resources" ABSOLUTE)
configure_file("${templates}/version.h.in" "${OUTPUT_DIR}/version.h" @ONLY)
file(CONFIGURE OUTPUT "${OUTPUT_DIR}/version.txt" CONTENT "${HUSHWELL_VERSION_STRING}")
if(WINDOWS)
  configure_file("${templates}/version.rc.in" "${OUTPUT_DIR}/version.rc" @ONLY)
endif()
