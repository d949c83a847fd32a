; ZenthraLauncherSetup.exe: the launcher's own per-machine installer, built by makensis from the
; deploy folder (CMake target `installer` of the Windows cross build).
;
; Defined by the build (makensis -D...):
;   VERSION          launcher version, e.g. 1.0.0
;   SOURCE_DIR       the deploy folder
;   FILES_NSH        generated File lines for SOURCE_DIR / UNFILES_NSH the matching Delete lines
;   OUTFILE          where the installer goes
;   COMPANY          publisher, also the folder under Program Files
;   REGISTRY_KEY     LAUNCHER_REGISTRY_KEY_PATH of the packaged .env (under HKLM)
;   REGISTRY_PARENT  the key above it (removed on uninstall when nothing else is left in it)
;   VERSION_VALUE    INSTALL_VERSION of the .env / PATH_VALUE INSTALL_PATH of the .env
;   SIGN_COMMAND     optional: command that signs the file named %1 in place
;   COMPRESSOR       optional: SetCompressor's arguments (default /SOLID lzma)
;
; Switches, as the launcher's self-update runs it:
;   /VERYSILENT        no window at all (also /SILENT and NSIS's own /S)
;   /SUPPRESSMSGBOXES  no question: every message box takes its default answer
;   /NORESTART         accepted; the installer never restarts the machine
;   /NODESKTOPSHORTCUT no desktop shortcut on a fresh install
;   /D=<folder>        install folder (NSIS's own, last on the command line)
; Exit code: 0 installed, 1 cancelled by the user, 2 aborted, 3 files could not be written
; (for example the launcher still runs), 4 the registry could not be written.
;
; Before it writes or removes a file, the installer (and the uninstaller) waits while a launcher
; runs in its Windows session, whoever started it: every launcher holds the name
; RUNNING_NAME for as long as it runs. After LAUNCHER_WAIT_SECONDS it asks to close the
; launcher (Retry) or gives up (Cancel, and a silent run) with exit code 3.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
; lzma for what ships; a test may ask for the faster zlib.
!ifndef COMPRESSOR
!define COMPRESSOR "/SOLID lzma"
!endif
SetCompressor ${COMPRESSOR}

!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include Sections.nsh

!define PRODUCT "Zenthra Launcher"
!define EXE "ZenthraLauncher.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZenthraLauncher"
!define UNINSTALLER "uninstall.exe"

!ifdef SIGN_COMMAND
!finalize '${SIGN_COMMAND}'
!uninstfinalize '${SIGN_COMMAND}'
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${COMPANY}\${PRODUCT}"
; An upgrade goes where the installed launcher is.
InstallDirRegKey HKLM "${REGISTRY_KEY}" "${PATH_VALUE}"
BrandingText "${COMPANY} ${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
AllowSkipFiles off

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COMPANY}"

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var Parameters

!define RUNNING_NAME "Local\ZenthraLauncher.Running"
!ifndef LAUNCHER_WAIT_SECONDS
!define LAUNCHER_WAIT_SECONDS 120
!endif

!macro WaitForLauncherFunction UN
Function ${UN}WaitForLauncher
    StrCpy $R1 0
    ${Do}
        ; SYNCHRONIZE is all it takes to see the name; nothing is held.
        System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_NAME}") p .R0'
        ${If} $R0 = 0
            ${Break}
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p R0)'
        ${If} $R1 = 0
            DetailPrint "Waiting for ${PRODUCT} to end"
        ${EndIf}
        IntOp $R1 $R1 + 1
        ${If} $R1 > ${LAUNCHER_WAIT_SECONDS}
            MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL "${PRODUCT} is still running. Close it, then choose Retry." /SD IDCANCEL IDRETRY again
            SetErrorLevel 3
            Abort
            again:
            StrCpy $R1 1
        ${EndIf}
        Sleep 1000
    ${Loop}
FunctionEnd
!macroend
!insertmacro WaitForLauncherFunction ""
!insertmacro WaitForLauncherFunction "un."

; Inno-style switches, parsed here: NSIS itself knows only /S and /D=.
!macro ParseSwitches
    ${GetParameters} $Parameters
    ClearErrors
    ${GetOptions} $Parameters "/VERYSILENT" $0
    ${IfNot} ${Errors}
        SetSilent silent
    ${EndIf}
    ClearErrors
    ${GetOptions} $Parameters "/SILENT" $0
    ${IfNot} ${Errors}
        SetSilent silent
    ${EndIf}
!macroend

