#pragma once

#include <QString>

namespace network {

// How a service exchange ended, as the controller knows it once Qt's reply has finished.
struct ServiceAnswerEnd {
    QString abortReason;    // why the launcher ended the exchange itself; empty: it did not
    int transportError = 0; // QNetworkReply::NetworkError; 0: none
    QString transportWords; // Qt's words for it
    int status = 0;         // the HTTP status; 0: none came
    bool chunked = false;   // Transfer-Encoding: chunked
    bool emptyBody = false;
};

struct ServiceAnswerVerdict {
    bool ok = false;
    QString message;      // the failure as callers see it: "failed to request : <status or null>"
    QString loggedReason; // logged on a line of its own beside the message; empty: nothing more to say
    bool logBody = false; // the body as it came goes to the log too (it is all there is to see)

    bool operator==(const ServiceAnswerVerdict&) const = default;
};

// What an answer means before its body is read: a success, or a failure and what the log says
// about it. A status outside 200–299 says what happened by itself; anything else (a refused
// connection, a TLS error, a broken transfer, a bound passed) gets its reason logged, since
// "failed to request : 200" alone reads like a success. Qt reads a malformed chunk-size line as
// the last chunk and reports a clean end, so an empty chunked answer is a broken transfer.
ServiceAnswerVerdict judgeServiceAnswer(const ServiceAnswerEnd& end);

} // namespace network
