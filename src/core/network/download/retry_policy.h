#pragma once

#include <QByteArray>
#include <QDateTime>

#include <chrono>
#include <optional>

namespace download {

// Which failures are worth another try, and how long to wait before it.
struct RetryPolicy {
    // Retries after the first try; the waits before them double from `backoffBase`
    // (1, 2, 4, 8, 16 s by default), each spread by up to a quarter either way so that many
    // launchers cut off together do not come back together.
    int retries = 5;
    std::chrono::milliseconds backoffBase{1000};
    // A server's Retry-After is waited for when it asks no longer than this; a longer one ends
    // the tries at once (the next click resumes).
    std::chrono::seconds maxRetryAfter{60};

    // 408, 429, 500, 502, 503, 504: the server may answer differently in a moment.
    static bool isTransientStatus(int status);

    // The wait before retry number `retry` (1-based), or nothing when the tries are used up or
    // the server asks for more than maxRetryAfter. `jitter` in [0, 1) spreads the wait.
    std::optional<std::chrono::milliseconds>
    waitBefore(int retry, std::optional<std::chrono::seconds> retryAfter, double jitter) const;

    // Retry-After as seconds or as an HTTP date (relative to `now`); nothing when absent or
    // unreadable.
    static std::optional<std::chrono::seconds> parseRetryAfter(const QByteArray& value, const QDateTime& now);
};

// An HTTP date as servers write it (IMF-fixdate, "Wed, 21 Oct 2015 07:28:00 GMT"), in UTC;
// nothing when the text is not one.
std::optional<QDateTime> parseHttpDate(const QByteArray& text);

} // namespace download
