#pragma once

#include "core/network/download/download_failure.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace download {

// How one try ended, as the download knows it once the transport has returned.
struct TransferEnd {
    bool cleanEnd = false;   // the transport ended without an error of its own
    int status = 0;          // the final answer's status; 0: none came
    QString transportError;  // the transport's words when it did not end cleanly
    bool transientTransport = false;
    QByteArray retryAfter;   // the final answer's Retry-After
    qint64 held = 0;         // bytes of the file held after the try
    qint64 statedLength = -1; // the whole file's length as the answer stated it; -1: not stated
};

enum class TransferOutcome {
    whole, // every byte is here: the checksum decides next
    retry, // may pass: try again after the policy's wait
    fail,  // no retry mends it
};

struct TransferVerdict {
    TransferOutcome outcome = TransferOutcome::fail;
    QString reason; // "failed to request : …"; empty when whole
    DownloadFailureKind kind = DownloadFailureKind::network;
    // Failing: what is held can never become the file (an error page's address, an empty answer).
    // Otherwise a failed download keeps a partial file that can be continued.
    bool discard = false;
    // Retrying: the wait the server asked for, when it asked.
    std::optional<std::chrono::seconds> retryAfter;

    bool operator==(const TransferVerdict&) const = default;
};

// What a finished try means. `now` reads a Retry-After given as a date.
TransferVerdict judgeTransferEnd(const TransferEnd& end, const QDateTime& now);

// Whether a libcurl failure (its code and its words) may pass if tried again: a refused, reset,
// cut or stalled connection, a TLS handshake broken off; never a certificate that is not trusted,
// not issued for the host, revoked or whose revocation cannot be checked: retrying does not
// change a certificate, it only makes the player wait for the same answer.
bool isTransientTransport(int curlCode, const QString& words);

} // namespace download
