cmake_minimum_required(VERSION 3.25)
# Reads the version resource back from the built module (windres decompiles it) and fails
# unless every field is what hosts and Windows' file properties show: version NUMBERS, a DLL
# for 32-bit Windows (VOS__WINDOWS32, the value for all Win32 systems), no flags, one U.S.
# English / code page 1252 string table with the version string that the build wrote into
# VERSION_FILE.
file(READ "${VERSION_FILE}" VERSION)
string(REPLACE "." ", " numbers "${NUMBERS}")
execute_process(COMMAND "${WINDRES}" -J coff -O rc -i "${MODULE}"
                OUTPUT_VARIABLE resource RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the resources of ${MODULE}: ${error}")
endif()

set(expected_lines
  "LANGUAGE 9, 1"
  " FILEVERSION ${numbers}"
  " PRODUCTVERSION ${numbers}"
  " FILEOS 0x4"
  " FILETYPE 0x2"
  "    BLOCK \"040904E4\""
  "      VALUE \"CompanyName\", \"Orvane (support@orvane.com)\""
  "      VALUE \"FileDescription\", \"\""
  "      VALUE \"FileVersion\", \"${VERSION}\""
  "      VALUE \"InternalName\", \"orvane-quellox\""
  "      VALUE \"LegalCopyright\", \"Copyright (C) Orvane. GPL-3.0-or-later.\""
  "      VALUE \"LegalTrademarks1\", \"\""
  "      VALUE \"LegalTrademarks2\", \"\""
  "      VALUE \"OriginalFilename\", \"orvane-quellox\""
  "      VALUE \"ProductName\", \"Quellox\""
  "      VALUE \"ProductVersion\", \"${VERSION}\""
  "    VALUE \"Translation\", 0x409, 1252")
string(REPLACE "\n" ";" lines "${resource}")
foreach(line IN LISTS expected_lines)
  if(NOT line IN_LIST lines)
    message(FATAL_ERROR "${MODULE}'s version resource lacks the line\n${line}\nIt reads:\n${resource}")
  endif()
endforeach()
# windres leaves out a FILEFLAGS of 0; any other value would show.
if(resource MATCHES "FILEFLAGS ")
  message(FATAL_ERROR "${MODULE}'s version resource has file flags:\n${resource}")
endif()
string(REGEX MATCHALL "VERSIONINFO" infos "${resource}")
list(LENGTH infos count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${MODULE} has ${count} version resources, not one")
endif()
message(STATUS "${MODULE}: version resource as expected (${VERSION})")
