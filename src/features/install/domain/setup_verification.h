#pragma once

#include <QCoroTask>
#include <QString>

namespace features::install {

// The dialog that tells the user a downloaded setup program was refused.
inline const QString verifyErrorTitleKey = QStringLiteral("STR_VERIFY_ERROR_POPUP_TITLE");
inline const QString verifyErrorDescKey = QStringLiteral("STR_VERIFY_ERROR_POPUP_DESC");

// Whether the downloaded setup program `directory`/`fileName` may run. Without publishers
// pinned in SETUP_SIGNER_SHA256 (absent or blank) the download's checksum is what protected
// it: true. Otherwise it must carry a valid signature by one of them. Anything else (no
// signature, a changed file, another signer, a check that could not be made, a value of the
// key that does not parse) is refused: the file is deleted, the reason logged, false given.
// Never throws. The caller clears its own flags and tells the user (verifyErrorTitleKey /
// verifyErrorDescKey).
QCoro::Task<bool> verifyBeforeRun(QString directory, QString fileName);

} // namespace features::install
