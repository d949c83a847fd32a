#pragma once

#include "core/network/download/transfer_check.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>

namespace download {

// One HTTP GET of a file, or of its rest.
struct TransferRequest {
    QByteArray url;
    qint64 offset = 0;  // > 0 asks for the bytes from here on (Range)
    QByteArray ifRange; // with offset: the validator the rest must match, else the whole file comes
    // The proxy to go through, in libcurl's form ("http://host:port"); empty goes direct.
    QByteArray proxy;
    qint64 rateLimitBytesPerSecond = 0; // 0: no cap
    int connectSeconds = 30;
    // Seconds without a single byte after which the transfer counts as broken.
    int stallSeconds = 30;
    int maxRedirects = 5;
    // A PEM file of the authorities to trust in place of the system's store; empty: the system's.
    // Tests name their own throw-away authority here.
    QByteArray authorityFile;
};

// Reads `url` as libcurl will fetch it and as Qt (which the address rule uses) reads it: empty
// when both see the same http or https address with a host, otherwise why not. An address the
// two parsers read differently could pass the rule as https and be fetched as something else.
QString transferAddressError(const QByteArray& url);

// Paces a transfer to a rate over every stretch of it, not only on average since it started:
// time a slow stretch leaves unused is kept as credit for at most `credit`, so a transfer that
// was held back (a slow server, a stall) catches up by no more than that much at once. libcurl's
// own cap reads whole socket buffers at once, which on a fast link overshoots a cap many times.
class Pacer {
public:
    using Clock = std::chrono::steady_clock;
    Pacer(qint64 bytesPerSecond, Clock::time_point start,
          std::chrono::nanoseconds credit = std::chrono::seconds(1))
        : _rate(bytesPerSecond), _anchor(start), _credit(credit) {}

    bool paces() const { return _rate > 0; }
    // How long to wait at `now` before the next piece is taken (zero when it may be).
    std::chrono::nanoseconds waitAt(Clock::time_point now);
    void took(qint64 bytes) { _taken += bytes; }

private:
    qint64 _rate;
    Clock::time_point _anchor; // moved forward past credit that was not used
    std::chrono::nanoseconds _credit;
    qint64 _taken = 0;
};

// Hears one transfer, on the transfer's thread.
class TransferReceiver {
public:
    virtual ~TransferReceiver() = default;
    // The final answer's headers, before any of its body; false stops the transfer.
    virtual bool answerBegins(const AnswerHeaders& headers) = 0;
    // The next piece of the (decoded) body; false stops the transfer.
    virtual bool bodyReceived(const char* data, qint64 size) = 0;
    // True while the receiver keeps bytes it has not yet put where they go: it then hears
    // quiet() once the connection has had nothing for it for a moment.
    virtual bool holdsBytes() const { return false; }
    // The connection went quiet with bytes kept; false stops the transfer.
    virtual bool quiet() { return true; }
};

struct TransferResult {
    bool answered = false;          // answerBegins was called with `headers`
    AnswerHeaders headers;          // of the final answer
    bool stoppedByReceiver = false; // a receiver call answered false
    bool cancelled = false;
    // The transport's own words when it did not end cleanly; empty when it did.
    QString transportError;
    // The transport failure may pass if tried again (refused, reset, cut short, stalled).
    bool transientTransport = false;

    bool endedCleanly() const { return transportError.isEmpty() && !stoppedByReceiver && !cancelled; }
};

// Runs transfers with libcurl on the calling thread, one at a time. cancel() may be called from
// any thread and ends the running transfer at once.
class TransferEngine {
public:
    TransferEngine();
    ~TransferEngine();
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    TransferResult run(const TransferRequest& request, TransferReceiver& receiver);
    void cancel();
    bool isCancelled() const { return _cancelled.load(); }

private:
    struct Running;
    // Set together by the first run: libcurl's table, then its multi handle.
    const struct CurlLibrary* _curl = nullptr;
    std::atomic<void*> _multi{nullptr};
    std::atomic<bool> _cancelled{false};
};

} // namespace download
