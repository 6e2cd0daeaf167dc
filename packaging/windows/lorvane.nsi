; The setup program of Lorvane, a 32-bit program for 32- and 64-bit Windows
; alike, built by tools/windows.sh:
;   makensis -DFOLDER=<ready-to-run folder> -DGENERATED=<build>/windows
;            -DOUTFILE=<setup.exe> lorvane.nsi
; GENERATED holds version.nsh (the project's version) and lorvane.ico.
; Installs per machine into Program Files\Lorvane (Program Files (x86) on
; 64-bit Windows, where the entry in Add/Remove Programs is in the 32-bit
; view of the registry, as for every 32-bit program), with a Start menu and
; a desktop shortcut; /S installs and uninstalls silently. Installing over
; an installed copy removes that copy first, the 64-bit 1.0 too (in Program
; Files, its entry in the 64-bit view), so one copy and one entry remain.
; The uninstaller removes what the installer made and nothing else:
; workbooks on drive D: are the user's.

Unicode true
Target x86-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include "${GENERATED}/version.nsh"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinVer.nsh
!include x64.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lorvane"
!define PUBLISHER "Lorvane developers"

Name "Lorvane"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Lorvane"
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
; The licence is in English: the Chinese page says above it what it is
; and below it what it allows. The text under it names the button as it
; reads (the Chinese page's own text names a "我同意" its button does not
; show).
!define MUI_LICENSEPAGE_TEXT_TOP "$(LICENSE_TOP)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(LICENSE_BOTTOM)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Started by the desktop's own shell, not by setup: setup runs elevated,
; and an elevated program sees neither the user's own COM registrations
; (WPS registers per user) nor their mapped drives, and its files on D:
; would belong to the administrators.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartAsTheUser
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
LangString LICENSE_TOP ${LANG_ENGLISH} "Press Page Down to see the rest of the agreement."
LangString LICENSE_TOP ${LANG_SIMPCHINESE} "下面是 Lorvane 的许可证，即 MIT 许可证的英文原文。"
LangString LICENSE_BOTTOM ${LANG_ENGLISH} "If you accept the terms of the agreement, click I Agree to continue. You must accept the agreement to install $(^NameDA)."
LangString LICENSE_BOTTOM ${LANG_SIMPCHINESE} "大意：可以免费使用、复制、修改和分发本程序，但须保留上面的版权和许可声明；本程序不提供任何担保。接受这些条款，请点击 [我接受(I)] 继续安装。"
LangString CLOSE_LORVANE ${LANG_ENGLISH} "Lorvane is running. Close its window, then run this again."
LangString CLOSE_LORVANE ${LANG_SIMPCHINESE} "Lorvane 正在运行。请先关闭它的窗口，然后再运行本程序。"

; While the program runs (it holds the mutex "Global\Lorvane.Running"),
; its files cannot all be replaced or removed: setup and uninstall say so
; and stop before they change anything, with exit code 3 under /S. A mutex
; this user may not open (ERROR_ACCESS_DENIED) is one that exists: the
; program runs in another session or as another user.
!macro REFUSE_WHILE_RUNNING
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Global\Lorvane.Running") p .r0 ?e'
  Pop $1
  ${If} $0 <> 0
  ${OrIf} $1 = 5
    ${If} $0 <> 0
      System::Call 'kernel32::CloseHandle(p r0)'
    ${EndIf}
    MessageBox MB_OK|MB_ICONSTOP "$(CLOSE_LORVANE)" /SD IDOK
    SetErrorLevel 3
    Abort
  ${EndIf}
!macroend

Function .onInit
  ; Windows 7 with its Service Pack 1, or later.
  StrCpy $1 ""
  ${IfNot} ${AtLeastWin7}
    StrCpy $1 old
  ${ElseIf} ${IsWin7}
  ${AndIfNot} ${AtLeastServicePack} 1
    StrCpy $1 old
  ${EndIf}
  ${If} $1 == old
    MessageBox MB_OK|MB_ICONSTOP "$(NEEDS_WINDOWS_7)" /SD IDOK
    SetErrorLevel 4
    Quit
  ${EndIf}
  !insertmacro REFUSE_WHILE_RUNNING
  SetShellVarContext all
FunctionEnd

Function un.onInit
  ; The copy an uninstaller run in place handed its last files to (below):
  ; once that uninstaller has ended, its file and the folders it held go,
  ; and this copy's own folder when Windows next starts.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/after=" $R1
  ${IfNot} ${Errors}
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i R1) p .r0'
    ${If} $0 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r0, i 60000)'
      System::Call 'kernel32::CloseHandle(p r0)'
    ${EndIf}
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ${GetOptions} $R0 "/parent=" $R2
    ${If} $R2 == 1
      RMDir "$INSTDIR\.."
    ${EndIf}
    Delete /REBOOTOK "$EXEPATH"
    RMDir /REBOOTOK "$EXEDIR"
    SetErrorLevel 0
    Quit
  ${EndIf}
  !insertmacro REFUSE_WHILE_RUNNING
  SetShellVarContext all
