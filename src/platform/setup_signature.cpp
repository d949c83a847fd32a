/*
 * Turns the configured signer list into binary thumbprints, picks the signature checker in force
 * and runs a blocking check off the calling thread. Parsing is all or nothing: the result holds
 * pins or an error, and neither for a blank value. A check that throws still yields a verdict, a
 * refusal.
 */
#include "platform/setup_signature.h"

#include "core/base/off_thread.h"
#include "platform/platform_services.h"

#include <algorithm>

#include <exception>
#include <memory>

namespace platform {

namespace {

bool isIgnorable(QChar c) {
    // U+200E/U+200F come along when text is copied out of Windows' dialogs.
    return c.isSpace() || c == u':' || c == QChar(0x200E) || c == QChar(0x200F) || c == QChar(0xFEFF);
}

bool isHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

SignerPins parseSignerThumbprints(const QString& value) {
    SignerPins pins;
    // Also true for an empty string, which therefore gives neither pins nor an error.
    if (std::all_of(value.begin(), value.end(), isIgnorable))
        return pins;
    const QStringList entries = value.split(u',');
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QString digits;
        for (const QChar c : entries[i]) {
            if (!isIgnorable(c))
                digits += c;
        }
        // Separators are gone by now: 32 pairs joined by 31 colons, 95 characters, leave 64
        // digits, so 32 bytes. A trailing comma makes a last entry of 0 digits, which is refused.
        const bool valid = digits.size() == 64 && std::all_of(digits.begin(), digits.end(), isHex);
        if (!valid) {
            pins.thumbprints.clear();
            pins.error = setupSignerKey + QStringLiteral(" : entry ") + QString::number(i + 1) +
                         QStringLiteral(" ('") + entries[i].trimmed() +
                         QStringLiteral("') is not a SHA-256 thumbprint of 64 hex digits");
            return pins;
        }
        pins.thumbprints << QByteArray::fromHex(digits.toLatin1());
    }
    return pins;
}

SetupSignature& setupSignature() {
    SetupSignature* fake = detail::installed<SetupSignature>();
    return fake ? *fake : systemSetupSignature();
}

QCoro::Task<SignatureVerdict> checkOnWorker(std::function<SignatureVerdict()> check) {
    // The lambda owns the check, as the worker may still need it after this function has returned.
    return core::offThread([check = std::move(check)]() {
        try {
            return check();
        } catch (const std::exception& error) {
            return SignatureVerdict{false, QString::fromUtf8(error.what())};
        } catch (...) {
            return SignatureVerdict{false, QStringLiteral("the signature check failed")};
        }
    });
}

} // namespace platform
