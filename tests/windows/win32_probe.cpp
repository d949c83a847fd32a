// Runs one request against the Win32 layer and prints the outcome, so that a Linux test can
// drive the real Windows code under Wine. The request arrives on standard input as UTF-8
// fields each ended by a null character (command first), which keeps blanks, quotes and
// characters outside the Unix locale away from Wine's own command-line conversion. The
// outcome goes to standard output as UTF-8.

#include "platform/window_metrics.h"
#include "platform/windows/win32_services.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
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
    if (command == L"cache")
        return print(cacheDirectory());
    if (command == L"titlebar")
        return print(std::to_wstring(platform::titleBarHeight(std::stoi(request.at(1)))));
    return print(L"unknown request " + command);
}

} // namespace

int wmain() {
    const std::vector<std::wstring> request = readRequest();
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
