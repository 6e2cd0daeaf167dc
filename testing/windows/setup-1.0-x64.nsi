; The setup program of Lorvane 1.0, the 64-bit release, as it was released
; (packaging/windows/lorvane.nsi then): the install the 32-bit setup
; program replaces (testing/wine_install_test.sh builds and runs it).
;   makensis -DFOLDER=<ready-to-run folder> -DGENERATED=<build>/windows
;            -DOUTFILE=<setup.exe> setup-1.0-x64.nsi
; GENERATED holds version.nsh (the project's version) and lorvane.ico.
; Installs per machine into Program Files\Lorvane, with a Start menu and a
; desktop shortcut and an entry in Add/Remove Programs; /S installs and
; uninstalls silently. Installing over an installed copy removes that copy
; first, so one copy and one entry remain. The uninstaller removes what the
; installer made and nothing else: workbooks on drive D: are the user's.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include "${GENERATED}/version.nsh"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinVer.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lorvane"
!define PUBLISHER "Lorvane developers"

Name "Lorvane"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Lorvane"
BrandingText "Lorvane ${LORVANE_VERSION}"

VIProductVersion "${LORVANE_VERSION_QUAD}"
VIFileVersion "${LORVANE_VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "Lorvane"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "Lorvane ${LORVANE_VERSION} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${LORVANE_VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${LORVANE_VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "MIT licence"

!define MUI_ICON "${GENERATED}/lorvane.ico"
!define MUI_UNICON "${GENERATED}/lorvane.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the fallback; otherwise the system's chooses.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

; As the desktop entry names the program on Linux.
LangString PROGRAM_NAME ${LANG_ENGLISH} "Lorvane"
LangString PROGRAM_NAME ${LANG_SIMPCHINESE} "Lorvane 口算题卡"
LangString NEEDS_WINDOWS_7 ${LANG_ENGLISH} "Lorvane needs Windows 7 SP1 or later."
LangString NEEDS_WINDOWS_7 ${LANG_SIMPCHINESE} "Lorvane 需要 Windows 7 SP1 或更新的版本。"

Function .onInit
  ${IfNot} ${AtLeastWin7}
  ${OrIf} ${IsWin7}
  ${AndIfNot} ${AtLeastServicePack} 1
    MessageBox MB_OK|MB_ICONSTOP "$(NEEDS_WINDOWS_7)" /SD IDOK
    Abort
  ${EndIf}
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "Lorvane"
  ; An installed copy, wherever it is, goes first: one copy, one entry.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}

  SetOutPath "$INSTDIR"
  ; 1.0's files: it shipped no licence files.
  File /r /x LICENSE.txt /x THIRD-PARTY-LICENSES.txt "${FOLDER}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\$(PROGRAM_NAME).lnk" "$INSTDIR\lorvane.exe" "" \
    "$INSTDIR\lorvane.exe" 0
  CreateShortCut "$DESKTOP\$(PROGRAM_NAME).lnk" "$INSTDIR\lorvane.exe" "" \
    "$INSTDIR\lorvane.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "$(PROGRAM_NAME)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${LORVANE_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\lorvane.exe",0'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  ; Both names: the language may have changed since the install.
  Delete "$SMPROGRAMS\Lorvane.lnk"
  Delete "$SMPROGRAMS\Lorvane 口算题卡.lnk"
  Delete "$DESKTOP\Lorvane.lnk"
  Delete "$DESKTOP\Lorvane 口算题卡.lnk"

  ; What the installer put there, by name: never a folder's whole contents
  ; on a guess, in case the user chose a folder of their own.
  Delete "$INSTDIR\lorvane.exe"
  RMDir /r "$INSTDIR\lib\tcl8.6"
  RMDir /r "$INSTDIR\lib\tk8.6"
  RMDir "$INSTDIR\lib"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
