/*
 * Keeps hold of a setup file from its download to its start, following it by descriptor and by
 * device and inode, since a name can come to lead elsewhere. openDownloadFile gives a writer that
 * works at explicit offsets; its rename() checks that the file under the name is the one written,
 * and holdForStart() ends the writer and gives a read-only hold. holdSetup gives the same kind of
 * hold on a file already on disk. A hold can be hashed, and its descriptor passed on for the
 * start.
 */
#include "platform/held_setup.h"

#include "core/base/launcher_exception.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Owns the descriptor. The open file stays reachable through it even if its name is removed or
// given to another file.
class DescriptorHeldSetup : public HeldSetup {
public:
    explicit DescriptorHeldSetup(int descriptor) : _descriptor(descriptor) {}
    ~DescriptorHeldSetup() override { ::close(_descriptor); }

    // Reads from offset 0 in blocks of 1 MiB with pread, which leaves the descriptor's own
    // position alone, so it can be called again and a program given the descriptor still reads
    // from where it stood.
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
    // The object still owns the descriptor: the number is good only while the object lives.
    quintptr handle() const override { return static_cast<quintptr>(_descriptor); }

private:
    int _descriptor;
};

QString systemWords(int error) {
    if (error == ELOOP)
        return QStringLiteral("a link, not a plain file");
    if (error == ENXIO || error == EISDIR)
        return QStringLiteral("not a plain file");
    return QString::fromLocal8Bit(std::strerror(error));
}

// The writing side. `_descriptor` turns -1 once holdForStart() has run, so that is the last step,
// after the writes and the rename. `_identity` is fixed at the open and is what later looks at a
// name are compared with.
class DescriptorDownloadFile : public DownloadFile {
public:
    DescriptorDownloadFile(int descriptor, FileIdentity identity)
        : _descriptor(descriptor), _identity(identity) {}
    ~DescriptorDownloadFile() override {
        if (_descriptor >= 0)
            ::close(_descriptor);
    }

    // pwrite may take only part of the bytes, so the loop moves on by what was taken: if 4 of 10
    // bytes at offset 100 are written, the next call writes 6 at 104. On failure, earlier parts
    // stay in the file.
    bool writeAt(qint64 offset, const char* data, qint64 size) override {
        while (size > 0) {
            const ssize_t written = ::pwrite(_descriptor, data, static_cast<size_t>(size), offset);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                // A write that takes nothing sets no errno, so it is reported as a full disk;
                // going round again could loop forever.
                _error = systemWords(written < 0 ? errno : ENOSPC);
                return false;
            }
            data += written;
            size -= written;
            offset += written;
        }
        return true;
    }

    // Fewer bytes than asked for means the end of the file: 100 bytes asked at offset 950 of a
    // 1000-byte file give 50. A failure gives -1 even after some bytes were read.
    qint64 readAt(qint64 offset, char* data, qint64 size) override {
        qint64 total = 0;
        while (total < size) {
            const ssize_t read =
                ::pread(_descriptor, data + total, static_cast<size_t>(size - total), offset + total);
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0)
                return -1;
            if (read == 0)
                break;
            total += read;
        }
        return total;
    }

    qint64 size() override {
        struct stat status {};
        if (::fstat(_descriptor, &status) != 0) {
            _error = systemWords(errno);
            return -1;
        }
        return status.st_size;
    }

    // Growing the file fills the new part with zeros; shrinking it drops what lies past `size`.
    bool resize(qint64 size) override {
        if (::ftruncate(_descriptor, size) == 0)
            return true;
        _error = systemWords(errno);
        return false;
    }

    FileIdentity identity() const override { return _identity; }

    bool rename(const QString& from, const QString& to) override {
        const QString taken = QStringLiteral("another file took the place of the one written");
        // identityAt() gives nullopt for a missing name, a link or a folder, and nullopt equals no
        // identity, so those are refused here too.
        if (identityAt(from) != _identity) {
            _error = taken;
            return false;
        }
        const QByteArray source = QFile::encodeName(from);
        const QByteArray target = QFile::encodeName(to);
        if (::rename(source.constData(), target.constData()) != 0) {
            _error = systemWords(errno);
            return false;
        }
        if (identityAt(to) != _identity) {
            // Whatever took the name between the look and the rename goes back where it was
            // found, or away: nothing unchecked stays under the final name.
            if (::rename(target.constData(), source.constData()) != 0)
                ::unlink(target.constData());
            _error = taken;
            return false;
        }
        // Set only once the file is proven to be under the new name; holdForStart() falls back on
        // it.
        _path = to;
        return true;
    }

    std::unique_ptr<HeldSetup> holdForStart() override {
        // A second open of the same file, read-only, through the descriptor itself: never by a
        // name someone else could have changed. Without /proc (a bare container) the name it was
        // renamed to is opened and must be this very file.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(_descriptor);
        // Must come before the writer is closed, since the /proc entry exists only while that
        // descriptor is open.
        int reader = ::open(self.constData(), O_RDONLY | O_CLOEXEC);
        if (reader < 0 && !_path.isEmpty())
            reader =
                ::open(QFile::encodeName(_path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat status {};
        if (reader >= 0 && (::fstat(reader, &status) != 0 ||
                            FileIdentity{quint64(status.st_dev), quint64(status.st_ino)} != _identity)) {
            ::close(reader);
            reader = -1;
            // Set after close(), which may change errno; the message below is made from it.
            errno = ESTALE;
        }
        // Put into words before the writer is closed, because that close may overwrite errno.
        if (reader < 0)
            _error = systemWords(errno);
        // The writer goes either way: the system starts no program a writer holds (ETXTBSY).
        ::close(std::exchange(_descriptor, -1));
        if (reader < 0)
            return nullptr;
        return std::make_unique<DescriptorHeldSetup>(reader);
    }

private:
    // Judges the name itself without following a link, so a link to the right file does not pass
    // for the file.
    static std::optional<FileIdentity> identityAt(const QString& path) {
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
            return std::nullopt;
        return FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
    }

    int _descriptor;
    FileIdentity _identity;
    QString _path; // where the file is since its rename
};

} // namespace

// There is no O_TRUNC, so bytes from an earlier download stay and can be continued; resize() is
// the way to drop them. The mode 0600 applies only when the file is created here.
std::unique_ptr<DownloadFile> openDownloadFile(const QString& path, QString* error) {
    // Non-blocking: a FIFO planted under the name fails at once instead of holding the thread.
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        *error = systemWords(errno);
        return nullptr;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(descriptor);
        *error = QStringLiteral("not a plain file of this user");
        return nullptr;
    }
    // The identity comes from the open descriptor, not from a second look at the name, so it
    // belongs to the very file being written.
    return std::make_unique<DescriptorDownloadFile>(
        descriptor, FileIdentity{quint64(status.st_dev), quint64(status.st_ino)});
}

// `busy` may be null, but `error` is written without a check on failure. The file must already
// exist: nothing is created here.
std::unique_ptr<HeldSetup> holdSetup(const QString& path, QString* error, bool* busy) {
    // Linux has no sharing rule: nobody's open excludes this one.
    if (busy)
        *busy = false;
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A missing file gets a fixed sentence in Windows' wording, the same in every locale; other
    // failures use the system's text.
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
