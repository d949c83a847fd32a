// Runs one request against the Win32 layer and prints the outcome, so that a Linux test can
// drive the real Windows code under Wine. The request arrives on standard input as UTF-8
// fields each ended by a null character (command first), which keeps blanks, quotes and
// characters outside the Unix locale away from Wine's own command-line conversion. The
// outcome goes to standard output as UTF-8.

#include "platform/window_metrics.h"
#include "platform/windows/win32_services.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <optional>
#include <string>
#include <vector>

using namespace platform::win32;

namespace {

std::vector<std::wstring> readRequest() {
    _setmode(_fileno(stdin), _O_BINARY);
    std::string bytes;
    char buffer[4096];
    for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
        bytes.append(buffer, read);
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(fromUtf8(bytes.substr(start, end - start)));
    return fields;
}

int print(const std::wstring& text) {
    _setmode(_fileno(stdout), _O_BINARY);
    const std::string bytes = toUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    return 0;
}

std::wstring errorText(const Win32Error& error) {
    return L"error " + std::to_wstring(error.code);
}

// Runs this probe again as `probe tamper PATH` and gives its exit code.
unsigned long tamperFromAnotherProcess(const std::wstring& path) {
    wchar_t self[MAX_PATH * 2];
    GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
    std::wstring commandLine = joinArguments({self, L"tamper", path});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 0xFFFF;
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0xFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

std::wstring describeTamper(unsigned long done) {
    if (done == 0xFFFF)
        return L"tamper did not run";
    std::wstring words = done & 1 ? L"written" : L"write refused";
    words += done & 2 ? L", renamed" : L", rename refused";
    words += done & 4 ? L", deleted" : L", delete refused";
    return words;
}

int run(const std::vector<std::wstring>& request) {
    const std::wstring& command = request.at(0);
    if (command == L"reg") {
        const std::optional<std::wstring> text = readLocalMachineText(request.at(1), request.at(2));
        return print(text ? L"text " + *text : L"absent");
    }
    if (command == L"start" || command == L"start-wait") {
        const bool wait = command == L"start-wait";
        const std::vector<std::wstring> arguments(request.begin() + 3, request.end());
        const ProcessHandle process = shellStart(request.at(1), request.at(2), arguments, wait);
        if (!wait)
            return print(process ? L"handle kept" : L"started");
        if (!process)
            return print(L"started without a handle");
        // Only the test waits, so that it can look at what the program saw.
        WaitForSingleObject(static_cast<HANDLE>(process.get()), 120000);
        const std::optional<unsigned long> code = exitCodeIfEnded(process.get());
        return print(code ? L"ended " + std::to_wstring(*code) : L"still running");
    }
    if (command == L"start-and-wait") {
        const std::vector<std::wstring> arguments(request.begin() + 3, request.end());
        return print(L"exited " + std::to_wstring(startAndWait(request.at(1), request.at(2), arguments)));
    }
    if (command == L"del") {
        deleteFile(request.at(1), request.at(2));
        return print(L"deleted");
    }
    if (command == L"temp") {
        if (request.size() > 1) {
            // GetTempPath looks at TMP first; TEMP is set too so that the outcome does not
            // depend on which of the two a Wine version prefers.
            SetEnvironmentVariableW(L"TMP", request[1].c_str());
            SetEnvironmentVariableW(L"TEMP", request[1].c_str());
        }
        return print(temporaryDirectory());
    }
    if (command == L"lock") {
        // The download's lock file: taken, refused to a second taker and to a writer while
        // held, and gone once let go.
        bool busy = false;
        std::wstring outcome;
        {
            const UniqueHandle held = openExclusively(request.at(1), &busy);
            outcome = held ? L"held" : (busy ? L"busy" : L"failed");
            bool again = false;
            const UniqueHandle second = openExclusively(request.at(1), &again);
            outcome += second ? L"; taken twice" : (again ? L"; second busy" : L"; second failed");
            HANDLE writer = CreateFileW(request.at(1).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            outcome += writer == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION
                           ? L"; writer refused"
                           : L"; writer let in";
            if (writer != INVALID_HANDLE_VALUE)
                CloseHandle(writer);
        }
        outcome += GetFileAttributesW(request.at(1).c_str()) == INVALID_FILE_ATTRIBUTES ? L"; gone" : L"; left";
        return print(outcome);
    }
    if (command == L"lock-once") {
        // One try at the download's lock, as a download makes it: held, busy (another launcher),
        // or failed with the system's code (a folder that refuses this user is not "busy").
        bool busy = false;
        unsigned long code = 0;
        const UniqueHandle held = openExclusively(request.at(1), &busy, &code);
        return print(held   ? std::wstring(L"held")
                     : busy ? std::wstring(L"busy")
                            : L"failed " + std::to_wstring(code));
    }
    if (command == L"tamper") {
        // What another program can do to a file: overwrite it, rename it, delete it. Ends with
        // one bit per deed that worked (1 written, 2 renamed, 4 deleted), so that a holder that
        // started this as a process of its own reads the outcome without a shared console.
        const std::wstring& path = request.at(1);
        int done = 0;
        HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (writer != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            if (WriteFile(writer, "MZ tampered", 11, &written, nullptr) && written == 11)
                done |= 1;
            CloseHandle(writer);
        }
        if (MoveFileExW(path.c_str(), (path + L".moved").c_str(), 0)) {
            done |= 2;
            MoveFileExW((path + L".moved").c_str(), path.c_str(), 0);
        }
        if (DeleteFileW(path.c_str()))
            done |= 4;
        return done;
    }
    if (command == L"hold-start") {
        // The setup step's sequence: the file held, a second process trying to change it, then
        // the start of the held file and its run. Then, let go, the same tries again.
        const std::wstring path = request.at(1) + L"\\" + request.at(2);
        unsigned long code = 0;
        UniqueHandle held = openForStart(path, &code);
        if (!held)
            return print(L"not held: error " + std::to_wstring(code));
        std::wstring outcome = L"held; " + describeTamper(tamperFromAnotherProcess(path));
        const std::vector<std::wstring> arguments(request.begin() + 3, request.end());
        const ProcessHandle process = shellStart(request.at(1), request.at(2), arguments, true);
        WaitForSingleObject(static_cast<HANDLE>(process.get()), 120000);
        const std::optional<unsigned long> ended = exitCodeIfEnded(process.get());
        outcome += ended ? L"; ran, ended " + std::to_wstring(*ended) : L"; still running";
        held.reset();
        outcome += L"; let go: " + describeTamper(tamperFromAnotherProcess(path));
        return print(outcome);
    }
    if (command == L"download-start") {
        // A download from its first byte to its start: written at offsets through one handle,
        // renamed through it, traded for the hold the program is started under. Nobody can change
        // the file on the way, nor put another under its name once it is there.
        const std::wstring& folder = request.at(1);
        const std::wstring final = folder + L"\\" + request.at(2);
        const std::wstring partial = final + L".partial";
        std::wstring outcome;
        unsigned long code = 0;
        UniqueHandle file = openForDownload(partial, &code);
        if (!file)
            return print(L"not opened: error " + std::to_wstring(code));
        {
            const UniqueHandle source = openToRead(request.at(3), &code);
            std::vector<char> bytes(1 << 16);
            unsigned long long at = 0;
            // Each piece at its offset, as ranges arrive.
            for (size_t read; source && (read = readAt(source.get(), at, bytes.data(), bytes.size())) > 0;
                 at += read)
                writeAt(file.get(), at, bytes.data(), read);
        }
        outcome = L"written; " + describeTamper(tamperFromAnotherProcess(partial));
        renameHeld(file.get(), final);
        outcome += GetFileAttributesW(partial.c_str()) == INVALID_FILE_ATTRIBUTES
                       ? L"; renamed through the handle"
                       : L"; not renamed";
        UniqueHandle held = reopenForStart(std::move(file));
        outcome += held ? L"; held" : L"; not held";
        outcome += MoveFileExW(request.at(4).c_str(), final.c_str(), MOVEFILE_REPLACE_EXISTING)
                       ? L"; replaced by another"
                       : L"; replacing refused";
        outcome += L"; " + describeTamper(tamperFromAnotherProcess(final));
        const std::vector<std::wstring> arguments(request.begin() + 5, request.end());
        const ProcessHandle process = shellStart(folder, request.at(2), arguments, true);
        WaitForSingleObject(static_cast<HANDLE>(process.get()), 120000);
        const std::optional<unsigned long> ended = exitCodeIfEnded(process.get());
        outcome += ended ? L"; ran, ended " + std::to_wstring(*ended) : L"; still running";
        return print(outcome);
    }
    if (command == L"hand-over") {
        // The launcher's hand-over: the setup program held, the script host started with it,
        // and this process gone, as the launcher ends.
        unsigned long code = 0;
        UniqueHandle held = openForStart(request.at(1), &code);
        if (!held)
            return print(L"not held: error " + std::to_wstring(code));
        const std::vector<std::wstring> arguments(request.begin() + 4, request.end());
        const ProcessHandle host = startScriptHost(request.at(2), request.at(3), arguments, held.get());
        return print(host ? L"host started" : L"no host");
    }
    if (command == L"free") {
        // Whether a writer that may also rename or delete could open the file now; changes nothing.
        HANDLE file = CreateFileW(request.at(1).c_str(), GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return print(L"not free: error " + std::to_wstring(GetLastError()));
        CloseHandle(file);
        return print(L"free");
    }
    if (command == L"partial") {
        // A download's partial file from its first byte to its final name: written, held
        // against other writers, appended to, renamed, and known by its identity throughout;
        // a folder under the name is never written to.
        const std::wstring& partial = request.at(1);
        const std::wstring& final = request.at(2);
        const std::wstring& other = request.at(3);
        const std::wstring& folder = request.at(4);
        const auto write = [](void* file, const char* text) {
            DWORD written = 0;
            return WriteFile(static_cast<HANDLE>(file), text, static_cast<DWORD>(std::strlen(text)), &written,
                             nullptr) &&
                   written == std::strlen(text);
        };
        const auto same = [](const std::optional<FileId>& a, const std::optional<FileId>& b) {
            return a && b && a->volume == b->volume && a->index == b->index;
        };
        unsigned long code = 0;
        std::wstring outcome;
        std::optional<FileId> written;
        {
            const UniqueHandle file = openToWrite(partial, true, false, &code);
            if (!file)
                return print(L"not opened: error " + std::to_wstring(code));
            written = fileIdOf(file.get());
            outcome = write(file.get(), "start over ") ? L"written" : L"not written";
            outcome += L"; " + describeTamper(tamperFromAnotherProcess(partial));
        }
        {
            const UniqueHandle file = openToWrite(partial, false, false, &code);
            outcome += !file ? L"; not opened again: error " + std::to_wstring(code)
                       : same(fileIdOf(file.get()), written) && write(file.get(), "appended")
                           ? L"; appended to the same file"
                           : L"; appended elsewhere";
        }
        outcome += same(plainFileIdAt(partial), written) ? L"; the name leads to it" : L"; the name leads elsewhere";
        MoveFileExW(partial.c_str(), final.c_str(), MOVEFILE_REPLACE_EXISTING);
        outcome += same(plainFileIdAt(final), written) ? L"; renamed, still it" : L"; renamed, another";
        outcome += same(plainFileIdAt(other), written) ? L"; another file is it" : L"; another file is not";
        outcome += plainFileIdAt(folder) ? L"; a folder has one" : L"; a folder has none";
        {
            const UniqueHandle file = openToWrite(folder, true, false, &code);
            outcome += file ? L"; a folder opened" : L"; a folder refused";
        }
        {
            // The emptying start of a file that holds bytes.
            const UniqueHandle file = openToWrite(other, true, false, &code);
            LARGE_INTEGER size{};
            outcome += file && GetFileSizeEx(static_cast<HANDLE>(file.get()), &size) && size.QuadPart == 0
                           ? L"; emptied"
                           : L"; not emptied";
        }
        return print(outcome);
    }
    if (command == L"tamper-from-another") {
        return print(describeTamper(tamperFromAnotherProcess(request.at(1))));
    }
    if (command == L"cache")
        return print(cacheDirectory());
    if (command == L"titlebar")
        return print(std::to_wstring(platform::titleBarHeight(std::stoi(request.at(1)))));
    return print(L"unknown request " + command);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // A probe that starts itself passes its request on the command line.
    const std::vector<std::wstring> request =
        argc > 1 ? std::vector<std::wstring>(argv + 1, argv + argc) : readRequest();
    if (request.empty())
        return print(L"empty request"), 2;
    try {
        return run(request);
    } catch (const Win32Error& error) {
        return print(errorText(error));
    } catch (const std::exception& error) {
        print(L"failure " + fromUtf8(error.what()));
        return 3;
    }
}
