#include "core/network/download/download_job.h"

#include "core/network/download/file_sink.h"
#include "core/network/download/hashed_writer.h"
#include "core/network/download/proxy_lookup.h"
#include "core/network/download/transfer_check.h"
#include "core/network/download/transfer_decisions.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <random>

namespace download {

namespace {

// A partial file the server gave nothing to check a later answer against (neither an ETag nor
// a Last-Modified) can never be continued: it is not kept to fill the disk.
void discardIfNeverResumable(FileSink& sink, const PartialRecord& record) {
    if (record.validator().isEmpty())
        sink.discard();
}

QString bytes(qint64 count) {
    return QString::number(count) + QStringLiteral(" bytes");
}

// Free bytes on the volume that holds `path`'s folder; -1 when the system cannot say.
qint64 freeBytes(const QString& path) {
    QStorageInfo storage(QFileInfo(path).absolutePath());
    storage.refresh();
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

} // namespace

double unsizedProgress(qint64 held) {
    // Half the bar at 16 MiB, 90% at 144 MiB: fast enough to be seen for a small file, and never
    // the end before the end.
    constexpr double half = 16.0 * 1024 * 1024;
    const double bytes = static_cast<double>(std::max<qint64>(held, 0));
    return std::min(0.95, bytes / (bytes + half));
}

// What one download carries from try to try.
struct DownloadJob::State {
    State(const DownloadRequest& request, const DownloadSettings& settings)
        : sink(request.finalPath), check(request.sha256), stallSeconds(settings.stallSeconds),
          connectSeconds(settings.connectSeconds), mayRange(settings.connections > 1) {}

    FileSink sink;
    Sha256 hash;
    TransferCheck check;
    PartialRecord record;
    // Held from before the first byte: no other launcher writes, renames or removes the file.
    std::shared_ptr<platform::FileLock> lock;
    QByteArray proxy;
    qint64 held = 0; // the partial file's bytes (one connection), or the front the ranges go on from
    bool resumed = false;
    bool checkedFromZero = false;
    int retry = 0;
    int restarts = 0;
    // The most the partial file ever held: only bytes beyond it are progress.
    qint64 mostHeld = 0;
    // The quiet time counts from the click: a slow proxy lookup is part of it.
    Clock::time_point lastProgress = Clock::now();
    // Seconds the next try may stay without a byte: the stall limit, or less where the quiet
    // limit comes first.
    int stallSeconds;
    int connectSeconds;
    // Ranges side by side are still allowed: not after a server contradicted them.
    bool mayRange;
    // A resumed front not yet read back: its length, checked against the record's digest by
    // the ranges' file-order hash while they go on. -1: none.
    qint64 frontToCheck = -1;
    std::mt19937 random{std::random_device{}()};
    QElapsedTimer sinceProgress; // the bar hears no more than every progressInterval

    double jitter() { return std::uniform_real_distribution<double>(0.0, 1.0)(random); }
};

double Progress::fraction() const {
    return total > 0 ? static_cast<double>(held) / static_cast<double>(total) : unsizedProgress(held);
}

// One try: hears the answer and decides, piece by piece, what happens to the partial file.
class DownloadJob::Attempt : public TransferReceiver {
public:
    // `writer` hashes every byte; the digest is checked only when a SHA-256 was offered.
    Attempt(DownloadJob& job, State& state, HashedWriter& writer)
        : _job(job), _state(state), _sink(state.sink), _writer(writer), _record(state.record),
          _held(state.held) {}

    // Set when the partial file cannot be continued and the next try must start over at once.
    QString restart;
    // A failure no retry mends.
    std::optional<DownloadFailure> failure;
    qint64 total = -1;
    // Set when this answer's bytes were appended to bytes of an earlier one.
    bool continued = false;
    // The answer named a file worth fetching as ranges side by side: the record plans them, and
    // this connection stopped before the body.
    bool split = false;

