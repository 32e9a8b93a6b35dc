cmake_minimum_required(VERSION 3.25)
# Makes a release archive at build time (cmake -P): copies each ITEMS entry ("source=name in the
# archive", a file or a folder; entries separated by "|") into a staging folder named after the
# archive, strips the debugging information from every program and library there with STRIP,
# and packs the folder into ARCHIVE (.zip or .tar.gz, by its extension).
cmake_path(GET ARCHIVE FILENAME archive_name)
string(REGEX REPLACE "\\.(zip|tar\\.gz)$" "" stem "${archive_name}")
cmake_path(GET ARCHIVE PARENT_PATH archive_dir)
set(staging "${archive_dir}/${stem}")
file(REMOVE_RECURSE "${staging}" "${ARCHIVE}")
file(MAKE_DIRECTORY "${staging}")

string(REPLACE "|" ";" items "${ITEMS}")
foreach(item IN LISTS items)
  string(REPLACE "=" ";" pair "${item}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  if(IS_DIRECTORY "${source}")
    file(COPY "${source}/" DESTINATION "${staging}/${name}")
  else()
    cmake_path(GET name PARENT_PATH name_dir)
    file(MAKE_DIRECTORY "${staging}/${name_dir}")
    file(COPY_FILE "${source}" "${staging}/${name}")
  endif()
endforeach()

file(GLOB_RECURSE binaries "${staging}/*.vst3" "${staging}/*.dll" "${staging}/*.exe"
     "${staging}/*.so" "${staging}/bin/*")
foreach(binary IN LISTS binaries)
  if(NOT IS_DIRECTORY "${binary}")
    execute_process(COMMAND "${STRIP}" --strip-debug "${binary}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot strip ${binary}")
    endif()
  endif()
endforeach()

if(ARCHIVE MATCHES "\\.zip$")
  set(pack cf "${ARCHIVE}" --format=zip)
else()
  set(pack czf "${ARCHIVE}" --format=gnutar)
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar ${pack} "${stem}"
                WORKING_DIRECTORY "${archive_dir}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot pack ${ARCHIVE}")
endif()
