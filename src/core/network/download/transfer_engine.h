#pragma once

#include "core/network/download/transfer_check.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace download {

// One HTTP GET of a file, or of its rest.
struct TransferRequest {
    QByteArray url;
    qint64 offset = 0;  // > 0 asks for the bytes from here on (Range)
    qint64 end = 0;     // > 0: only the bytes before this one (a range of the file)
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

// Transfers run side by side (the ranges of one file, each on a connection of its own), as a
// download asks for them: the engine starts what is due, tells how each ended, and returns once
// nothing runs and nothing more is due.
class TransferSet {
public:
    using Clock = std::chrono::steady_clock;
    struct Due {
        TransferRequest request;
        TransferReceiver* receiver = nullptr;
    };
    virtual ~TransferSet() = default;
    // What is to start now; asked before every turn of the engine.
    virtual std::vector<Due> due(Clock::time_point now) = 0;
    // When due() will next have something while nothing new is due now (a retry's wait).
    virtual std::optional<Clock::time_point> nextDue() const = 0;
    // The transfer `receiver` heard has ended, as `result` says. Not told of a cancel.
    virtual void ended(TransferReceiver& receiver, const TransferResult& result) = 0;
    // Nothing more is to start: once the running transfers end, the set is done.
    virtual bool finished() const = 0;
};

// Runs transfers with libcurl on the calling thread. cancel() may be called from any thread and
// ends what runs at once.
class TransferEngine {
public:
    TransferEngine();
    ~TransferEngine();
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    // One transfer on its own.
    TransferResult run(const TransferRequest& request, TransferReceiver& receiver);
    // Every transfer the set asks for, side by side; `rateLimitBytesPerSecond` caps their sum.
    // false when it ended by a cancel (the set is not told of the transfers it cut).
    bool runTogether(TransferSet& set, qint64 rateLimitBytesPerSecond);
    void cancel();
    bool isCancelled() const { return _cancelled.load(); }

private:
    struct Running;
    struct Active;
    class Together;
    // libcurl loaded and its multi handle made; false with why in `error`.
    bool ready(QString* error);
    std::unique_ptr<Active> prepare(const TransferSet::Due& due, Pacer& pacer, TransferResult* refused);
    // Set together by the first run: libcurl's table, then its multi handle.
    const struct CurlLibrary* _curl = nullptr;
    std::atomic<void*> _multi{nullptr};
    std::atomic<bool> _cancelled{false};
};

} // namespace download
