#pragma once

#include "platform/file_identity.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QFile;

// The launcher's own small files in the per-user cache folder (kept notices, the system
// information, a download's record), read and written as files and nothing else: a link planted
// under the name is never followed, a FIFO never waited on, a folder never emptied.
namespace platform {

struct PlainFileRead {
    bool missing = false; // nothing under the name: not an error
    QByteArray bytes;     // at most the bytes asked for
    QString error;        // why it could not be read; empty when it was, or is missing
};

// `path` opened to write as openPlainFileToWrite opens it (never through a link, never a FIFO),
// as a QFile that owns the descriptor; null with why in `error`.
std::unique_ptr<QFile> openPlainFileAsQFile(const QString& path, bool startOver, Sharing sharing,
                                            QString* error);

// Reads at most `maxBytes` of `path`.
PlainFileRead readPlainFile(const QString& path, qint64 maxBytes);

// Puts `bytes` under `path` whole: written to "<path>.XXXXXX" beside it (six letters) and
// renamed over the old one, so that a reader never finds half of it. What stands under the name
// if not a plain file (a link, a folder, a FIFO) is refused, neither replaced nor followed. Gives
// why it failed, or empty text.
QString writeWholeFile(const QString& path, const QByteArray& bytes);

} // namespace platform