    bool answerBegins(const AnswerHeaders& answer) override {
        const QString& name = _job._request.name;
        if (answer.status == 416 && _held > 0) {
            restart = QStringLiteral("the server cannot send the rest (416)");
            return false;
        }
        if (answer.status < 200 || answer.status > 299)
            return false; // an error page is not the file
        bool startOver = true;
        if (answer.status == 206 && _held > 0) {
            restart = TransferCheck::continues(answer, _record, _held);
            if (!restart.isEmpty())
                return false;
            startOver = false;
            continued = true;
        } else if (answer.status == 206 && answer.rangeStart() != 0) {
            failure = DownloadFailure{DownloadFailureKind::network,
                                      QStringLiteral("failed to request : 206 (a part nobody asked for)")};
            return false;
        } else if (_held > 0) {
            _job._listener.log(name + QStringLiteral(" starting over: the server sent the whole file (") +
                               QString::number(answer.status) + QStringLiteral(")"));
        }
        if (startOver) {
            _held = 0;
            _writer.resetHash();
            _record = answer.record(_job._request.url);
        }
        total = answer.wholeLength();
        if (const std::optional<DownloadFailure> full = _job.roomFor(total - _held)) {
            failure = full;
            return false;
        }
        if (splits(answer)) {
            // Planned and recorded before a byte comes: a cut right after still resumes as ranges.
            planRanges();
            _record.heldLength = _held;
            _record.heldSha256 = _writer.hexSoFar().toLatin1();
            if (!_sink.open(startOver) || !_sink.saveRecord(_record)) {
                failure = writeFailure();
                _record.ranges.clear();
                return false;
            }
            split = true;
            return false;
        }
        // The record goes first: a partial file is never without the record that says what it is.
        if ((startOver && !_sink.saveRecord(_record)) || !_sink.open(startOver)) {
            failure = writeFailure();
            return false;
        }
        if (_held > 0 && total > 0)
            publish(true);
        return true;
    }

    bool bodyReceived(const char* data, qint64 size) override {
        if (!_writer.add(data, size)) {
            failure = writeFailure(_writer.failedBytes());
            return false;
        }
        _held += size;
        publish(total > 0 && _held == total);
        return true;
    }

    bool holdsBytes() const override { return _writer.holdsBytes(); }

    bool quiet() override {
        if (_writer.flush())
            return true;
        failure = writeFailure(_writer.failedBytes());
        return false;
    }

    // The end of the try, whichever way it ended: what was received and not yet written goes to
    // the partial file, so that it holds every byte counted. A cancelled download is not told
    // of a failure here: it ends as cancelled all the same.
    void finish(bool cancelled) {
        if (!_sink.isOpen()) {
            _writer.forget();
            return;
        }
        if (!_writer.flush() && !cancelled && !failure)
            failure = writeFailure(_writer.failedBytes());
    }

    DownloadFailure writeFailure(qint64 pending = 0) const { return _job.writeFailure(_sink, pending); }

private:
    // Several connections pay only for a large file whose ranges the server takes and whose
    // every answer can be told to be the same file (a strong entity tag).
    bool splits(const AnswerHeaders& answer) const {
        const DownloadSettings& settings = _job._settings;
        return _state.mayRange && settings.connections > 1 && total >= settings.rangesFrom &&
               total - _held >= settings.rangesFrom / 2 && !_record.etag.isEmpty() && !answer.isEncoded() &&
               answer.acceptRanges.trimmed().toLower() == "bytes";
    }

    void planRanges() {
        const qint64 rest = total - _held;
        const qint64 count =
            std::min<qint64>(_job._settings.connections, std::max<qint64>(1, rest / (1 << 20)));
        const qint64 each = (rest + count - 1) / count;
        _record.ranges.clear();
        for (qint64 start = _held; start < total; start += each)
            _record.ranges.push_back(RangeRecord{start, std::min(total, start + each), start});
    }

    void publish(bool force) { _job.publish(_state, Progress{_held, total}, force); }

    DownloadJob& _job;
    State& _state;
    FileSink& _sink;
    HashedWriter& _writer;
    PartialRecord& _record;
    qint64& _held;
};

// The ranges of one file, each on a connection of its own, written where they go in the one
// held file and hashed in file order as the front fills. A range that breaks off is tried again
// on its own, from where it stopped; an answer that contradicts the plan (the whole file, another
// entity tag or length, a range nobody asked for) stops them all.
class DownloadJob::Ranges : public TransferSet {
public:
    Ranges(DownloadJob& job, State& state)
        : _job(job), _state(state), _hash(state.sink, state.hash, state.frontToCheck >= 0 ? 0 : state.held) {
        // A partial file resumed from its record: its front is read through and checked against
        // the record's digest while the ranges go on.
        if (state.frontToCheck > 0)
            _hash.checkAt(state.frontToCheck, state.record.heldSha256);
        state.frontToCheck = -1;
        _lanes.reserve(state.record.ranges.size());
        for (size_t index = 0; index < state.record.ranges.size(); ++index)
            _lanes.push_back(std::make_unique<Lane>(*this, index));
        grew();
    }

    std::optional<DownloadOutcome> outcome;
    QString restart;

    std::vector<Due> due(Clock::time_point now) override {
        std::vector<Due> starting;
        if (stopping())
            return starting;
        for (const std::unique_ptr<Lane>& lane : _lanes) {
            if (lane->running || lane->complete() || (lane->dueAt && *lane->dueAt > now))
                continue;
            lane->running = true;
            lane->dueAt.reset();
            lane->pending.clear();
            TransferRequest request = _job.transferRequest(_state);
            request.offset = lane->range().done;
            request.end = lane->range().end;
            request.ifRange = _state.record.etag;
            starting.push_back(Due{std::move(request), lane.get()});
        }
        return starting;
    }

