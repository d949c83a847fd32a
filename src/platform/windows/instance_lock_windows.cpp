#include "platform/instance_lock.h"
#include "platform/windows/win32_services.h"

#include <QDeadlineTimer>
#include <QObject>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

class MutexInstanceLock : public InstanceLock {
public:
    explicit MutexInstanceLock(win32::InstanceMutex mutex) : _mutex(std::move(mutex)) {}

private:
    win32::InstanceMutex _mutex;
};

QString words(DWORD code) {
    return QString::fromStdString(win32::systemMessage(code));
}

// This process's user, as the token says.
struct User {
    std::vector<BYTE> token; // holds the TOKEN_USER the SID points into
    PSID sid = nullptr;
    QString text; // "S-1-5-21-…"
};

User currentUser() {
    User user;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return user;
    const win32::UniqueHandle owner(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.token.resize(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.token.data(), size, &size))
        return User{};
    user.sid = reinterpret_cast<TOKEN_USER*>(user.token.data())->User.Sid;
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(user.sid, &text)) {
        user.text = QString::fromWCharArray(text);
        LocalFree(text);
    }
    return user;
}

// The pipe's name carries the user and the session: another account, or this account in another
// session, has a name of its own and cannot stand in for this one's launcher.
std::wstring pipeName(const QString& name, const User& user) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return (QStringLiteral("\\\\.\\pipe\\") + name + u'-' + user.text + u'-' + QString::number(session))
        .toStdWString();
}

constexpr char kShow[] = "show\n";
constexpr DWORD kShowSize = sizeof kShow - 1;

// One pipe instance, served on a thread of its own: a later start connects, writes "show" and
// goes; the instance is disconnected and waits for the next. It is never closed while the
// launcher runs, so its name cannot pass to another program.
class PipeHandOverListener : public HandOverListener {
public:
    PipeHandOverListener(HANDLE pipe, std::function<void()> onShow)
        : _pipe(pipe), _stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          _io(CreateEventW(nullptr, TRUE, FALSE, nullptr)), _onShow(std::move(onShow)) {
        _server = std::thread([this]() { serve(); });
    }
    ~PipeHandOverListener() override {
        SetEvent(_stop.get());
        _server.join();
    }
    PipeHandOverListener(const PipeHandOverListener&) = delete;
    PipeHandOverListener& operator=(const PipeHandOverListener&) = delete;

private:
    // Waits for the overlapped call under way; false (the call cancelled) when the listener
    // stops or `ms` pass.
    bool finish(OVERLAPPED& overlapped, DWORD* transferred, DWORD ms) {
        const HANDLE events[] = {_io.get(), _stop.get()};
        if (WaitForMultipleObjects(2, events, FALSE, ms) != WAIT_OBJECT_0) {
            CancelIoEx(_pipe.get(), &overlapped);
            GetOverlappedResult(_pipe.get(), &overlapped, transferred, TRUE);
            return false;
        }
        return GetOverlappedResult(_pipe.get(), &overlapped, transferred, FALSE) != FALSE;
    }

    bool stopped() const { return WaitForSingleObject(_stop.get(), 0) == WAIT_OBJECT_0; }

    void serve() {
        while (!stopped()) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = _io.get();
            ResetEvent(_io.get());
            DWORD transferred = 0;
            if (!ConnectNamedPipe(_pipe.get(), &overlapped)) {
                const DWORD error = GetLastError();
                if (error == ERROR_IO_PENDING) {
                    if (!finish(overlapped, &transferred, INFINITE))
                        continue;
                } else if (error != ERROR_PIPE_CONNECTED) {
                    // A client that came and went before the connect: ready the instance again.
                    DisconnectNamedPipe(_pipe.get());
                    WaitForSingleObject(_stop.get(), 100);
                    continue;
                }
            }
            if (readShow())
                QMetaObject::invokeMethod(&_receiver, _onShow, Qt::QueuedConnection);
            DisconnectNamedPipe(_pipe.get());
        }
    }

    // What the client wrote, up to a line: a client that writes nothing is not waited for long.
    bool readShow() {
        char received[16];
        DWORD held = 0;
        while (held < kShowSize) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = _io.get();
            ResetEvent(_io.get());
            DWORD transferred = 0;
            if (!ReadFile(_pipe.get(), received + held, sizeof received - held, nullptr, &overlapped) &&
                GetLastError() != ERROR_IO_PENDING)
                return false;
            if (!finish(overlapped, &transferred, 2000) || transferred == 0)
                return false;
            held += transferred;
        }
        return held == kShowSize && std::equal(received, received + kShowSize, kShow);
    }

    win32::UniqueHandle _pipe;
    win32::UniqueHandle _stop;
    win32::UniqueHandle _io;
    std::function<void()> _onShow;
    // Lives on the thread that listened: the window is shown there.
    QObject _receiver;
    std::thread _server;
};

} // namespace

