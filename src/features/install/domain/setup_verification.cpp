#include "features/install/domain/setup_verification.h"

#include "core/base/env.h"
#include "core/base/launcher_exception.h"
#include "core/base/log.h"
#include "platform/setup_signature.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>

#include <functional>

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

SetupCheck refuse(const QString& path, std::shared_ptr<platform::HeldSetup>& held, const QString& reason) {
    core::logLine(QStringLiteral("setup program refused : ") + path + QStringLiteral(" : ") + reason);
    // Let go first (Windows refuses to delete an open file), then gone, so that nothing (the
    // update script, a later start by hand) can run it after all.
    held.reset();
    QFile file(path);
    if (file.exists() && !file.remove())
        core::logLine(QStringLiteral("setup program not deleted : ") + path + QStringLiteral(" : ") +
                      file.errorString());
    return SetupCheck{nullptr, true, reason};
}

// The publisher's check of a held setup program whose bytes are known to be the offered ones
// (`offered`) or were checked by nothing but their download.
QCoro::Task<SetupCheck> checkPublisher(QString path, std::shared_ptr<platform::HeldSetup> held,
                                       bool offered) {
    const platform::SignerPins pins = platform::parseSignerThumbprints(signerValue());
    if (!pins.error.isEmpty())
        co_return refuse(path, held, pins.error);
    if (!pins.thumbprints.isEmpty()) {
        platform::SignatureVerdict verdict;
        const quintptr handle = held->handle();
        try {
            verdict = co_await platform::setupSignature().verify(path, pins.thumbprints, handle);
        } catch (...) {
            verdict = {false, core::describeException(std::current_exception())};
        }
        if (!verdict.trusted)
            co_return refuse(path, held, verdict.reason);
        core::logLine(QStringLiteral("setup program verified : ") + path);
    }
    if (offered)
        core::logLine(QStringLiteral("setup program held, SHA-256 as offered : ") + path);
    co_return SetupCheck{std::move(held), false, QString()};
}

} // namespace

QCoro::Task<SetupCheck> checkAndHold(QString directory, QString fileName, QString expectedSha256) {
    const QString path = QDir(directory).filePath(fileName);
    QString problem;
    bool busy = false;
    std::shared_ptr<platform::HeldSetup> held;
    // A fresh program is what virus scanners open first, for a moment, in a way that excludes
    // the hold: it is tried again, as a start is, before anyone hears of it.
    for (int attempt = 1;; ++attempt) {
        held = platform::setupHolder().hold(path, &problem, &busy);
        if (held || !busy || attempt == busyAttempts)
            break;
        if (attempt == 1)
            core::logLine(QStringLiteral("setup program in use by another program, trying again : ") + path +
                          QStringLiteral(" : ") + problem);
        co_await QCoro::sleepFor(busyPause);
    }
    if (!held) {
        core::logLine(QStringLiteral("setup program cannot be opened : ") + path + QStringLiteral(" : ") + problem);
        co_return SetupCheck{nullptr, false,
                             QStringLiteral("the setup program cannot be opened : ") + problem, busy};
    }

    const QString expected = expectedSha256.trimmed().toLower();
    if (!expected.isEmpty()) {
        // Read off the window's thread: a setup program is tens of megabytes.
        // Named before the wait: GCC 12 mishandles a lambda built inside a co_await.
        std::function<platform::SignatureVerdict()> compare = [held, expected]() {
            const QString digest = held->sha256();
            if (digest == expected)
                return platform::SignatureVerdict{true, QString()};
            return platform::SignatureVerdict{
                false, QStringLiteral("its SHA-256 is %1, not the offered %2: it changed after its download")
                           .arg(digest, expected)};
        };
        const platform::SignatureVerdict same = co_await platform::checkOnWorker(std::move(compare));
        if (!same.trusted)
            co_return refuse(path, held, same.reason);
    }
    const bool offered = !expected.isEmpty();
    co_return co_await checkPublisher(path, std::move(held), offered);
}

QCoro::Task<SetupCheck> checkDownloaded(download::DownloadedFile file, QString expectedSha256) {
    const QString expected = expectedSha256.trimmed().toLower();
    std::shared_ptr<platform::HeldSetup> held = std::move(file.held);
    if (!held)
        co_return SetupCheck{nullptr, false, QStringLiteral("the setup program is not held")};
    if (!expected.isEmpty() && file.sha256 != expected)
        co_return refuse(file.path, held,
                         QStringLiteral("its SHA-256 is %1, not the offered %2").arg(file.sha256, expected));
    co_return co_await checkPublisher(file.path, std::move(held), !expected.isEmpty());
}

} // namespace features::install
