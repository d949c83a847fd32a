' run_background.vbs — completes the launcher's self-update.
'
' The launcher starts this script from its install folder as
'     run_background.vbs <folder of the downloaded setup program> <launcher install folder> <setup file name>
' and ends itself right after. The script waits until no ZenthraLauncher.exe runs any more,
' runs the downloaded setup program silently, removes it, and starts the updated launcher.
' Whatever goes wrong, the installed launcher is started again: the user is never left with
' nothing running. The exit code says what happened:
'     0 updated   2 bad arguments   3 setup program missing   4 launcher did not end   5 setup failed
Option Explicit

' What a launcher that names no file downloaded its setup program as.
Const DEFAULT_SETUP_FILE_NAME = "ZenthraLauncherSetup.exe"
Const LAUNCHER_EXE = "ZenthraLauncher.exe"
Const WAIT_LIMIT_SECONDS = 60

Dim shell, fso, args, setupFolder, installFolder, setupName, setupPath, waited, code
Set shell = CreateObject("WScript.Shell")
Set fso = CreateObject("Scripting.FileSystemObject")
Set args = WScript.Arguments

If args.Count < 2 Then WScript.Quit 2
setupFolder = args(0)
installFolder = args(1)
setupName = DEFAULT_SETUP_FILE_NAME
If args.Count >= 3 Then setupName = args(2)

' Only a bare file name inside the download folder is run: a name that leads elsewhere is
' treated like a missing setup program.
If setupName = "" Or InStr(setupName, "\") > 0 Or InStr(setupName, "/") > 0 Or InStr(setupName, ":") > 0 _
   Or setupName = "." Or setupName = ".." Then Finish 3
setupPath = fso.BuildPath(setupFolder, setupName)
If Not fso.FileExists(setupPath) Then Finish 3

' The setup program cannot replace files of a launcher that is still running.
waited = 0
Do While LauncherRunning() And waited < WAIT_LIMIT_SECONDS
    WScript.Sleep 1000
    waited = waited + 1
Loop
If LauncherRunning() Then Finish 4

' Paths are quoted as whole arguments, so blanks or ampersands in them change nothing.
On Error Resume Next
code = shell.Run(Quote(setupPath) & " /VERYSILENT /SUPPRESSMSGBOXES /NORESTART", 0, True)
If Err.Number <> 0 Then code = -1
Err.Clear
' Once run, the setup program is of no further use, whether it worked or not: the launcher
' downloads a fresh one for its next attempt.
fso.DeleteFile setupPath, True
On Error GoTo 0
If code <> 0 Then Finish 5
Finish 0

' Starts the installed launcher (the updated one, or the old one when nothing was updated)
' and ends the script with `result`.
Sub Finish(result)
    Dim launcher
    launcher = fso.BuildPath(installFolder, LAUNCHER_EXE)
    If fso.FileExists(launcher) Then
        On Error Resume Next
        shell.CurrentDirectory = installFolder
        shell.Run Quote(launcher), 1, False
        On Error GoTo 0
    End If
    WScript.Quit result
End Sub

Function LauncherRunning()
    Dim wmi, processes
    On Error Resume Next
    Set wmi = GetObject("winmgmts:{impersonationLevel=impersonate}!\\.\root\cimv2")
    Set processes = wmi.ExecQuery("SELECT ProcessId FROM Win32_Process WHERE Name = '" & LAUNCHER_EXE & "'")
    LauncherRunning = (processes.Count > 0)
    ' Without the process list there is no telling: assume it ended (the launcher quits right
    ' after starting this script).
    If Err.Number <> 0 Then LauncherRunning = False
    On Error GoTo 0
End Function

Function Quote(text)
    Quote = Chr(34) & Replace(text, Chr(34), "") & Chr(34)
End Function
