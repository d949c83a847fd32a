/*
 * Sorts a finished exchange into success or failure from its status, transport error and abort
 * reason.
 */
#include "core/network/answer_decisions.h"

namespace network {

ServiceAnswerVerdict judgeServiceAnswer(const ServiceAnswerEnd& end) {
    const QString message =
        QStringLiteral("failed to request : ") + (end.status > 0 ? QString::number(end.status) : QStringLiteral("null"));
    const bool transportFailed = !end.abortReason.isEmpty() || end.transportError != 0;
    if (transportFailed || end.status < 200 || end.status > 299) {
        // Qt's content (201–299) and protocol (401–499) errors are its reading of a status the
        // message already gives.
        const int code = end.transportError;
        const bool statusError = (code > 200 && code < 300) || (code > 400 && code < 500);
        // An abort reason is reported even beside a status error. With error 203, status 404 and
        // no abort, the message "failed to request : 404" stands alone.
        if (transportFailed && !(statusError && end.abortReason.isEmpty()))
            return {false, message, end.abortReason.isEmpty() ? end.transportWords : end.abortReason};
        return {false, message, {}};
    }
    // Reached only with a 2xx status and no transport error; the final true sends the body to the
    // log.
    if (end.chunked && end.emptyBody)
        return {false, message, QStringLiteral("the chunked answer did not end cleanly"), true};
    return {true, {}, {}};
}

} // namespace network
