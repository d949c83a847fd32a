/* A program of another's that takes the launcher's hand-over pipe name first, as a squatter
   would: `squat_pipe squat HASH MS` makes "ZenthraLauncher-HASH-<this user's SID>-<session>"
   (owned by SYSTEM, open to everyone) and reports what any client writes to it for MS ms. */
#include <windows.h>

#include <sddl.h>
#include <stdio.h>
#include <wchar.h>

/* Builds the pipe name from the current user's SID and session, then serves a single pipe instance
   to one client after another: connect, one read, report, disconnect. Exit code 2 means wrong
   arguments, 1 a failed setup step whose error was printed, 0 that the serving loop ended. */
static int userSid(wchar_t** text) {
    HANDLE token = NULL;
    BYTE buffer[512];
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return 0;
    const BOOL read = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    /* The SID pointer leads into the local buffer, so it is turned into text before returning;
       that text is a separate allocation. */
    return read && ConvertSidToStringSidW(((TOKEN_USER*)buffer)->User.Sid, text);
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 4 || wcscmp(argv[1], L"squat") != 0)
        return 2;
    wchar_t* sid = NULL;
    DWORD session = 0;
    if (!userSid(&sid) || !ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
        printf("no user: error %lu\n", GetLastError());
        return 1;
    }
    PSECURITY_DESCRIPTOR security = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:SYD:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                              &security, NULL)) {
        printf("no descriptor: error %lu\n", GetLastError());
        return 1;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, security, FALSE};
    wchar_t name[512];
    /* With HASH `ab12` in session 1 the name ends in `ZenthraLauncher-ab12-<SID>-1`. */
    swprintf(name, 512, L"\\\\.\\pipe\\ZenthraLauncher-%ls-%ls-%lu", argv[2], sid, session);
    HANDLE pipe = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 0, 64, 0, &attributes);
    if (pipe == INVALID_HANDLE_VALUE) {
        printf("not made: error %lu\n", GetLastError());
        return 1;
    }
    /* Flushed at once so that a reader of redirected output knows the name is taken. */
    wprintf(L"squatting %ls\n", name);
    fflush(stdout);
    DWORD until = GetTickCount() + (DWORD)_wtoi(argv[3]);
    while (GetTickCount() < until) {
        /* A client that connected before this call makes it fail with ERROR_PIPE_CONNECTED, which
           counts as success. */
        if (!ConnectNamedPipe(pipe, NULL) && GetLastError() != ERROR_PIPE_CONNECTED)
            break;
        char received[64];
        DWORD read = 0;
        /* Takes at most 63 bytes, leaving room for the terminator. */
        if (ReadFile(pipe, received, sizeof received - 1, &read, NULL) && read > 0) {
            received[read] = 0;
            printf("received %s\n", received);
        } else {
            printf("received nothing\n");
        }
        fflush(stdout);
        /* Frees the instance for the next client and drops unread bytes. */
        DisconnectNamedPipe(pipe);
    }
    return 0;
}
