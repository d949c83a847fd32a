' run_background.vbs — completes the launcher's self-update.
'
' The launcher starts this script from its install folder as
'     run_background.vbs <folder of the downloaded setup program> <launcher install folder>
' and ends itself right after. The script waits until no ZenthraLauncher.exe runs any more,
' runs the downloaded setup program silently, removes it, and starts the updated launcher.
Option Explicit

Const SETUP_FILE_NAME = "ZenthraLauncherSetup.exe"
Const LAUNCHER_EXE = "ZenthraLauncher.exe"
Const WAIT_LIMIT_SECONDS = 60

Dim shell, fso, args, setupFolder, installFolder, setupPath, waited
Set shell = CreateObject("WScript.Shell")
Set fso = CreateObject("Scripting.FileSystemObject")
Set args = WScript.Arguments

If args.Count < 2 Then WScript.Quit 2
setupFolder = args(0)
installFolder = args(1)
setupPath = fso.BuildPath(setupFolder, SETUP_FILE_NAME)
If Not fso.FileExists(setupPath) Then WScript.Quit 3

' The setup program cannot replace files of a launcher that is still running.
waited = 0
Do While LauncherRunning() And waited < WAIT_LIMIT_SECONDS
    WScript.Sleep 1000
    waited = waited + 1
Loop
If LauncherRunning() Then WScript.Quit 4

' Paths are quoted as whole arguments, so blanks or ampersands in them change nothing.
If shell.Run(Quote(setupPath) & " /VERYSILENT /SUPPRESSMSGBOXES /NORESTART", 0, True) <> 0 Then WScript.Quit 5
On Error Resume Next
fso.DeleteFile setupPath, True
On Error GoTo 0

If fso.FileExists(fso.BuildPath(installFolder, LAUNCHER_EXE)) Then
    shell.CurrentDirectory = installFolder
    shell.Run Quote(fso.BuildPath(installFolder, LAUNCHER_EXE)), 1, False
End If
WScript.Quit 0

Function LauncherRunning()
    Dim wmi, processes
    Set wmi = GetObject("winmgmts:{impersonationLevel=impersonate}!\\.\root\cimv2")
    Set processes = wmi.ExecQuery("SELECT ProcessId FROM Win32_Process WHERE Name = '" & LAUNCHER_EXE & "'")
    LauncherRunning = (processes.Count > 0)
End Function

Function Quote(text)
    Quote = Chr(34) & Replace(text, Chr(34), "") & Chr(34)
End Function
