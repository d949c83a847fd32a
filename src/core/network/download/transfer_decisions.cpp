#include "core/network/download/transfer_decisions.h"

#include "core/network/download/retry_policy.h"
#include "core/network/download/transfer_check.h"

#include <curl/curl.h>

namespace download {

TransferVerdict judgeTransferEnd(const TransferEnd& end, const QDateTime& now) {
    const QString statusText = end.status > 0 ? QString::number(end.status) : QStringLiteral("null");
    const QString failed = QStringLiteral("failed to request : ") + statusText;
    const bool success = end.status >= 200 && end.status <= 299;
    if (end.cleanEnd && success) {
        // No program is empty: an answer without a byte is a server's fault, never a whole setup
        // program to start.
        if (end.held == 0)
            return {TransferOutcome::fail, failed + QStringLiteral(" (an empty answer)"),
                    DownloadFailureKind::network, true};
        const QString shortBy = TransferCheck::checkLength(end.held, end.statedLength);
        if (shortBy.isEmpty())
            return {TransferOutcome::whole};
        return {TransferOutcome::retry, failed + QStringLiteral(" (ended early: ") + shortBy + u')'};
    }
    if (end.transportError.isEmpty()) {
        // A status outside 200–299: the error page was not kept.
        if (!RetryPolicy::isTransientStatus(end.status))
            return {TransferOutcome::fail, failed, DownloadFailureKind::network, true};
        return {TransferOutcome::retry, failed, DownloadFailureKind::network, false,
                RetryPolicy::parseRetryAfter(end.retryAfter, now)};
    }
    const QString reason = failed + QStringLiteral(" (") + end.transportError + u')';
    return {end.transientTransport ? TransferOutcome::retry : TransferOutcome::fail, reason};
}

bool isTransientTransport(int curlCode, const QString& words) {
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_SSL_CONNECT_ERROR:
        // Schannel reports a revoked certificate, or one whose revocation server cannot be
        // reached, as a failed handshake; its words name it.
        return !words.contains(QStringLiteral("revocation"), Qt::CaseInsensitive) &&
               !words.contains(QStringLiteral("CRYPT_E_"), Qt::CaseInsensitive) &&
               !words.contains(QStringLiteral("certificate"), Qt::CaseInsensitive);
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_HTTP2:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
    case CURLE_PROXY:
        return true;
    default:
        return false;
    }
}

} // namespace download
