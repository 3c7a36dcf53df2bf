; The launcher's Windows installer: per user, no administrator rights. Built by makensis from
; packaging/windows/CMakeLists.txt, which defines
;   VERSION       the project's version (3.0.0)
;   VERSION_QUAD  the same in four parts, as Windows' version resources want it (3.0.0.0)
;   STARTER       the built velmor-starter.exe, installed as velmor-launcher.exe
;   LAUNCHER      the built velmor-launcher.exe, installed as the build builds\<VERSION>
;   ICON          icons/icon.ico
;   OUTFILE       the setup program to write
; /S installs and uninstalls without a window.

Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define NAME "VelmorOT Launcher"
!define PUBLISHER "VelmorOT"
; The starter, which the shortcut, the list of programs and the last page start, and which runs
; the newest build in BUILDS (src/selfupdate/installed_builds.h has the layout).
!define EXE "velmor-launcher.exe"
!define BUILDS "$INSTDIR\builds"
!define SHORTCUT "$SMPROGRAMS\${NAME}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmorOT"
; What the launcher writes at run time: its log, the web view's profile, the game.
!define DATA "$LOCALAPPDATA\VelmorOT"
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
!define WEBVIEW2_MISSING "${NAME} needs the Microsoft Edge WebView2 Runtime, which is not installed. It can be downloaded from ${WEBVIEW2_URL}"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\VelmorOT"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${NAME} ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${NAME} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright 2025 ${PUBLISHER}"

; install.log in the install folder keeps what the installer had to say about this computer
; (silent installs show nothing), for whoever helps a player later. UTF-16 with a byte-order
; mark, as Windows' own tools read it, since the folder's name may be outside ASCII.
Var InstallLog

!macro Note text
  DetailPrint "${text}"
  FileWriteUTF16LE /BOM $InstallLog "${text}$\r$\n"
!macroend

; The runtime is there when its client key under EdgeUpdate names a version: machine-wide (the
; 32-bit view, where Edge's updater writes) or for this user.
!macro WebView2Version root key
  ReadRegStr $0 ${root} "${key}" "pv"
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    Return
  ${EndIf}
!macroend

Function NoteMissingWebView2
  !insertmacro WebView2Version HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}"
  !insertmacro WebView2Version HKCU "Software\${WEBVIEW2_CLIENT}"
  !insertmacro Note "${WEBVIEW2_MISSING}"
  MessageBox MB_OK|MB_ICONINFORMATION "${WEBVIEW2_MISSING}$\r$\n$\r$\nSetup goes on; install the runtime before you start the launcher." /SD IDOK
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  FileOpen $InstallLog "$INSTDIR\install.log" w
  File "/oname=${EXE}" "${STARTER}"
  ; Other builds in BUILDS stay: the starter runs the newest, and a launcher removes the builds
  ; older than itself once it has opened its window. A build installed again gets a new trial:
  ; a failure recorded for it before is forgotten.
  SetOutPath "${BUILDS}\${VERSION}"
  File "/oname=${EXE}" "${LAUNCHER}"
  Delete "${BUILDS}\${VERSION}\failed"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  !insertmacro Note "${NAME} ${VERSION} installed in $INSTDIR"
  Call NoteMissingWebView2
  FileClose $InstallLog

  ; In KiB, the way Windows' list of programs reads it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Only the launcher's own files: a folder given with /D may hold other things. The game stays
; unless the player says otherwise, and so does a data folder with anything else in it.
Section "Uninstall"
  Delete "$INSTDIR\${EXE}"
  ; Every build, whoever put it there (this installer, an earlier one, the launcher's own
  ; updates), with the markers, the locks and what a download stopped half-way left.
  RMDir /r "${BUILDS}"
  Delete "$INSTDIR\install.log"
  Delete "${SHORTCUT}"

  ; The log rotates into one older copy (src/base/log_file.cpp).
  Delete "${DATA}\launcher.log"
  Delete "${DATA}\launcher.log.1"
  RMDir /r "${DATA}\WebView2"
  ${If} ${FileExists} "${DATA}\game\*"
  ${AndIf} ${Cmd} `MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Remove the game too? Its files in ${DATA}\game would have to be downloaded again." /SD IDNO IDYES`
    RMDir /r "${DATA}\game"
  ${EndIf}

  ; The uninstaller and its entry in the list of programs go last, so an uninstall that stops
  ; half-way can be run again.
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "${DATA}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
