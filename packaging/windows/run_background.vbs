' run_background.vbs — completes the launcher's self-update.
'
' The launcher starts this script from its install folder with the script host itself
' (%SystemRoot%\System32\wscript.exe //B), as
'     run_background.vbs <folder of the downloaded setup program> <launcher install folder> <setup file name> <session>
' and ends itself once the script has run for a few seconds without failing. The host inherits
' the launcher's open handle on the checked setup program: nobody can change, rename or delete
' the file until this script has run it and ended. The script waits until no ZenthraLauncher.exe
' runs any more in the launcher's Windows session (every session where the system cannot tell
' sessions apart), runs the downloaded setup program silently, removes it (the launcher removes
' it at its next start when the held handle kept it; a program whose elevation prompt the player
' declined is kept, marked "<name>.declined", for the next update), and starts the updated
' launcher. Whatever
' goes wrong, the installed launcher is started again unless one runs: the user is never left
' with nothing running. The exit code says what happened:
'     0 updated   2 bad arguments   3 setup program missing   4 launcher did not end   5 setup failed
'     6 the player declined the setup program's elevation prompt
' ZENTHRA_UPDATE_WAIT_SECONDS (whole seconds) shortens the wait for the launcher, for tests.
Option Explicit

' What a launcher that names no file downloaded its setup program as.
Const DEFAULT_SETUP_FILE_NAME = "ZenthraLauncherSetup.exe"
Const LAUNCHER_EXE = "ZenthraLauncher.exe"
Const WAIT_LIMIT_SECONDS = 60

Dim shell, fso, args, setupFolder, installFolder, setupName, setupPath, session, waitLimit, waited, code
Set shell = CreateObject("WScript.Shell")
Set fso = CreateObject("Scripting.FileSystemObject")
Set args = WScript.Arguments

If args.Count < 2 Then WScript.Quit 2
setupFolder = args(0)
installFolder = args(1)
setupName = DEFAULT_SETUP_FILE_NAME
If args.Count >= 3 Then setupName = args(2)
' The session goes into a process query: digits only.
session = ""
If args.Count >= 4 Then
    session = args(3)
    If Not IsDigits(session) Then Finish 2
End If
waitLimit = WAIT_LIMIT_SECONDS
If IsDigits(shell.Environment("PROCESS")("ZENTHRA_UPDATE_WAIT_SECONDS")) Then _
    waitLimit = CLng(shell.Environment("PROCESS")("ZENTHRA_UPDATE_WAIT_SECONDS"))

' Only a bare file name inside the download folder is run: a name that leads elsewhere is
' treated like a missing setup program.
If setupName = "" Or InStr(setupName, "\") > 0 Or InStr(setupName, "/") > 0 Or InStr(setupName, ":") > 0 _
   Or setupName = "." Or setupName = ".." Then Finish 3
setupPath = fso.BuildPath(setupFolder, setupName)
If Not fso.FileExists(setupPath) Then Finish 3

' The setup program cannot replace files of a launcher that is still running.
waited = 0
Do While LauncherRunning() And waited < waitLimit
    PauseOneSecond
    waited = waited + 1
Loop
If LauncherRunning() Then Finish 4

' Paths are quoted as whole arguments, so blanks or ampersands in them change nothing.
Dim declined
On Error Resume Next
code = shell.Run(Quote(setupPath) & " /VERYSILENT /SUPPRESSMSGBOXES /NORESTART", 0, True)
' The player answered "No" at the setup program's elevation prompt: ERROR_CANCELLED (1223).
declined = (Err.Number = &H800704C7) Or ((Err.Number And &HFFFF&) = 1223 And Err.Number < 0)
If Err.Number <> 0 Then code = -1
Err.Clear
If declined Then
    ' Nothing ran: the program is kept, marked, so the next update starts it without
    ' downloading it again (the launcher checks it against what the service offers then).
    fso.CreateTextFile(setupPath & ".declined", True).Close
    On Error GoTo 0
    Finish 6
End If
' Once run, the setup program is of no further use, whether it worked or not: the launcher
' downloads a fresh one for its next attempt.
fso.DeleteFile setupPath, True
On Error GoTo 0
If code <> 0 Then Finish 5
Finish 0

' Starts the installed launcher (the updated one, or the old one when nothing was updated)
' unless one still runs (it is told by this script's early end and stays), and ends the script
' with `result`.
Sub Finish(result)
    Dim launcher
    launcher = fso.BuildPath(installFolder, LAUNCHER_EXE)
    If fso.FileExists(launcher) And Not LauncherRunning() Then
        On Error Resume Next
        shell.CurrentDirectory = installFolder
        shell.Run Quote(launcher), 1, False
        On Error GoTo 0
    End If
    WScript.Quit result
End Sub

Function LauncherRunning()
    Dim wmi, processes, query, found
    query = "SELECT ProcessId FROM Win32_Process WHERE Name = '" & LAUNCHER_EXE & "'"
    On Error Resume Next
    Set wmi = GetObject("winmgmts:{impersonationLevel=impersonate}!\\.\root\cimv2")
    ' Another user's launcher on a shared PC is not ours to wait for.
    If session <> "" Then
        Set processes = wmi.ExecQuery(query & " AND SessionId = " & session)
        found = (processes.Count > 0)
        If Err.Number = 0 Then
            On Error GoTo 0
            LauncherRunning = found
            Exit Function
        End If
        ' A system that cannot tell sessions apart (Wine) is asked for every session.
        Err.Clear
    End If
    Set processes = wmi.ExecQuery(query)
    found = (processes.Count > 0)
    ' Without the process list there is no telling: assume it ended (the launcher quits right
    ' after starting this script).
    If Err.Number <> 0 Then found = False
    On Error GoTo 0
    LauncherRunning = found
End Function

' WScript.Sleep, or, where the host has no Sleep (Wine's), the clock watched for a second.
Sub PauseOneSecond()
    Dim start
    On Error Resume Next
    WScript.Sleep 1000
    If Err.Number <> 0 Then
        Err.Clear
        start = Timer
        Do While Timer - start < 1 And Timer >= start
        Loop
    End If
    On Error GoTo 0
End Sub

Function IsDigits(text)
    Dim i
    IsDigits = Len(text) > 0 And Len(text) <= 9
    For i = 1 To Len(text)
        If InStr("0123456789", Mid(text, i, 1)) = 0 Then IsDigits = False
    Next
End Function

Function Quote(text)
    Quote = Chr(34) & Replace(text, Chr(34), "") & Chr(34)
End Function
