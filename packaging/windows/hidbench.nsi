; The Windows installer of HidBench (NSIS 3, Unicode), built by scripts/package.sh:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0.1 -DSTAGE=DIR -DOUTFILE=FILE [-DDISSECTOR=FILE] hidbench.nsi
; STAGE holds hidbench.exe, hidbench-cli.exe and README.md. Installs for all users under
; Program Files; data.ini and the records stay in each user's %APPDATA%\HidBench, which
; the uninstaller leaves alone.
Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\HidBench"
!define WIRESHARK_KEY "Software\Microsoft\Windows\CurrentVersion\App Paths\Wireshark.exe"

Name "HidBench ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\HidBench"
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
RequestExecutionLevel admin

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductName" "HidBench"
VIAddVersionKey /LANG=2052 "FileDescription" "HidBench 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "HidBench developers"

!define MUI_ICON "${STAGE}\hidbench.ico"
!define MUI_UNICON "${STAGE}\hidbench.ico"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\hidbench.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; $0: the folder Wireshark is installed in, or "" when it is not. A 64-bit Wireshark
; registers in the 64-bit view of the registry, which a 32-bit installer must ask for.
Function FindWireshark
  StrCpy $0 ""
  ${If} ${RunningX64}
    SetRegView 64
    ReadRegStr $0 HKLM "${WIRESHARK_KEY}" "Path"
    SetRegView 32
  ${EndIf}
  ${If} $0 == ""
    ReadRegStr $0 HKLM "${WIRESHARK_KEY}" "Path"
  ${EndIf}
  ${If} $0 != ""
  ${AndIfNot} ${FileExists} "$0\*.*"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

Section "HidBench"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}\hidbench.exe"
  File "${STAGE}\hidbench-cli.exe"
  File "${STAGE}\README.md"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\HidBench"
  CreateShortcut "$SMPROGRAMS\HidBench\HidBench.lnk" "$INSTDIR\hidbench.exe"
  CreateShortcut "$SMPROGRAMS\HidBench\HidBench 模拟设备.lnk" "$INSTDIR\hidbench.exe" "--simulate"

  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "HidBench"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "HidBench developers"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\hidbench.exe"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $1

!ifdef DISSECTOR
  ; Wireshark loads Lua dissectors from the plugins folder beside it. The path is kept so
  ; the uninstaller takes away exactly this file.
  Call FindWireshark
  ${If} $0 != ""
    SetOutPath "$0\plugins"
    File "/oname=hidbench.lua" "${DISSECTOR}"
    WriteRegStr HKLM "${UNINST_KEY}" "WiresharkPlugin" "$0\plugins\hidbench.lua"
    SetOutPath "$INSTDIR"
  ${EndIf}
!endif
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  ReadRegStr $0 HKLM "${UNINST_KEY}" "WiresharkPlugin"
  ${If} $0 != ""
    Delete "$0"
    ; Only when it is empty, that is when the installer made it.
    ${GetParent} "$0" $1
    RMDir "$1"
  ${EndIf}

  Delete "$SMPROGRAMS\HidBench\HidBench.lnk"
  Delete "$SMPROGRAMS\HidBench\HidBench 模拟设备.lnk"
  RMDir "$SMPROGRAMS\HidBench"

  Delete "$INSTDIR\hidbench.exe"
  Delete "$INSTDIR\hidbench-cli.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
