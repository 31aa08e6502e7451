; The Windows installer: a per-user installation without administrator
; rights into %LOCALAPPDATA%\Programs\Quorvane, a Start-menu entry, and an
; uninstaller listed among the account's installed apps. Both run silently
; with /S. Made by scripts/package-windows.sh, which passes:
;   VERSION        the program's version
;   VI_VERSION     the same in four numbers (a.b.c.d), for the version resource
;   ARCH           x86_64 or i686
;   OUTFILE        the installer to write
;   FILES_INSTALL  an include with the SetOutPath/File lines of every file
;   FILES_REMOVE   an include with the Delete/RMDir lines of the same files
;   PROGRAM        the executable the Start-menu entry starts, under bin\
;   SIZE_KB        the installed files' size, for the installed-apps list
;   ICON           the program's icon (installed as quorvane.ico): the
;                  installer's, the Start-menu entry's and the list's
;   RUN_PROGRAM    (defined when PROGRAM opens the windows) offer to start it
;                  at the end
; The uninstaller removes only the files it lists, and a folder only when it
; is left empty: the account's settings (%APPDATA%\Quorvane) and recordings,
; and anything else a user put into the folder, stay.

; The installer is a program of the build's own processor: 64-bit Windows
; runs the x86_64 one (and so does a Wine without 32-bit support).
!if "${ARCH}" == "x86_64"
  Target amd64-unicode
!else
  Target x86-unicode
!endif
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh

!define NAME "Quorvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvane"
!define UNINSTALLER "Uninstall.exe"

Name "${NAME}"
BrandingText "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
; A second installation goes where the first one is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VI_VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${NAME}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${NAME} ${VERSION} (${ARCH}) Setup"
VIAddVersionKey /LANG=0 "CompanyName" "${NAME}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${NAME}"

!define MUI_ABORTWARNING
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef RUN_PROGRAM
  !define MUI_FINISHPAGE_RUN "$INSTDIR\bin\${PROGRAM}"
!endif
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the fallback; otherwise the user's interface language picks.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "${NAME}"
  ; An earlier installation here goes first, by its own list, so that no file
  ; of an older version outlives this one's uninstaller. _?= runs it in place,
  ; so ExecWait waits for it.
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    ExecWait '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
    Delete "$INSTDIR\${UNINSTALLER}"
  ${EndIf}

  !include "${FILES_INSTALL}"

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\bin\${PROGRAM}" "" "$INSTDIR\quorvane.ico"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvane.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  !include "${FILES_REMOVE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: never what a user keeps here.
  RMDir "$INSTDIR"
SectionEnd
