#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>

// Who signed a downloaded setup program, asked of the system before the program may run.
// Feature code reaches the current implementation through setupSignature(); tests put a fake
// in place with platform::ScopedService<platform::SetupSignature>.
namespace platform {

// The .env key listing the certificates allowed to sign setup programs.
inline const QString setupSignerKey = QStringLiteral("SETUP_SIGNER_SHA256");

struct SignerPins {
    // SHA-256 thumbprints of the certificates' DER encoding, 32 bytes each.
    QList<QByteArray> thumbprints;
    // Why the value is unusable, naming the key; empty when it is fine.
    QString error;
    bool operator==(const SignerPins&) const = default;
};

// The value of SETUP_SIGNER_SHA256: thumbprints as hex, separated by commas. Blanks, colons
// (as `openssl x509 -fingerprint` prints them) and the invisible direction marks that copying
// out of Windows' dialogs brings along are ignored, and so is case. A blank value pins
// nothing. Any entry that is not 64 hex digits, an empty one included, makes the whole value
// an error: a mistyped pin must never quietly leave the others, or none, in force.
SignerPins parseSignerThumbprints(const QString& value);

struct SignatureVerdict {
    bool trusted = false;
    // Why the program may not run; empty when trusted.
    QString reason;
    bool operator==(const SignatureVerdict&) const = default;
};

class SetupSignature {
public:
    virtual ~SetupSignature() = default;
    // Whether the program at `path` may run: it carries a valid signature, as the system's
    // own policy checks it, by a certificate whose thumbprint is in `pins`. With no pins it is
    // accepted unchecked. Never throws: a check that cannot be made is a refusal with its
    // reason. What blocks runs on a worker thread; the caller's thread keeps running. `held`,
    // when not 0, is HeldSetup::handle() of that file: the check reads through it (Windows).
    virtual QCoro::Task<SignatureVerdict> verify(QString path, QList<QByteArray> pins, quintptr held = 0) = 0;
};

SetupSignature& setupSignature();
// The system's own implementation, created on first use and kept for the whole run.
SetupSignature& systemSetupSignature();

// Runs `check` on a thread of its own (core::offThread) and resumes the caller on its own thread
// with the answer. An exception out of `check` becomes a refusal carrying its message.
QCoro::Task<SignatureVerdict> checkOnWorker(std::function<SignatureVerdict()> check);

} // namespace platform
