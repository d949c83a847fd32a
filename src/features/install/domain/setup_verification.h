#pragma once

#include "core/network/download/download_job.h"
#include "platform/held_setup.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

namespace features::install {

// The dialog that tells the user a downloaded setup program was refused.
inline const QString verifyErrorTitleKey = QStringLiteral("STR_VERIFY_ERROR_POPUP_TITLE");
inline const QString verifyErrorDescKey = QStringLiteral("STR_VERIFY_ERROR_POPUP_DESC");

// What checkAndHold found.
struct SetupCheck {
    // Checked and held: nobody can change the file until this goes (Windows). Keep it until the
    // program has been started, or for as long as a process it was handed to must keep it.
    std::shared_ptr<platform::HeldSetup> held;
    // Not held: refused by a check (the caller tells the user with verifyErrorTitleKey /
    // verifyErrorDescKey; the file is deleted), or, when false, it could not be opened at all
    // (missing, or held by a writer) and is left where it is.
    bool refused = false;
    QString reason;
    // Not held because another program still had it open after every attempt: the file is
    // whole and checked by its download, and is kept for the next click.
    bool busy = false;
};

// How often, and how far apart, a setup program another program has open is tried: about ten
// seconds, as a start is retried.
inline constexpr int busyAttempts = 20;
inline constexpr std::chrono::milliseconds busyPause{500};

// Opens the downloaded setup program `directory`/`fileName` for its start and checks what was
// opened, through that very handle: its SHA-256 against `expectedSha256` (the digest the
// service offered, empty when it named none: then only the download's own check covered it), and,
// with publishers pinned in SETUP_SIGNER_SHA256, its signature by one of them. A key value that
// does not parse refuses everything. Never throws; every refusal and failure is logged with
// its reason.
QCoro::Task<SetupCheck> checkAndHold(QString directory, QString fileName, QString expectedSha256);

// The same for a setup program as its download finished it: held since its first byte, with
// the SHA-256 of the bytes as they were written. Nothing is opened or read again: the digest is
// compared, and a pinned publisher is checked through the held file.
QCoro::Task<SetupCheck> checkDownloaded(download::DownloadedFile file, QString expectedSha256);

} // namespace features::install