    std::optional<Clock::time_point> nextDue() const override {
        std::optional<Clock::time_point> next;
        for (const std::unique_ptr<Lane>& lane : _lanes) {
            if (!lane->running && lane->dueAt && (!next || *lane->dueAt < *next))
                next = lane->dueAt;
        }
        return next;
    }

    bool finished() const override {
        // Running transfers keep the engine going by themselves; only a range still to start (or
        // to try again) keeps the set open.
        return stopping() ||
               std::none_of(_lanes.begin(), _lanes.end(), [](const std::unique_ptr<Lane>& lane) {
                   return !lane->complete() && !lane->running;
               });
    }

    void ended(TransferReceiver& receiver, const TransferResult& result) override {
        Lane& lane = static_cast<Lane&>(receiver);
        lane.running = false;
        if (!lane.flush() && !outcome)
            outcome = _job.failed(_state, _job.writeFailure(_state.sink, lane.pending.size()));
        if (stopping() || lane.complete())
            return keep();
        const TransferVerdict verdict =
            judgeTransferEnd(TransferEnd{result.endedCleanly(), result.headers.status, result.transportError,
                                         result.transientTransport, result.headers.retryAfter,
                                         lane.range().done, lane.range().end},
                             QDateTime::currentDateTimeUtc());
        if (verdict.outcome == TransferOutcome::fail) {
            keep();
            outcome = _job.failed(_state, DownloadFailure{verdict.kind, verdict.reason});
            return;
        }
        ++lane.retries;
        const std::optional<std::chrono::milliseconds> wait =
            _job._settings.retry.waitBefore(lane.retries, verdict.retryAfter, _state.jitter());
        if (!wait || _job.quietLeft(_state, *wait).count() < 1) {
            _job._listener.log(_job._request.name + QStringLiteral(" gave up after ") +
                               QString::number(lane.retries) + QStringLiteral(" tries of range ") +
                               QString::number(lane.index + 1));
            keep();
            outcome = _job.failed(_state, DownloadFailure{DownloadFailureKind::network, verdict.reason});
            return;
        }
        _job._listener.log(_job._request.name + QStringLiteral(" range ") + QString::number(lane.index + 1) +
                           QStringLiteral(" try ") + QString::number(lane.retries + 1) +
                           QStringLiteral(" at ") + QString::number(lane.range().done) +
                           QStringLiteral(" in ") +
                           QString::number(static_cast<double>(wait->count()) / 1000.0, 'f', 1) +
                           QStringLiteral(" s: ") + verdict.reason);
        lane.dueAt = Clock::now() + *wait;
        keep();
    }

    bool complete() const {
        return std::all_of(_lanes.begin(), _lanes.end(),
                           [](const std::unique_ptr<Lane>& lane) { return lane->complete(); });
    }

    // Every byte is in and hashed in file order.
    bool drained() { return _hash.drain(); }
    // The front an earlier run left is not what its record says.
    bool frontBroken() { return _hash.broken(); }
    QString readBackError() { return _hash.error(); }

    // The record names where every range stands and the digest of the front hashed so far.
    void keep() {
        if (!_hash.drain())
            return;
        _state.record.heldLength = _hash.hashed();
        _state.record.heldSha256 = _state.hash.hexSoFar().toLatin1();
        if (!_state.sink.saveRecord(_state.record))
            _job._listener.log(_job._request.name + QStringLiteral(" cannot keep its record: ") +
                               _state.sink.errorString());
    }

private:
    class Lane : public TransferReceiver {
    public:
        Lane(Ranges& ranges, size_t index) : index(index), _ranges(ranges) {}
        RangeRecord& range() { return _ranges._state.record.ranges[index]; }
        const RangeRecord& range() const { return _ranges._state.record.ranges[index]; }
        bool complete() const { return range().done >= range().end; }

        bool answerBegins(const AnswerHeaders& answer) override {
            if (_ranges.stopping())
                return false;
            if (answer.status < 200 || answer.status > 299)
                return false; // judged by its status once it ends
            const PartialRecord& record = _ranges._state.record;
            QString why;
            if (answer.status != 206) {
                why = QStringLiteral("the server sent the whole file (") + QString::number(answer.status) +
                      QStringLiteral(") for a range");
            } else if (const std::optional<AnswerHeaders::Range> got = answer.range();
                       !got || got->first != range().done || got->last >= range().end ||
                       got->total != record.length) {
                why = QStringLiteral("the server sent another range (") +
                      QString::fromLatin1(answer.contentRange.left(80)) + QStringLiteral(")");
            } else if (answer.etag.trimmed() != record.etag) {
                why = QStringLiteral("the file changed (ETag ") + QString::fromLatin1(answer.etag.left(80)) +
                      QStringLiteral(")");
            }
            if (!why.isEmpty()) {
                _ranges.restart = why;
                return false;
            }
            return true;
        }

