#pragma once

#include <QString>

namespace download {

// Why a download ended without a file: the kind picks what the user is told, the message is
// what the log shows.
enum class DownloadFailureKind {
    network,  // no answer, a broken or stalled transfer, a status outside 200–299
    checksum, // the whole file arrived but is not the one offered
    diskFull, // the temporary folder's volume has no room for the rest
    file,     // the file could not be written, renamed or named (folder, permissions, settings)
    busy,     // another launcher is downloading or starting the same file
};

struct DownloadFailure {
    DownloadFailureKind kind = DownloadFailureKind::network;
    QString message;

    // Listeners that only want the words keep working.
    operator QString() const { return message; }

    // The environment keys of the dialog that tells the user.
    QString dialogTitleKey() const { return dialogKey() + QStringLiteral("_POPUP_TITLE"); }
    QString dialogDescKey() const { return dialogKey() + QStringLiteral("_POPUP_DESC"); }

private:
    QString dialogKey() const {
        switch (kind) {
        case DownloadFailureKind::diskFull:
            return QStringLiteral("STR_DISK_FULL");
        case DownloadFailureKind::busy:
            return QStringLiteral("STR_DOWNLOAD_BUSY");
        default:
            return QStringLiteral("STR_DOWNLOAD_ERROR");
        }
    }
};

} // namespace download