FunctionEnd

; Run in place ("_?=", the silent command), the uninstaller cannot remove
; its own file: it hands it, with the folders it holds, to a copy of itself
; in a folder of its own under the temporary folder, which waits for it to
; end. (Setup's own runs, /bysetup, remove it themselves.)
Function un.HandOverTheLastFiles
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/bysetup" $R1
  ${IfNot} ${Errors}
    Return
  ${EndIf}
  GetTempFileName $1
  Delete $1
  CreateDirectory $1
  CopyFiles /SILENT "$EXEPATH" "$1\uninstall.exe"
  System::Call 'kernel32::GetCurrentProcessId() i .r2'
  Exec '"$1\uninstall.exe" /S /after=$2 /parent=$3 _?=$INSTDIR'
FunctionEnd

Function StartAsTheUser
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\lorvane.exe"'
FunctionEnd

; Removes the copy installed in the folder $0 names, if one is there,
; through its own uninstaller, which takes its entry with it.
Function RemoveCopy
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ExecWait '"$0\uninstall.exe" /S /bysetup _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}
FunctionEnd

Section "Lorvane"
  ; Again here: Lorvane may have been started since setup opened.
  !insertmacro REFUSE_WHILE_RUNNING
  ; An installed copy, wherever it is, goes first: one copy, one entry.
  ; The 64-bit 1.0 kept its entry in the 64-bit view.
  ${If} ${RunningX64}
    SetRegView 64
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    SetRegView 32
    Call RemoveCopy
  ${EndIf}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  Call RemoveCopy

  ; Whether this setup makes the folder that holds the install folder (the
  ; C:\Apps of a chosen C:\Apps\Lorvane): only then is it the uninstaller's
  ; to remove, once empty. A folder of the user's own stays.
  StrCpy $1 0
  ${IfNot} ${FileExists} "$INSTDIR\..\*.*"
    StrCpy $1 1
  ${EndIf}

  SetOutPath "$INSTDIR"
  File /r "${FOLDER}/*"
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
  ; In place ("_?=" unquoted and last): its exit code is its own (3 while
  ; the program runs), not that of a copy of itself it would start.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "MadeParentFolder" $1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  ; Again once "Uninstall" is pressed: Lorvane may have been started since
  ; the uninstaller opened, and its files would be left.
  !insertmacro REFUSE_WHILE_RUNNING
  ; Both names: the language may have changed since the install.
  Delete "$SMPROGRAMS\Lorvane.lnk"
  Delete "$SMPROGRAMS\Lorvane 口算题卡.lnk"
  Delete "$DESKTOP\Lorvane.lnk"
  Delete "$DESKTOP\Lorvane 口算题卡.lnk"

  ; What the installer put there, by name: never a folder's whole contents
  ; on a guess, in case the user chose a folder of their own.
  Delete "$INSTDIR\lorvane.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-LICENSES.txt"
  RMDir /r "$INSTDIR\lib\tcl8.6"
  RMDir /r "$INSTDIR\lib\tk8.6"
  RMDir "$INSTDIR\lib"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The folder setup made for a folder of the user's choice goes too, once
  ; empty; one that was there before is the user's.
  ReadRegDWORD $3 HKLM "${UNINSTALL_KEY}" "MadeParentFolder"
  ${If} $3 = 1
    RMDir "$INSTDIR\.."
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    Call un.HandOverTheLastFiles
  ${EndIf}

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
