#include "platform/held_setup.h"

#include "core/base/launcher_exception.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

class DescriptorHeldSetup : public HeldSetup {
public:
    explicit DescriptorHeldSetup(int descriptor) : _descriptor(descriptor) {}
    ~DescriptorHeldSetup() override { ::close(_descriptor); }

    QString sha256() override {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        std::vector<char> buffer(1 << 20);
        off_t offset = 0;
        for (;;) {
            const ssize_t read = ::pread(_descriptor, buffer.data(), buffer.size(), offset);
            if (read < 0) {
                if (errno == EINTR)
                    continue;
                throw core::LauncherException(QString::fromLocal8Bit(std::strerror(errno)));
            }
            if (read == 0)
                break;
            hash.addData(QByteArrayView(buffer.data(), static_cast<qsizetype>(read)));
            offset += read;
        }
        return QString::fromLatin1(hash.result().toHex());
    }
    quintptr handle() const override { return static_cast<quintptr>(_descriptor); }

private:
    int _descriptor;
};

} // namespace

std::unique_ptr<HeldSetup> holdSetup(const QString& path, QString* error, bool* busy) {
    // Linux has no sharing rule: nobody's open excludes this one.
    if (busy)
        *busy = false;
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        *error = errno == ENOENT ? QStringLiteral("The system cannot find the file specified.")
                                 : QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = QStringLiteral("not a plain file");
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<DescriptorHeldSetup>(descriptor);
}

} // namespace platform
