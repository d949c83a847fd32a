#include "features/install/domain/setup_verification.h"

#include "core/base/env.h"
#include "core/base/launcher_exception.h"
#include "core/base/log.h"
#include "platform/setup_signature.h"

#include <QDir>
#include <QFile>

namespace features::install {

namespace {

// The key is optional: absent means no publisher is pinned.
QString signerValue() {
    try {
        return core::Env::get(platform::setupSignerKey);
    } catch (const core::LauncherException&) {
        return {};
    }
}

} // namespace

QCoro::Task<bool> verifyBeforeRun(QString directory, QString fileName) {
    const QString path = QDir(directory).filePath(fileName);
    const platform::SignerPins pins = platform::parseSignerThumbprints(signerValue());
    if (pins.error.isEmpty() && pins.thumbprints.isEmpty())
        co_return true;

    platform::SignatureVerdict verdict{false, pins.error};
    if (pins.error.isEmpty()) {
        try {
            verdict = co_await platform::setupSignature().verify(path, pins.thumbprints);
        } catch (...) {
            verdict = {false, core::describeException(std::current_exception())};
        }
    }
    if (verdict.trusted) {
        core::logLine(QStringLiteral("setup program verified : ") + path);
        co_return true;
    }
    core::logLine(QStringLiteral("setup program refused : ") + path + QStringLiteral(" : ") + verdict.reason);
    // Gone, so that nothing (the update script, a later start by hand) can run it after all.
    QFile file(path);
    if (file.exists() && !file.remove())
        core::logLine(QStringLiteral("setup program not deleted : ") + path + QStringLiteral(" : ") +
                      file.errorString());
    co_return false;
}

} // namespace features::install