        bool bodyReceived(const char* data, qint64 size) override {
            if (_ranges.stopping())
                return false;
            const qint64 room = range().end - range().done - pending.size();
            const qint64 taken = std::min(size, room);
            pending.append(data, taken);
            if (pending.size() >= pieceBytes && !flush())
                return false;
            // More than the range asked for is nobody's: the range is whole, the rest dropped.
            return taken == size;
        }

        bool holdsBytes() const override { return !pending.isEmpty(); }
        bool quiet() override { return flush(); }

        bool flush() {
            if (pending.isEmpty())
                return true;
            if (!_ranges._state.sink.writeAt(range().done, pending.constData(), pending.size()))
                return false;
            range().done += pending.size();
            pending.clear();
            _ranges.grew();
            return true;
        }

        static constexpr qint64 pieceBytes = 256 * 1024;
        const size_t index;
        bool running = false;
        int retries = 0;
        std::optional<Clock::time_point> dueAt;
        QByteArray pending;

    private:
        Ranges& _ranges;
    };

    bool stopping() const { return outcome.has_value() || !restart.isEmpty(); }

    // A range moved on: the front may have grown, and the bar with it.
    void grew() {
        const std::vector<RangeRecord>& ranges = _state.record.ranges;
        qint64 front = ranges.front().start;
        qint64 held = front;
        for (const RangeRecord& range : ranges) {
            held += range.done - range.start;
            if (range.start == front)
                front = range.done;
        }
        _hash.frontAt(front);
        if (restart.isEmpty() && _hash.broken())
            restart = _state.sink.partialPath() + QStringLiteral(" does not hold the bytes its record names");
        if (_job.progressed(_state, held)) {
            for (const std::unique_ptr<Lane>& lane : _lanes)
                lane->retries = 0;
        }
        _job.publish(_state, Progress{held, _state.record.length}, held >= _state.record.length);
    }

