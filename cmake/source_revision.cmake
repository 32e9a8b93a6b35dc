# The version: the numbers of project(VERSION ...) in the top CMakeLists.txt, written nowhere
# else. The version string adds the source revision, eight lower-case hex digits from git
# ("00000000" outside a git checkout): "<numbers>-<revision>".
#
# The revision is read at build time, on every build: a commit or checkout shows in the next
# build without a new configure. generated/version.h, generated/version.rc (Windows) and
# generated/version.txt (the string alone, for the checks that read it) are rewritten only when
# what they hold changes, so that an unchanged revision rebuilds nothing.
string(REPLACE "." ", " HUSHWELL_VERSION_NUMBERS "${PROJECT_VERSION}")
set(HUSHWELL_VERSION_FILE "${CMAKE_BINARY_DIR}/generated/version.txt" CACHE INTERNAL "")
find_package(Git QUIET)
set(_outputs "${CMAKE_BINARY_DIR}/generated/version.h" "${HUSHWELL_VERSION_FILE}")
if(WIN32)
  list(APPEND _outputs "${CMAKE_BINARY_DIR}/generated/version.rc")
endif()
add_custom_target(hushwell_version ALL
  COMMAND "${CMAKE_COMMAND}" "-DGIT=${GIT_EXECUTABLE}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
          "-DOUTPUT_DIR=${CMAKE_BINARY_DIR}/generated" "-DVERSION=${PROJECT_VERSION}"
          "-DWINDOWS=${WIN32}" -P "${PROJECT_SOURCE_DIR}/cmake/write_version.cmake"
  BYPRODUCTS ${_outputs}
  COMMENT "Reading the source revision"
  VERBATIM)

# The release's file names are fixed when the build is configured, so they take the revision
# of that moment.
include(read_revision)
hushwell_read_revision("${GIT_EXECUTABLE}" "${PROJECT_SOURCE_DIR}" HUSHWELL_CONFIGURED_REVISION)
set(HUSHWELL_VERSION_STRING "${PROJECT_VERSION}-${HUSHWELL_CONFIGURED_REVISION}")
