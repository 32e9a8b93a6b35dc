cmake_minimum_required(VERSION 3.25)
# Reads the version resource back from the installer (windres decompiles it) and fails unless
# Windows' file properties show the release's version: numbers NUMBERS (a.b.c.d), version
# string VERSION, product Hushwell by Orvane.
execute_process(COMMAND "${WINDRES}" -J coff -O rc -i "${INSTALLER}"
                OUTPUT_VARIABLE resource RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the resources of ${INSTALLER}: ${error}")
endif()
string(REPLACE "." ", " numbers "${NUMBERS}")
set(expected_lines
  " FILEVERSION ${numbers}"
  " PRODUCTVERSION ${numbers}"
  "      VALUE \"ProductName\", \"Hushwell\""
  "      VALUE \"CompanyName\", \"Orvane (support@orvane.com)\""
  "      VALUE \"FileVersion\", \"${VERSION}\""
  "      VALUE \"ProductVersion\", \"${VERSION}\"")
string(REPLACE "\n" ";" lines "${resource}")
foreach(line IN LISTS expected_lines)
  if(NOT line IN_LIST lines)
    message(FATAL_ERROR "${INSTALLER}'s version resource lacks the line\n${line}\nIt reads:\n${resource}")
  endif()
endforeach()
message(STATUS "${INSTALLER}: version ${VERSION} in its properties")