    DownloadJob& _job;
    State& _state;
    FileOrderHash _hash;
    std::vector<std::unique_ptr<Lane>> _lanes;
};

DownloadJob::DownloadJob(DownloadRequest request, DownloadSettings settings, Listener listener)
    : _request(std::move(request)), _settings(std::move(settings)), _listener(std::move(listener)) {}

// One proxy lookup's answer, shared with the proxy thread, which may answer after the job has
// stopped waiting or is gone.
struct DownloadJob::ProxyAnswer {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<QByteArray> proxy;
    bool cancelled = false;
};

void DownloadJob::cancel() {
    std::shared_ptr<ProxyAnswer> waited;
    {
        std::lock_guard lock(_mutex);
        _engine.cancel();
        waited = _proxyAnswer;
    }
    _wake.notify_all();
    if (waited) {
        {
            std::lock_guard lock(waited->mutex);
            waited->cancelled = true;
        }
        waited->arrived.notify_all();
    }
}

bool DownloadJob::waitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(_mutex);
    return !_wake.wait_for(lock, duration, [this]() { return _engine.isCancelled(); });
}

std::optional<QByteArray> DownloadJob::proxy() {
    auto answer = std::make_shared<ProxyAnswer>();
    {
        std::lock_guard lock(_mutex);
        if (_engine.isCancelled())
            return std::nullopt;
        _proxyAnswer = answer;
    }
    std::function<QByteArray(const QString&)> lookup =
        _settings.proxyFor ? _settings.proxyFor : std::function<QByteArray(const QString&)>(&systemProxyFor);
    askOnProxyThread([lookup = std::move(lookup), url = _request.url]() { return lookup(url); },
                     [answer](QByteArray proxy) {
                         {
                             std::lock_guard lock(answer->mutex);
                             answer->proxy = std::move(proxy);
                         }
                         answer->arrived.notify_all();
                     });
    std::unique_lock lock(answer->mutex);
    // A system that never answers (WPAD on a broken network) is not waited for longer than a
    // connection would be: the download then goes direct and says so, rather than "설치중" forever.
    const auto bound = std::chrono::seconds(std::max(1, _settings.connectSeconds));
    const bool came = answer->arrived.wait_for(
        lock, bound, [&answer]() { return answer->proxy.has_value() || answer->cancelled; });
    std::optional<QByteArray> proxy = answer->cancelled ? std::nullopt
                                      : came            ? answer->proxy
                                                        : std::optional<QByteArray>(QByteArray());
    lock.unlock();
    if (!came)
        _listener.log(_request.name + QStringLiteral(" going direct: the system's proxy settings did not answer within ") +
                      QString::number(bound.count()) + QStringLiteral(" s"));
    std::lock_guard jobLock(_mutex);
    _proxyAnswer.reset();
    return proxy;
}

std::optional<qint64> DownloadJob::resumable(FileSink& sink, Sha256& hash, PartialRecord& record,
                                             bool checked) {
    std::optional<PartialRecord> kept = sink.record();
    const qint64 onDisk = sink.heldBytes();
    const bool ranged = kept && !kept->ranges.empty();
    const bool usable =
        kept &&
        (ranged ? kept->heldLength >= 0 && kept->url == _request.url && !kept->etag.isEmpty() &&
                      kept->heldLength < kept->length
                : kept->heldLength > 0 && TransferCheck::canResume(kept, _request.url, kept->heldLength)) &&
        onDisk >= kept->heldLength;
    if (!usable || !sink.open(false)) {
        sink.discard();
        return 0;
    }
    if (ranged) {
        for (RangeRecord& range : kept->ranges) {
            // Bytes past the front that no digest covers are trusted only where the offered
            // checksum will judge the whole file; a file the record says is longer than it is
            // lost them.
            if (!checked || onDisk < range.done)
                range.done = std::clamp(kept->heldLength, range.start, range.done);
        }
    }
    if (ranged) {
        // Read back by the ranges' own hash while they go on, and checked against the digest
        // there: a large partial file does not hold up the transfer it continues.
        record = *kept;
        _listener.log(_request.name + QStringLiteral(" resuming ") + QString::number(record.ranges.size()) +
                      QStringLiteral(" ranges of ") + bytes(record.length) + QStringLiteral(", ") +
                      QString::number(record.heldLength) + QStringLiteral(" bytes to check as they go"));
        return record.heldLength;
    }
    // One pass over what is held: the hash of the whole file starts with it, and its digest must
    // be the one the record keeps.
    qint64 read = 0;
    std::vector<char> buffer(1 << 20);
    while (read < kept->heldLength) {
        const qint64 got =
            sink.readAt(read, buffer.data(),
                        std::min<qint64>(static_cast<qint64>(buffer.size()), kept->heldLength - read));
        if (got <= 0)
            break;
        hash.add(buffer.data(), got);
        read += got;
        if (_engine.isCancelled())
            return std::nullopt;
    }
    const QString& name = _request.name;
    if (read != kept->heldLength || hash.hexSoFar().toLatin1() != kept->heldSha256) {
        _listener.log(name + QStringLiteral(" starting over: ") + sink.partialPath() +
                      QStringLiteral(" does not hold the bytes its record names"));
        hash.reset();
        sink.discard();
        return 0;
    }
    // Bytes written after the record was last kept (a launcher that was killed) are vouched
    // for by nothing: the file is cut back to what is.
    if (onDisk > read && !sink.truncate(read)) {
        hash.reset();
        sink.discard();
        return 0;
    }
    record = *kept;
    _listener.log(name + QStringLiteral(" resuming at ") + QString::number(read) + QStringLiteral(" of ") +
                  bytes(record.length));
    return read;
}

void DownloadJob::keepRecord(FileSink& sink, HashedWriter& writer, PartialRecord& record, qint64 held) {
    // Only a partial file that can be continued is worth a record of what it holds; a whole one
    // is committed next, and its record removed, so it is not written (nor the hash waited for).
    if (held <= 0 || record.validator().isEmpty() || sink.heldBytes() != held ||
        (record.length >= 0 && held >= record.length))
        return;
    record.heldLength = held;
    record.heldSha256 = writer.hexSoFar().toLatin1();
    // A record that cannot be written only costs the resume: the next run starts over.
    if (!sink.saveRecord(record))
        _listener.log(_request.name + QStringLiteral(" cannot keep its record: ") + sink.errorString());
}

std::optional<DownloadFailure> DownloadJob::roomFor(qint64 needed) const {
    if (needed < 0)
        return std::nullopt;
    const qint64 available = freeBytes(_request.finalPath);
    // Compared so that no sum can overflow, whatever length the server states.
    const qint64 margin = _settings.diskMargin;
    if (available < 0 || (needed <= available && available - needed >= margin))
        return std::nullopt;
    // The room kept free is named: without it "needs 96 KiB, has 1 MiB" reads as a lie.
    return DownloadFailure{DownloadFailureKind::diskFull,
                           _request.name + QStringLiteral(" needs ") + bytes(needed) +
                               QStringLiteral(" and ") + bytes(margin) +
                               QStringLiteral(" to spare, the disk has ") + bytes(available) +
                               QStringLiteral(" free: ") + QFileInfo(_request.finalPath).absolutePath()};
}

DownloadFailure DownloadJob::writeFailure(const FileSink& sink, qint64 pending) const {
    const qint64 available = freeBytes(sink.finalPath());
    const QString words =
        QStringLiteral("cannot write ") + sink.partialPath() + QStringLiteral(" : ") + sink.errorString();
    // The system's words differ by platform; an empty volume says the same everywhere.
    if (available >= 0 && available < std::max<qint64>(pending, 1) + 64 * 1024)
        return DownloadFailure{DownloadFailureKind::diskFull, words + QStringLiteral(" (the disk is full)")};
    return DownloadFailure{DownloadFailureKind::file, words};
}

TransferRequest DownloadJob::transferRequest(const State& state) const {
    TransferRequest transfer;
    transfer.url = _request.url.toUtf8();
    transfer.proxy = state.proxy;
    transfer.rateLimitBytesPerSecond = _settings.rateLimitBytesPerSecond;
    transfer.connectSeconds = state.connectSeconds;
    transfer.stallSeconds = state.stallSeconds;
    transfer.maxRedirects = _settings.maxRedirects;
    transfer.authorityFile = _settings.authorityFile;
    return transfer;
}

void DownloadJob::publish(State& state, Progress progress, bool force) {
    if (!force && state.sinceProgress.isValid() &&
        state.sinceProgress.elapsed() < _settings.progressInterval.count())
        return;
    state.sinceProgress.start();
    _listener.progress(progress);
}

bool DownloadJob::progressed(State& state, qint64 held) {
    const bool stretch = held >= state.mostHeld + std::max<qint64>(1, _settings.progressBytes);
    if (stretch) {
        // A new stretch: the tries and the quiet time count from here.
        state.lastProgress = Clock::now();
        state.retry = 0;
    }
    state.mostHeld = std::max(state.mostHeld, held);
    return stretch;
}

std::chrono::seconds DownloadJob::quietLeft(const State& state, std::chrono::milliseconds wait) const {
    return std::chrono::duration_cast<std::chrono::seconds>(_settings.quietLimit -
                                                            (Clock::now() - state.lastProgress) - wait);
}

DownloadOutcome DownloadJob::failed(State& state, DownloadFailure failure, bool discard) {
    // A partial file nothing can continue is not left to fill the disk, however the download
    // ends: cancelled, closed with the launcher, or a write that failed.
    if (discard)
        state.sink.discard();
    else
        discardIfNeverResumable(state.sink, state.record);
    return DownloadOutcome{false, false, std::move(failure), {}};
}

DownloadOutcome DownloadJob::cancelled(State& state) {
    discardIfNeverResumable(state.sink, state.record);
    return DownloadOutcome{false, true, {}, {}};
}

std::optional<DownloadOutcome> DownloadJob::prepare(State& state) {
    const QString& name = _request.name;
    // A folder that cannot be written is said as such before anything is fetched, not as a
    // disk-space or transfer failure later.
    const QFileInfo folder(QFileInfo(_request.finalPath).absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        return DownloadOutcome{
            false,
            false,
            DownloadFailure{DownloadFailureKind::file,
                            QStringLiteral("cannot write ") + folder.absoluteFilePath() +
                                (folder.isDir() ? QStringLiteral(" : the temporary folder cannot be written")
                                                : QStringLiteral(" : the temporary folder does not exist"))},
            {}};

    // One writer: another launcher downloading or starting the same file is never written
    // into, renamed under or removed; it has the lock until its setup has started.
    QString lockError;
    bool busy = false;
    state.lock = platform::tryLockFile(_request.finalPath + QStringLiteral(".lock"), &lockError, &busy);
    if (!state.lock)
        return DownloadOutcome{
            false,
            false,
            DownloadFailure{
                busy ? DownloadFailureKind::busy : DownloadFailureKind::file,
                busy ? name + QStringLiteral(" refused: another launcher is downloading or starting ") +
                           _request.finalPath
                     : QStringLiteral("cannot write ") + _request.finalPath + QStringLiteral(".lock : ") +
                           lockError},
            {}};

    // A file an earlier run left under the final name must not pass for this one.
    QFile::remove(_request.finalPath);
    // A file that cannot be checked is not worth fetching: said before a byte is sent, not as a
    // mismatch after the whole download.
    if (state.check.checksSha256()) {
        if (const QString why = state.hash.unavailable(); !why.isEmpty())
            return DownloadOutcome{false,
                                   false,
                                   DownloadFailure{DownloadFailureKind::checksum,
                                                   name + QStringLiteral(" cannot be checked: ") + why},
                                   {}};
    }
    if (state.sink.removeIfNotPlainFile())
        _listener.log(name + QStringLiteral(" starting over: ") + state.sink.partialPath() +
                      QStringLiteral(" was not a plain file"));
    const std::optional<qint64> resumedAt =
        resumable(state.sink, state.hash, state.record, state.check.checksSha256());
    if (!resumedAt)
        return DownloadOutcome{false, true, {}, {}};
    state.held = *resumedAt;
    state.resumed = state.held > 0 || !state.record.ranges.empty();
    if (!state.record.ranges.empty())
        state.frontToCheck = state.held;
    state.mostHeld = state.held;
    return std::nullopt;
}

std::optional<DownloadOutcome> DownloadJob::oneTry(State& state, HashedWriter& writer) {
    TransferRequest transfer = transferRequest(state);
    transfer.offset = state.held;
    transfer.ifRange = state.held > 0 ? state.record.validator() : QByteArray();
    Attempt attempt(*this, state, writer);
    const TransferResult result = _engine.run(transfer, attempt);
    attempt.finish(result.cancelled);
    if (attempt.split)
        return std::nullopt; // the ranges take it from here, the record already names them
    keepRecord(state.sink, writer, state.record, state.held);
    state.resumed = state.resumed || attempt.continued;
    progressed(state, state.held);
    if (result.cancelled)
        return cancelled(state);
    if (attempt.failure)
        return failed(state, *attempt.failure);
    if (!attempt.restart.isEmpty())
        return startOver(state, writer, attempt.restart, result.headers.status);

    const TransferVerdict verdict = judgeTransferEnd(
        TransferEnd{result.endedCleanly(), result.headers.status, result.transportError,
                    result.transientTransport, result.headers.retryAfter, state.held, attempt.total},
        QDateTime::currentDateTimeUtc());
    if (verdict.outcome == TransferOutcome::fail)
        return failed(state, DownloadFailure{verdict.kind, verdict.reason}, verdict.discard);
    if (verdict.outcome == TransferOutcome::whole)
        return whole(state, writer, writer.hex());
    if (std::optional<DownloadOutcome> end = waitToRetry(state, verdict.reason, verdict.retryAfter))
        return end;
    // The next try asks for the rest only where the server gave something to check it by.
    if (state.sink.heldBytes() != state.held ||
        !TransferCheck::canResume(state.record, _request.url, state.held)) {
        state.held = 0;
        writer.resetHash();
    }
    return std::nullopt;
}

std::optional<DownloadOutcome> DownloadJob::rangesTry(State& state, HashedWriter& writer) {
    // The front the ranges go on from is in the hash already (written on one connection) or is
    // read back by the ranges' own hash: the writer's thread lets go of it first.
    writer.hexSoFar();
    state.resumed = true; // pieced from several answers, whatever the first one was
    QString restart;
    bool whole = false;
    bool broken = false;
    {
        Ranges ranges(*this, state);
        _listener.log(_request.name + QStringLiteral(" fetching ") + bytes(state.record.length - state.held) +
                      QStringLiteral(" as ") + QString::number(state.record.ranges.size()) +
                      QStringLiteral(" ranges side by side"));
        const bool ran = _engine.runTogether(ranges, _settings.rateLimitBytesPerSecond);
        if (!ran) {
            ranges.keep();
            return cancelled(state);
        }
        const bool hashed =
            ranges.outcome || !ranges.restart.isEmpty() || !ranges.complete() || ranges.drained();
        broken = ranges.frontBroken();
        if (broken) {
            // What an earlier run left is not what its record says: nothing of it is kept.
        } else if (ranges.outcome) {
            return ranges.outcome;
        } else if (!hashed) {
            return failed(state, DownloadFailure{DownloadFailureKind::file, ranges.readBackError()}, true);
        } else {
            restart = ranges.restart;
            whole = restart.isEmpty() && ranges.complete();
        }
    }
    if (whole) {
        state.held = state.record.length;
        return this->whole(state, writer, state.hash.hex());
    }
    state.record.ranges.clear();
    if (broken)
        return startOver(
            state, writer,
            state.sink.partialPath() + QStringLiteral(" does not hold the bytes its record names"), 206);
    // A server that contradicts its own ranges gets one connection from here on.
    state.mayRange = false;
    return startOver(state, writer,
                     restart.isEmpty() ? QStringLiteral("the ranges did not come whole") : restart, 206);
}

std::optional<DownloadOutcome> DownloadJob::startOver(State& state, HashedWriter& writer, const QString& why,
                                                      int status) {
    _listener.log(_request.name + QStringLiteral(" starting over: ") + why);
    state.sink.discard();
    state.held = 0;
    writer.resetHash();
    state.record = PartialRecord{};
    // A server that keeps contradicting itself is not asked forever.
    if (++state.restarts > 3)
        return failed(state,
                      DownloadFailure{DownloadFailureKind::network,
                                      QStringLiteral("failed to request : ") + QString::number(status) +
                                          QStringLiteral(" (") + why + QStringLiteral(")")});
    return std::nullopt;
}

std::optional<DownloadOutcome> DownloadJob::whole(State& state, HashedWriter& writer, const QString& digest) {
    const QString& name = _request.name;
    const QString mismatch = state.check.checkSha256(digest);
    if (!mismatch.isEmpty()) {
        // These bytes can never become the offered file: nothing is kept.
        state.sink.discard();
        if (state.resumed && !state.checkedFromZero) {
            // Pieced together from more than one answer: fetched once more in one piece before
            // the user hears of it.
            _listener.log(name + QStringLiteral(" starting over: the resumed file failed its check (") +
                          mismatch + QStringLiteral(")"));
            state.checkedFromZero = true;
            state.resumed = false;
            state.mayRange = false;
            state.held = 0;
            writer.resetHash();
            state.record = PartialRecord{};
            return std::nullopt;
        }
        return failed(state,
                      DownloadFailure{DownloadFailureKind::checksum, name + QStringLiteral(" ") + mismatch});
    }
    if (state.check.checksSha256())
        _listener.log(name + QStringLiteral(" verified ") + bytes(state.held) + QStringLiteral(", SHA-256 ") +
                      digest);
    const auto cannot = [&](const QString& words) {
        state.sink.discard();
        return failed(state, DownloadFailure{DownloadFailureKind::file, QStringLiteral("cannot write ") +
                                                                            _request.finalPath +
                                                                            QStringLiteral(" : ") + words});
    };
    if (!state.sink.commit())
        return cannot(state.sink.errorString());
    // From here the file is held for its start, with the digest of the bytes written: the step
    // that starts it reads it neither by name nor a second time.
    std::shared_ptr<platform::HeldSetup> held = state.sink.holdForStart();
    if (!held) {
        const QString words = state.sink.errorString();
        QFile::remove(_request.finalPath);
        return cannot(words);
    }
    return DownloadOutcome{
        true, false, {}, DownloadedFile{_request.finalPath, digest, std::move(held), state.lock}};
}

std::optional<DownloadOutcome> DownloadJob::waitToRetry(State& state, const QString& reason,
                                                        std::optional<std::chrono::seconds> retryAfter) {
    const QString& name = _request.name;
    ++state.retry;
    const std::optional<std::chrono::milliseconds> wait =
        _settings.retry.waitBefore(state.retry, retryAfter, state.jitter());
    // What is left of the quiet limit once the wait is over; under a second leaves no try.
    const std::chrono::seconds left = wait ? quietLeft(state, *wait) : std::chrono::seconds(0);
    if (!wait || left.count() < 1) {
        // The reason itself reaches the log once, with the failure.
        _listener.log(name + QStringLiteral(" gave up after ") + QString::number(state.retry) +
                      (state.retry == 1 ? QStringLiteral(" try") : QStringLiteral(" tries")) +
                      (wait ? QStringLiteral(": no progress for ") +
                                  QString::number(_settings.quietLimit.count()) + QStringLiteral(" s")
                            : QString()));
        return failed(state, DownloadFailure{DownloadFailureKind::network, reason});
    }
    state.stallSeconds = static_cast<int>(std::min<qint64>(_settings.stallSeconds, left.count()));
    state.connectSeconds = static_cast<int>(std::min<qint64>(_settings.connectSeconds, left.count()));
    _listener.log(name + QStringLiteral(" try ") + QString::number(state.retry + 1) + QStringLiteral(" of ") +
                  QString::number(_settings.retry.retries + 1) + QStringLiteral(" in ") +
                  QString::number(static_cast<double>(wait->count()) / 1000.0, 'f', 1) +
                  QStringLiteral(" s: ") + reason);
    if (!waitFor(*wait))
        return cancelled(state);
    return std::nullopt;
}

DownloadOutcome DownloadJob::run() {
    State state(_request, _settings);
    if (std::optional<DownloadOutcome> early = prepare(state))
        return *early;
    // Made after the read-back, which hashes on this thread; it goes before the sink and the hash
    // it uses, its thread stopped and joined on every way out. Every byte is hashed, offered
    // checksum or not: the record of a partial file keeps the digest of what it holds, and the
    // digest goes with the file to its start.
    HashedWriter writer(state.sink, &state.hash);
    const std::optional<QByteArray> asked = proxy();
    if (!asked)
        return cancelled(state);
    state.proxy = *asked;
    if (_settings.rateLimitBytesPerSecond > 0)
        _listener.log(_request.name + QStringLiteral(" limited to ") +
                      QString::number(_settings.rateLimitBytesPerSecond / 1024) + QStringLiteral(" KiB/s"));
    while (true) {
        const std::optional<DownloadOutcome> end =
            state.record.ranges.empty() ? oneTry(state, writer) : rangesTry(state, writer);
        if (end)
            return *end;
    }
}

} // namespace download
