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
    quintptr handle() const override { return reinterpret_cast<quintptr>(_handle.get()); }

private:
    win32::UniqueHandle _handle;
};

} // namespace

std::unique_ptr<HeldSetup> holdSetup(const QString& path, QString* error, bool* busy) {
    unsigned long code = 0;
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    win32::UniqueHandle handle = win32::openForStart(file, &code);
    if (busy)
        *busy = !handle && (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION);
    if (!handle) {
        *error = QString::fromStdString(win32::systemMessage(code, file));
        return nullptr;
    }
    return std::make_unique<HandleHeldSetup>(std::move(handle));
}

} // namespace platform
