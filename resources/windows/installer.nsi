; The Windows installer (NSIS, 64-bit). It puts the plugin bundle where every Windows host looks
; for VST 3 plugins, C:\Program Files\Common Files\VST3\orvane-quellox.vst3, and writes an
; uninstaller, the licence and the Add/Remove Programs entry to C:\Program Files\Orvane\Hushwell.
; Nothing to choose: the bundle carries its CPU runtime, which the plugin finds by itself.
; /S installs and uninstalls silently; a failure then shows in the exit code (0 on success).
;
; cmake/release_installer.cmake compiles it with these defined:
;   VERSION          the version string, as in the module's version resource (<numbers>-<revision>)
;   VERSION_NUMBERS  its four numbers (the project's version)
;   STAGING          the release staging folder: the stripped bundle and LICENSE.txt
;   FILES_NSH        the generated list of the bundle's files and folders (macros
;                    HUSHWELL_INSTALL_BUNDLE and HUSHWELL_REMOVE_BUNDLE)
;   OUTFILE          the installer to write

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
; zlib: the installer's stub, its decompressor included, is then under the zlib licence alone
; (NSIS's LZMA module comes under the CPL).
SetCompressor /SOLID zlib

!include MUI2.nsh
!include LogicLib.nsh

!define PRODUCT "Hushwell"
!define PUBLISHER "Orvane"
!define VST3_DIR "$COMMONFILES64\VST3"
!define BUNDLE "${VST3_DIR}\orvane-quellox.vst3"
!define VENDOR_DIR "$PROGRAMFILES64\${PUBLISHER}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define UNINSTALLER "uninstall.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${VENDOR_DIR}\${PRODUCT}"
BrandingText "${PUBLISHER} ${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION_NUMBERS}"
VIFileVersion "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER} (support@orvane.com)"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup (VST 3 plugin, Windows x64)"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) Orvane. GPL-3.0-or-later."

; The licence is shown, not put up for acceptance: the GPL asks nothing of those who only use
; the program.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "${PRODUCT} is free software under the GNU General Public License, version 3 or later. You need not accept it to use ${PRODUCT}."
!insertmacro MUI_PAGE_LICENSE "${STAGING}/LICENSE.txt"
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT} is installed"
!define MUI_FINISHPAGE_TEXT "The plugin is in ${VST3_DIR}, where every VST 3 host looks.$\r$\n$\r$\nRescan the plugins in your host: ${PRODUCT} appears under Restoration, by ${PUBLISHER}."
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Writes one file of the bundle. A file that cannot be written is almost always held by a
; running host: ask to close it and retry; in silent mode, or when the user cancels, stop with
; exit code 2 rather than leave a bundle of mixed versions looking installed.
!macro HUSHWELL_FILE SOURCE NAME
  ${Do}
    ClearErrors
    File "/oname=${NAME}" "${SOURCE}"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Cannot write $OUTDIR\${NAME}.$\r$\n$\r$\nClose every program that uses ${PRODUCT} (your audio host), then choose Retry." /SD IDCANCEL IDRETRY +3
    SetErrorLevel 2
    Abort "Cannot write $OUTDIR\${NAME}: it is in use."
  ${Loop}
!macroend

; Removes one installed file; one that is in use is retried or, as for installing, stops the
; uninstaller (exit code 2) with the entry left in place, so that it can be run again.
!macro HUSHWELL_DELETE PATH
  ${Do}
    ClearErrors
    Delete "${PATH}"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Cannot remove ${PATH}.$\r$\n$\r$\nClose every program that uses ${PRODUCT} (your audio host), then choose Retry." /SD IDCANCEL IDRETRY +3
    SetErrorLevel 2
    Abort "Cannot remove ${PATH}: it is in use."
  ${Loop}
!macroend

!include "${FILES_NSH}"

!macro HUSHWELL_REQUIRE_ADMIN
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_ICONSTOP "Installing or removing ${PRODUCT} needs administrator rights." /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}
!macroend

Function .onInit
  SetRegView 64
  !insertmacro HUSHWELL_REQUIRE_ADMIN
FunctionEnd

Function un.onInit
  SetRegView 64
  !insertmacro HUSHWELL_REQUIRE_ADMIN
FunctionEnd

; Remembers whether this installation made the shared folders VST3 and Orvane (1) or found them
; (0), so that uninstalling removes them only if it made them and they are empty. An
; installation over an earlier one keeps what the earlier one found.
!macro HUSHWELL_NOTE_CREATED DIR VALUE
  ${IfNot} ${FileExists} "${DIR}\*.*"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "${VALUE}" 1
  ${Else}
    ClearErrors
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "${VALUE}"
    ${If} ${Errors}
      WriteRegDWORD HKLM "${UNINSTALL_KEY}" "${VALUE}" 0
    ${EndIf}
  ${EndIf}
!macroend

Section "${PRODUCT}" SectionProduct
  SectionIn RO
  SetOverwrite try
  !insertmacro HUSHWELL_NOTE_CREATED "${VST3_DIR}" "HushwellCreatedVST3Folder"
  !insertmacro HUSHWELL_NOTE_CREATED "${VENDOR_DIR}" "HushwellCreatedVendorFolder"

  !insertmacro HUSHWELL_INSTALL_BUNDLE
  SetOutPath "$INSTDIR"
  !insertmacro HUSHWELL_FILE "${STAGING}/LICENSE.txt" "LICENSE.txt"

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} (VST 3 plugin)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "${BUNDLE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${SectionProduct} $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  !insertmacro HUSHWELL_REMOVE_BUNDLE
  !insertmacro HUSHWELL_DELETE "$INSTDIR\LICENSE.txt"
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "HushwellCreatedVST3Folder"
  ReadRegDWORD $2 HKLM "${UNINSTALL_KEY}" "HushwellCreatedVendorFolder"
  ; Last, once everything else is gone: the uninstaller and the entry that runs it.
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  ${If} $1 == 1
    RMDir "${VST3_DIR}"
  ${EndIf}
  ${If} $2 == 1
    RMDir "${VENDOR_DIR}"
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