Section "-Launcher" SecLauncher
    SetRegView 64
    SetShellVarContext all
    Call WaitForLauncher
    SetOutPath "$INSTDIR"
    ClearErrors
    !include "${FILES_NSH}"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    ${If} ${Errors}
        SetErrorLevel 3
        MessageBox MB_ICONSTOP|MB_OK "${PRODUCT}: files in $INSTDIR could not be written." /SD IDOK
        Abort
    ${EndIf}

    ClearErrors
    WriteRegStr HKLM "${REGISTRY_KEY}" "${VERSION_VALUE}" "${VERSION}"
    WriteRegStr HKLM "${REGISTRY_KEY}" "${PATH_VALUE}" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /VERYSILENT'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    ${If} ${Errors}
        SetErrorLevel 4
        MessageBox MB_ICONSTOP|MB_OK "${PRODUCT}: the registry could not be written." /SD IDOK
        Abort
    ${EndIf}

    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" "${PRODUCT}"
    SetErrorLevel 0
SectionEnd

Section "바탕 화면 바로 가기 (Desktop shortcut)" SecDesktop
    SetShellVarContext all
    CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" "${PRODUCT}"
SectionEnd

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP|MB_OK "${PRODUCT} needs 64-bit Windows." /SD IDOK
        SetErrorLevel 2
        Abort
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
    !insertmacro ParseSwitches
    ; An upgrade keeps the user's choice: the desktop shortcut is made again only if it is
    ; there. A fresh install makes it unless asked not to.
    ReadRegStr $0 HKLM "${REGISTRY_KEY}" "${PATH_VALUE}"
    ClearErrors
    ${GetOptions} $Parameters "/NODESKTOPSHORTCUT" $1
    ${If} ${Errors}
        ${If} $0 != ""
        ${AndIfNot} ${FileExists} "$DESKTOP\${PRODUCT}.lnk"
            !insertmacro UnselectSection ${SecDesktop}
        ${EndIf}
    ${Else}
        !insertmacro UnselectSection ${SecDesktop}
    ${EndIf}
FunctionEnd

Function .onInstFailed
    ; A failure the section did not name (NSIS's own abort) still must not read as success.
    GetErrorLevel $0
    ${If} $0 == 0
    ${OrIf} $0 == -1
        SetErrorLevel 2
    ${EndIf}
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    !insertmacro ParseSwitches
FunctionEnd

; Removes exactly what the installer wrote: its files, its shortcuts, its registry values and
; the keys left empty by them. Zenthra's key beside the launcher's is not touched, nor files
; someone else put into the folder.
Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    Call un.WaitForLauncher
    !include "${UNFILES_NSH}"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    ${If} "$INSTDIR" == "$PROGRAMFILES64\${COMPANY}\${PRODUCT}"
        RMDir "$PROGRAMFILES64\${COMPANY}"
    ${EndIf}
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$DESKTOP\${PRODUCT}.lnk"
    ; The machine description, the last notices and the log the launcher keeps for the user
    ; who uninstalls it.
    SetShellVarContext current
    Delete "$LOCALAPPDATA\ZenthraLauncher\systemInfo.txt"
    Delete "$LOCALAPPDATA\ZenthraLauncher\notices.json"
    ; The log (its name comes from .env: every log and its rolled-over part).
    Delete "$LOCALAPPDATA\ZenthraLauncher\*.log"
    Delete "$LOCALAPPDATA\ZenthraLauncher\*.log.old"
    ; A write the end of the process cut off leaves its temporary file beside the cache.
    Delete "$LOCALAPPDATA\ZenthraLauncher\systemInfo.txt.*"
    Delete "$LOCALAPPDATA\ZenthraLauncher\notices.json.*"
    ; The crash dumps kept for support, with the frames beside each and its "named once" mark.
    Delete "$LOCALAPPDATA\ZenthraLauncher\crashes\ZenthraLauncher-*.dmp"
    Delete "$LOCALAPPDATA\ZenthraLauncher\crashes\ZenthraLauncher-*.dmp.txt"
    Delete "$LOCALAPPDATA\ZenthraLauncher\crashes\ZenthraLauncher-*.dmp.reported"
    RMDir "$LOCALAPPDATA\ZenthraLauncher\crashes"
    RMDir "$LOCALAPPDATA\ZenthraLauncher"
    SetShellVarContext all

    DeleteRegValue HKLM "${REGISTRY_KEY}" "${VERSION_VALUE}"
    DeleteRegValue HKLM "${REGISTRY_KEY}" "${PATH_VALUE}"
    DeleteRegKey /ifempty HKLM "${REGISTRY_KEY}"
    DeleteRegKey /ifempty HKLM "${REGISTRY_PARENT}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    SetErrorLevel 0
SectionEnd