LockAttempt tryLockInstance(const QString& name, const QString&) {
    bool existed = false;
    DWORD error = 0;
    win32::InstanceMutex mutex = win32::createInstanceMutex(name.toStdWString(), &existed, &error);
    if (mutex)
        return LockAttempt{std::make_unique<MutexInstanceLock>(std::move(mutex)), false, QString()};
    if (existed)
        return LockAttempt{nullptr, true, QString()};
    return LockAttempt{nullptr, false,
                       QStringLiteral("the mutex ") + name + QStringLiteral(" : ") + words(error)};
}

std::unique_ptr<HandOverListener> listenForHandOver(const QString& name, const QString&,
                                                    std::function<void()> onShow, QString* error) {
    const User user = currentUser();
    if (!user.sid || user.text.isEmpty()) {
        *error = QStringLiteral("this process's user is not known");
        return nullptr;
    }
    // Owned by the user and open to the user alone.
    const std::wstring descriptor =
        (QStringLiteral("O:") + user.text + QStringLiteral("D:P(A;;GA;;;") + user.text + u')').toStdWString();
    PSECURITY_DESCRIPTOR security = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1, &security,
                                                              nullptr)) {
        *error = words(GetLastError());
        return nullptr;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
    const std::wstring pipe = pipeName(name, user);
    // The first instance or none: a name somebody else made first is theirs, never shared.
    HANDLE made = CreateNamedPipeW(
        pipe.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64, 0,
        &attributes);
    const DWORD madeError = GetLastError();
    LocalFree(security);
    if (made == INVALID_HANDLE_VALUE) {
        *error = madeError == ERROR_ACCESS_DENIED || madeError == ERROR_PIPE_BUSY
                     ? QStringLiteral("another program holds the pipe's name")
                     : words(madeError);
        return nullptr;
    }
    // The first instance has no other beside it. The flag above already says so on Windows;
    // checked all the same, since not every system honours it (Wine makes a second instance).
    DWORD instances = 0;
    if (!GetNamedPipeHandleStateW(made, nullptr, &instances, nullptr, nullptr, nullptr, 0) ||
        instances != 1) {
        CloseHandle(made);
        *error = QStringLiteral("another program holds the pipe's name");
        return nullptr;
    }
    return std::make_unique<PipeHandOverListener>(made, std::move(onShow));
}

bool knockForHandOver(const QString& name, const QString&, int patienceMs, QString* error) {
    const User user = currentUser();
    if (!user.sid || user.text.isEmpty()) {
        *error = QStringLiteral("this process's user is not known");
        return false;
    }
    const std::wstring pipe = pipeName(name, user);
    const QDeadlineTimer deadline(patienceMs);
    HANDLE opened = INVALID_HANDLE_VALUE;
    do {
        opened = CreateFileW(pipe.c_str(), GENERIC_WRITE | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                             SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (opened != INVALID_HANDLE_VALUE)
            break;
        const DWORD failed = GetLastError();
        *error = words(failed);
        if (failed == ERROR_PIPE_BUSY)
            WaitNamedPipeW(pipe.c_str(), 250);
        else
            Sleep(250);
    } while (!deadline.hasExpired());
    if (opened == INVALID_HANDLE_VALUE)
        return false;
    const win32::UniqueHandle connection(opened);
    // "show" goes only to a pipe the user's own launcher made.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    const DWORD read = GetSecurityInfo(opened, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                       nullptr, nullptr, &security);
    const bool ours = read == ERROR_SUCCESS && owner && EqualSid(owner, user.sid);
    if (security)
        LocalFree(security);
    if (!ours) {
        *error = read == ERROR_SUCCESS ? QStringLiteral("the pipe is not this user's") : words(read);
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(opened, kShow, kShowSize, &written, nullptr) || written != kShowSize) {
        *error = words(GetLastError());
        return false;
    }
    return true;
}

void allowOtherProcessToComeToFront() {
    win32::allowAnyForegroundWindow();
}

} // namespace platform
