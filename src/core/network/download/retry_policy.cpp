/*
 * Sorts HTTP statuses into those worth another try and the rest, and computes the wait before a
 * retry. parseRetryAfter turns the server's header into seconds, using parseHttpDate for the date
 * form, and waitBefore weighs that against its own doubling backoff. Nothing here sleeps or reads
 * a clock: the current time and the jitter come from the caller.
 */
#include "core/network/download/retry_policy.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace download {

bool RetryPolicy::isTransientStatus(int status) {
    switch (status) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

std::optional<std::chrono::milliseconds>
RetryPolicy::waitBefore(int retry, std::optional<std::chrono::seconds> retryAfter, double jitter) const {
    if (retry < 1 || retry > retries)
        return std::nullopt;
    if (retryAfter && *retryAfter > maxRetryAfter)
        return std::nullopt;
    // With a 1000 ms base, retry 3 gives 1000 * 2^2 = 4000 ms; the exponent stops at 20 however
    // many retries are set.
    const double base = static_cast<double>(backoffBase.count()) * std::ldexp(1.0, std::min(retry - 1, 20));
    // A base of 4000 ms becomes 3000 at jitter 0 and 5000 at jitter 1.
    const double spread = base * (0.75 + 0.5 * std::clamp(jitter, 0.0, 1.0));
    std::chrono::milliseconds wait(static_cast<long long>(std::llround(spread)));
    // The server's word is a lower bound, not a replacement for the backoff.
    if (retryAfter)
        wait = std::max<std::chrono::milliseconds>(wait, *retryAfter);
    return wait;
}

std::optional<std::chrono::seconds> RetryPolicy::parseRetryAfter(const QByteArray& value,
                                                                 const QDateTime& now) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qlonglong seconds = text.toLongLong(&ok);
    if (ok)
        return seconds < 0 ? std::nullopt : std::optional(std::chrono::seconds(seconds));
    const std::optional<QDateTime> date = parseHttpDate(text);
    if (!date)
        return std::nullopt;
    // A date already past gives zero, so the backoff alone sets the wait.
    return std::chrono::seconds(std::max<qint64>(0, now.secsTo(*date)));
}

std::optional<QDateTime> parseHttpDate(const QByteArray& value) {
    const QByteArray text = value.trimmed();
    if (!text.endsWith(" GMT"))
        return std::nullopt;
    QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(text.chopped(4)),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!date.isValid())
        return std::nullopt;
    // Relabels the clock reading as UTC without shifting it: with " GMT" cut off, the text was
    // parsed as local time.
    date.setTimeSpec(Qt::UTC);
    return date;
}

} // namespace download
