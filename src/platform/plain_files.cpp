/*
 * Reads and writes small files through descriptors from openPlainFileToRead and
 * openPlainFileToWrite, each wrapped in a QFile that closes it when it goes. Failures come back as
 * text, not as exceptions. writeWholeFile builds on openPlainFileAsQFile: it fills a temporary
 * file beside the target, closes it, then renames it over the target.
 */
#include "platform/plain_files.h"

#include "platform/file_identity.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

namespace platform {

std::unique_ptr<QFile> openPlainFileAsQFile(const QString& path, bool startOver, Sharing sharing,
                                            QString* error) {
    const WritableFile opened = openPlainFileToWrite(path, startOver, sharing);
    if (opened.descriptor < 0) {
        *error = opened.error;
        return nullptr;
    }
    // The path only names the QFile; the open below goes by the descriptor, so the name is not
    // resolved a second time.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(opened.descriptor, QIODevice::WriteOnly | QIODevice::Append,
                    QFileDevice::AutoCloseHandle)) {
        *error = file->errorString();
        // The QFile did not take the descriptor over, so it would leak without this.
        closeDescriptor(opened.descriptor);
        return nullptr;
    }
    return file;
}

PlainFileRead readPlainFile(const QString& path, qint64 maxBytes) {
    const ReadableFile opened = openPlainFileToRead(path);
    if (opened.descriptor < 0)
        return PlainFileRead{opened.missing, {}, opened.error};
    QFile file;
    if (!file.open(opened.descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        closeDescriptor(opened.descriptor);
        return PlainFileRead{false, {}, file.errorString()};
    }
    PlainFileRead read;
    // A longer file is cut without an error: 10 bytes read with `maxBytes` 4 give 4. An empty file
    // gives empty bytes with `missing` false.
    read.bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError)
        return PlainFileRead{false, {}, file.errorString()};
    return read;
}

QString writeWholeFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo under(path);
    // exists() and isFile() follow links, so isSymLink() is asked twice: first to catch a dangling
    // link, then a link to a plain file.
    if ((under.exists() || under.isSymLink()) && (!under.isFile() || under.isSymLink() || under.isJunction()))
        return path + QStringLiteral(" : not a plain file");
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString temporary = path + u'.';
    for (int i = 0; i < 6; ++i)
        temporary += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    QString why;
    {
        const std::unique_ptr<QFile> file = openPlainFileAsQFile(temporary, true, Sharing::othersRead, &why);
        if (!file)
            return temporary + QStringLiteral(" : ") + why;
        // write() may only fill the QFile's buffer; a full disk can show up as late as flush().
        if (file->write(bytes) != bytes.size() || !file->flush())
            why = file->errorString();
    }
    if (why.isEmpty()) {
        // One step that replaces the old file; a link under the name is replaced, not followed.
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(temporary.toStdU16String()),
                                std::filesystem::path(path.toStdU16String()), error);
        if (!error)
            return QString();
        why = QString::fromStdString(error.message());
    }
    QFile::remove(temporary);
    return path + QStringLiteral(" : ") + why;
}

} // namespace platform
