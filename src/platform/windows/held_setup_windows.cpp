/*
 * Works on a setup file through an open handle from download to start, so that reading, hashing
 * and renaming reach the same file whatever happens to its name. openDownloadFile gives an object
 * that writes, resizes and renames through one handle; its holdForStart turns that into a
 * HeldSetup, while holdSetup makes one straight from a path. The download methods answer a Win32
 * error with false, -1 or null, whereas sha256 throws a LauncherException.
 */
#include "platform/held_setup.h"

#include "core/base/launcher_exception.h"
#include "platform/windows/win32_services.h"

#include <QCryptographicHash>
#include <QDir>

#include <utility>
#include <vector>

#include <windows.h>

namespace platform {

namespace {

class HandleHeldSetup : public HeldSetup {
public:
    explicit HandleHeldSetup(win32::UniqueHandle handle) : _handle(std::move(handle)) {}

    // Reads through the held handle at explicit offsets, up to 1 MiB at a time, until a read
    // returns 0 bytes. With full reads, a file of 2.5 MiB is read at offsets 0, 1 MiB and 2 MiB,
    // then once more at 2.5 MiB to find the end. The result is 64 lowercase hex digits.
    QString sha256() override {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        std::vector<char> buffer(1 << 20);
        try {
            unsigned long long offset = 0;
            for (size_t read; (read = win32::readAt(_handle.get(), offset, buffer.data(), buffer.size())) > 0;) {
                hash.addData(QByteArrayView(buffer.data(), static_cast<qsizetype>(read)));
                offset += read;
            }
        } catch (const win32::Win32Error& error) {
            throw core::LauncherException(QString::fromUtf8(error.what()));
        }
        return QString::fromLatin1(hash.result().toHex());
    }
    // Lends the handle without giving it up: the value is good only while this object lives, and
    // the caller must not close it.
    quintptr handle() const override { return reinterpret_cast<quintptr>(_handle.get()); }

private:
    win32::UniqueHandle _handle;
};

std::wstring wide(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

class HandleDownloadFile : public DownloadFile {
public:
    HandleDownloadFile(win32::UniqueHandle handle, FileIdentity identity)
        : _handle(std::move(handle)), _identity(identity) {}

    bool writeAt(qint64 offset, const char* data, qint64 size) override {
        return attempt([&]() {
            win32::writeAt(_handle.get(), static_cast<unsigned long long>(offset), data,
                           static_cast<size_t>(size));
        });
    }

    // One read may return less than asked, so the loop goes on until `size` bytes are in or the
    // file ends. Asking for 100 bytes at offset 950 of a 1000-byte file returns 50. A Win32 error
    // gives -1 even if earlier rounds read something.
    qint64 readAt(qint64 offset, char* data, qint64 size) override {
        qint64 total = 0;
        try {
            while (total < size) {
                const size_t got =
                    win32::readAt(_handle.get(), static_cast<unsigned long long>(offset + total),
                                  data + total, static_cast<size_t>(size - total));
                if (got == 0)
                    break;
                total += static_cast<qint64>(got);
            }
        } catch (const win32::Win32Error&) {
            return -1;
        }
        return total;
    }

    qint64 size() override {
        LARGE_INTEGER size{};
        if (GetFileSizeEx(_handle.get(), &size))
            return size.QuadPart;
        _error = QString::fromStdString(win32::systemMessage(GetLastError()));
        return -1;
    }

    // Moves the end of the file through the handle, so it can both cut and extend the file.
    bool resize(qint64 size) override {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = size;
        if (SetFileInformationByHandle(_handle.get(), FileEndOfFileInfo, &end, sizeof end))
            return true;
        _error = QString::fromStdString(win32::systemMessage(GetLastError()));
        return false;
    }

    FileIdentity identity() const override { return _identity; }

    // Nobody else can rename or replace the file while this handle is open: the rename through
    // it moves the bytes written, whatever the names around it.
    bool rename(const QString&, const QString& to) override {
        return attempt([&]() { win32::renameHeld(_handle.get(), wide(to)); });
    }

    // Gives the handle away, so this must be the last call that touches the file through this
    // object. Null means the reopening failed, with the reason in _error.
    std::unique_ptr<HeldSetup> holdForStart() override {
        win32::UniqueHandle held;
        if (!attempt([&]() { held = win32::reopenForStart(std::move(_handle)); }))
            return nullptr;
        return std::make_unique<HandleHeldSetup>(std::move(held));
    }

private:
    // Runs one step and turns a Win32Error into false, keeping its text in _error. Any other
    // exception passes through to the caller.
    template <typename Step>
    bool attempt(Step step) {
        try {
            step();
            return true;
        } catch (const win32::Win32Error& error) {
            _error = QString::fromUtf8(error.what());
            return false;
        }
    }

    win32::UniqueHandle _handle;
    FileIdentity _identity;
};

} // namespace

std::unique_ptr<DownloadFile> openDownloadFile(const QString& path, QString* error) {
    unsigned long code = 0;
    const std::wstring name = wide(path);
    win32::UniqueHandle handle = win32::openForDownload(name, &code);
    if (!handle) {
        *error = code == ERROR_BAD_FILE_TYPE ? QStringLiteral("not a plain file (a folder or a link)")
                                             : QString::fromStdString(win32::systemMessage(code, name));
        return nullptr;
    }
    // The identity is read from the open handle rather than the path, so it belongs to the very
    // file that will be written. Without one the handle is closed again on return.
    const std::optional<win32::FileId> id = win32::fileIdOf(handle.get());
    if (!id) {
        *error = QStringLiteral("the system cannot say which file this is");
        return nullptr;
    }
    return std::make_unique<HandleDownloadFile>(std::move(handle), FileIdentity{id->volume, id->index});
}

std::unique_ptr<HeldSetup> holdSetup(const QString& path, QString* error, bool* busy) {
    unsigned long code = 0;
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    win32::UniqueHandle handle = win32::openForStart(file, &code);
    // `busy` may be null, but `error` must be valid when the open fails. A file that another
    // process has open in a conflicting way gives ERROR_SHARING_VIOLATION and sets busy to true; a
    // missing file leaves it false, and so does success.
    if (busy)
        *busy = !handle && (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION);
    if (!handle) {
        *error = QString::fromStdString(win32::systemMessage(code, file));
        return nullptr;
    }
    return std::make_unique<HandleHeldSetup>(std::move(handle));
}

} // namespace platform
