# The release of each platform, made by every plain build (not the sanitizer builds), target
# hushwell_release:
#   release/hushwell-<version>-windows-x64-setup.exe the installer (resources/windows/installer.nsi):
#                                                    the bundle into Common Files\VST3, uninstaller
#   release/hushwell-<version>-windows-x64.zip       the bundle (with its CPU runtime folder),
#                                                    hushwell-host.exe, README-Windows.txt, licence
#   release/hushwell-<version>-linux-x86_64.tar.gz   the bundle, the LV2 bundle hushwell.lv2,
#                                                    bin/hushwell-host, licence
# Programs and libraries in them are stripped of debugging information; the installer takes its
# files from the zip's staging folder, so both ship the same bytes.
if(HUSHWELL_SANITIZE)
  return()
endif()
set(_release_dir "${CMAKE_BINARY_DIR}/release")
set(_items "${HUSHWELL_BUNDLE_DIR}=orvane-quellox.vst3")
if(WIN32)
  set(HUSHWELL_RELEASE_ARCHIVE
      "${_release_dir}/hushwell-${HUSHWELL_VERSION_STRING}-windows-x64.zip" CACHE INTERNAL "")
  list(APPEND _items "${PROJECT_SOURCE_DIR}/resources/windows/README-Windows.txt=README-Windows.txt"
                     "${PROJECT_SOURCE_DIR}/LICENSE=LICENSE.txt")
else()
  set(HUSHWELL_RELEASE_ARCHIVE
      "${_release_dir}/hushwell-${HUSHWELL_VERSION_STRING}-linux-x86_64.tar.gz" CACHE INTERNAL "")
  list(APPEND _items "${PROJECT_SOURCE_DIR}/LICENSE=LICENSE")
endif()
set(_depends orvane-quellox)
if(TARGET hushwell_lv2)
  list(APPEND _items "${HUSHWELL_LV2_BUNDLE_DIR}=hushwell.lv2")
  list(APPEND _depends hushwell_lv2)
endif()
if(TARGET hushwell_host)
  if(WIN32)
    list(APPEND _items "$<TARGET_FILE:hushwell_host>=hushwell-host.exe")
  else()
    list(APPEND _items "$<TARGET_FILE:hushwell_host>=bin/hushwell-host")
  endif()
  list(APPEND _depends hushwell_host)
endif()
# "|" between the items: a ";" would split the argument.
string(REPLACE ";" "|" _items "${_items}")
add_custom_command(OUTPUT "${HUSHWELL_RELEASE_ARCHIVE}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_release_dir}"
  COMMAND "${CMAKE_COMMAND}" "-DARCHIVE=${HUSHWELL_RELEASE_ARCHIVE}" "-DSTRIP=${CMAKE_STRIP}"
          "-DITEMS=${_items}" -P "${PROJECT_SOURCE_DIR}/cmake/release_archive.cmake"
  DEPENDS ${_depends} "${PROJECT_SOURCE_DIR}/cmake/release_archive.cmake"
          "${PROJECT_SOURCE_DIR}/resources/windows/README-Windows.txt"
  COMMENT "Packing ${HUSHWELL_RELEASE_ARCHIVE}" VERBATIM)
set(_release_files "${HUSHWELL_RELEASE_ARCHIVE}")

if(WIN32)
  find_program(HUSHWELL_MAKENSIS makensis)
  if(NOT HUSHWELL_MAKENSIS)
    message(FATAL_ERROR "makensis not found (Debian's nsis): run scripts/install-deps.sh")
  endif()
  # The version's four numbers, for the installer's version resource: the version string's
  # part before the source revision.
  string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+" _version_numbers
         "${HUSHWELL_VERSION_STRING}")
  if(NOT _version_numbers)
    message(FATAL_ERROR "no version numbers in ${HUSHWELL_VERSION_STRING}")
  endif()
  set(HUSHWELL_RELEASE_INSTALLER
      "${_release_dir}/hushwell-${HUSHWELL_VERSION_STRING}-windows-x64-setup.exe" CACHE INTERNAL "")
  # The zip's staging folder, kept after packing.
  set(HUSHWELL_RELEASE_STAGING "${_release_dir}/hushwell-${HUSHWELL_VERSION_STRING}-windows-x64"
      CACHE INTERNAL "")
  add_custom_command(OUTPUT "${HUSHWELL_RELEASE_INSTALLER}"
    COMMAND "${CMAKE_COMMAND}" "-DMAKENSIS=${HUSHWELL_MAKENSIS}"
            "-DSCRIPT=${PROJECT_SOURCE_DIR}/resources/windows/installer.nsi"
            "-DSTAGING=${HUSHWELL_RELEASE_STAGING}"
            "-DOUTFILE=${HUSHWELL_RELEASE_INSTALLER}" "-DWORK_DIR=${CMAKE_BINARY_DIR}/installer"
            "-DVERSION=${HUSHWELL_VERSION_STRING}"
            "-DVERSION_NUMBERS=${_version_numbers}"
            -P "${PROJECT_SOURCE_DIR}/cmake/release_installer.cmake"
    DEPENDS "${HUSHWELL_RELEASE_ARCHIVE}" "${PROJECT_SOURCE_DIR}/cmake/release_installer.cmake"
            "${PROJECT_SOURCE_DIR}/resources/windows/installer.nsi"
    COMMENT "Making the installer ${HUSHWELL_RELEASE_INSTALLER}" VERBATIM)
  list(APPEND _release_files "${HUSHWELL_RELEASE_INSTALLER}")
endif()
add_custom_target(hushwell_release ALL DEPENDS ${_release_files})
