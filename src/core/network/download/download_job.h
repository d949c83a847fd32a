#pragma once

#include "core/network/download/download_failure.h"
#include "core/network/download/retry_policy.h"
#include "core/network/download/transfer_engine.h"
#include "platform/file_lock.h"
#include "platform/held_setup.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>

namespace download {

class FileSink;
class HashedWriter;
class Sha256;
struct PartialRecord;

// How downloads behave; the defaults are the launcher's, tests shorten the waits.
struct DownloadSettings {
    // Its tries count per stretch without progress: a try that took the file at least
    // `progressBytes` beyond the most it ever held starts the count again, so a long download that
    // keeps moving between short drops is not ended by them, and one that starts from zero on
    // every try, or brings a byte at a time, is.
    RetryPolicy retry;
    qint64 progressBytes = 16 * 1024;
    int connectSeconds = 30;
    int stallSeconds = 30;
    int maxRedirects = 5;
    // 0: no cap. The launcher takes it from DOWNLOAD_RATE_LIMIT_KBPS. It caps the sum of the
    // connections.
    qint64 rateLimitBytesPerSecond = 0;
    // Connections a large file is fetched over, as ranges side by side (DOWNLOAD_CONNECTIONS);
    // 1: one connection. Only a file of at least `rangesFrom` bytes from a server that takes
    // ranges and names the file with a strong entity tag is split.
    int connections = 4;
    qint64 rangesFrom = 16 << 20;
    // The bar needs no more than this; the window's thread hears progress no more often.
    std::chrono::milliseconds progressInterval{50};
    // Room left free on the temporary folder's volume beyond the file itself.
    qint64 diskMargin = 8 << 20;
    // A download that makes no progress (as above) for this long, over however many tries and
    // the proxy lookup, is given up and the user told: the retries' own budget counts drops, not
    // time.
    std::chrono::seconds quietLimit{90};
    // Where the proxy for an address comes from, in libcurl's form (empty goes direct): the
    // system's settings unless a test gives its own. Asked on the proxy thread
    // (askOnProxyThread), never on the window's.
    std::function<QByteArray(const QString&)> proxyFor;
    // A PEM file of authorities trusted in place of the system's; empty: the system's. Only
    // tests set it, for their own throw-away authority.
    QByteArray authorityFile;
};

struct DownloadRequest {
    QString name; // the label of its log lines: "downloadZenthra"
    QString url;  // absolute
    QString finalPath;
    QString sha256; // lower-case hex; empty: not checked
};

// The bar's fraction for `held` bytes of an answer that states no length: it moves with every
// byte that arrives and stays short of the end, which only the finished download reaches.
double unsizedProgress(qint64 held);

// How far a download is: the bytes the file holds of its whole length (-1: not stated).
struct Progress {
    qint64 held = 0;
    qint64 total = -1;
    // The bar's fraction: held of total, or unsizedProgress when no length was stated.
    double fraction() const;
    bool operator==(const Progress&) const = default;
};

// A finished download, carried whole to the step that starts it: where it is, the SHA-256 of
// its bytes as they were written, and the file itself, held since its first byte.
struct DownloadedFile {
    QString path;
    QString sha256;
    // Nobody writes, renames or removes it while held (Windows); it is started from this hold.
    std::shared_ptr<platform::HeldSetup> held;
    // No other launcher downloads or starts the same file while this is kept.
    std::shared_ptr<platform::FileLock> lock;
};

struct DownloadOutcome {
    bool ok = false;
    bool cancelled = false;
    DownloadFailure failure; // when neither
    DownloadedFile file;     // when ok
};

// One download from its first try to the file under its final name, on the thread that calls
// run(): resumes a partial file left by an earlier try or run, retries what may pass, checks
// what arrived. It speaks only through `Listener`, called on that thread.
class DownloadJob {
public:
    struct Listener {
        std::function<void(Progress)> progress;  // the whole download's, at most every progressInterval
        std::function<void(const QString&)> log; // one log line
    };

    DownloadJob(DownloadRequest request, DownloadSettings settings, Listener listener);

    DownloadOutcome run();
    // Any thread: ends the transfer or the wait at once; run() returns cancelled.
    void cancel();

private:
    class Attempt;
    class Ranges;
    struct ProxyAnswer;
    struct State;
    using Clock = std::chrono::steady_clock;

    // The steps of run(), in order; each that may end the download gives its outcome.
    std::optional<DownloadOutcome> prepare(State& state);
    std::optional<DownloadOutcome> oneTry(State& state, HashedWriter& writer);
    std::optional<DownloadOutcome> rangesTry(State& state, HashedWriter& writer);
    // Every byte is in: checked, renamed and held for its start; nothing when it is to be
    // fetched once more.
    std::optional<DownloadOutcome> whole(State& state, HashedWriter& writer, const QString& digest);
    std::optional<DownloadOutcome> startOver(State& state, HashedWriter& writer, const QString& why,
                                             int status);
    // After a try that may pass when tried again: waits and gives nothing, or the outcome when
    // the tries or the quiet time are used up (or the wait was cancelled).
    std::optional<DownloadOutcome> waitToRetry(State& state, const QString& reason,
                                               std::optional<std::chrono::seconds> retryAfter);
    // A try brought the file at least this far: a stretch of progress restarts the tries.
    bool progressed(State& state, qint64 held);
    // Tells the listener, at most every progressInterval unless `force` (the end, a resume).
    void publish(State& state, Progress progress, bool force);
    // What is left of the quiet time after `wait`, in whole seconds.
    std::chrono::seconds quietLeft(const State& state, std::chrono::milliseconds wait) const;
    DownloadOutcome failed(State& state, DownloadFailure failure, bool discard = false);
    DownloadOutcome cancelled(State& state);
    // Room on the disk for `needed` more bytes, or the failure that says there is none.
    std::optional<DownloadFailure> roomFor(qint64 needed) const;
    DownloadFailure writeFailure(const FileSink& sink, qint64 pending) const;
    TransferRequest transferRequest(const State& state) const;

    bool waitFor(std::chrono::milliseconds duration);
    // What an earlier try or run left that may be continued: the bytes its record names, read
    // back once through `hash` and found to be the ones the record's digest was made of (bytes
    // beyond them are cut off, unless ranges go on past them). Anything else is discarded and
    // the download starts from zero. Gives the bytes held, nothing when the job was cancelled
    // meanwhile.
    std::optional<qint64> resumable(FileSink& sink, Sha256& hash, PartialRecord& record, bool checked);
    // After every try: the record of a partial file that can be continued names what it now
    // holds and the digest of those bytes.
    void keepRecord(FileSink& sink, HashedWriter& writer, PartialRecord& record, qint64 held);
    // The proxy for the download's address, waited for until it comes or the job is cancelled
    // (nothing then): a lookup that hangs never holds up a cancel.
    std::optional<QByteArray> proxy();
    DownloadRequest _request;
    DownloadSettings _settings;
    Listener _listener;
    TransferEngine _engine;
    std::shared_ptr<ProxyAnswer> _proxyAnswer; // the lookup waited for, under _mutex
    std::mutex _mutex;
    std::condition_variable _wake;
};

} // namespace download
