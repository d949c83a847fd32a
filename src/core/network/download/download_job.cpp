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

// One try: hears the answer and decides, piece by piece, what happens to the partial file.
class DownloadJob::Attempt : public TransferReceiver {
public:
    // `writer` hashes only when a SHA-256 was offered.
    Attempt(DownloadJob& job, FileSink& sink, HashedWriter& writer, PartialRecord& record, qint64& held)
        : _job(job), _sink(sink), _writer(writer), _record(record), _held(held) {}

    // Set when the partial file cannot be continued and the next try must start over at once.
    QString restart;
    // A failure no retry mends.
    std::optional<DownloadFailure> failure;
    qint64 total = -1;
    // Set when this answer's bytes were appended to bytes of an earlier one.
    bool continued = false;
    // Body bytes this try brought.
    qint64 received = 0;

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

        if (total >= 0) {
            const qint64 needed = total - _held;
            const qint64 available = freeBytes(_sink.finalPath());
            // Compared so that no sum can overflow, whatever length the server states.
            const qint64 margin = _job._settings.diskMargin;
            if (available >= 0 && (needed > available || available - needed < margin)) {
                // The room kept free is named: without it "needs 96 KiB, has 1 MiB" reads as a lie.
                failure = DownloadFailure{DownloadFailureKind::diskFull,
                                          name + QStringLiteral(" needs ") + bytes(needed) +
                                              QStringLiteral(" and ") + bytes(margin) +
                                              QStringLiteral(" to spare, the disk has ") + bytes(available) +
                                              QStringLiteral(" free: ") +
                                              QFileInfo(_sink.finalPath()).absolutePath()};
                return false;
            }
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
        received += size;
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

private:
    void publish(bool force) {
        if (!force && _sinceProgress.isValid() &&
            _sinceProgress.elapsed() < _job._settings.progressInterval.count())
            return;
        _sinceProgress.start();
        _job._listener.progress(total > 0 ? static_cast<double>(_held) / static_cast<double>(total)
                                          : unsizedProgress(_held));
    }

    DownloadFailure writeFailure(qint64 pending = 0) const {
        const qint64 available = freeBytes(_sink.finalPath());
        const QString words = QStringLiteral("cannot write ") + _sink.partialPath() + QStringLiteral(" : ") +
                              _sink.errorString();
        // The system's words differ by platform; an empty volume says the same everywhere.
        if (available >= 0 && available < std::max<qint64>(pending, 1) + 64 * 1024)
            return DownloadFailure{DownloadFailureKind::diskFull,
                                   words + QStringLiteral(" (the disk is full)")};
        return DownloadFailure{DownloadFailureKind::file, words};
    }

    DownloadJob& _job;
    FileSink& _sink;
    HashedWriter& _writer;
    PartialRecord& _record;
    qint64& _held;
    QElapsedTimer _sinceProgress;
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

std::optional<qint64> DownloadJob::resumable(FileSink& sink, Sha256& hash, PartialRecord& record) {
    const std::optional<PartialRecord> kept = sink.record();
    const qint64 onDisk = sink.heldBytes();
    if (!kept || kept->heldLength <= 0 || onDisk < kept->heldLength ||
        !TransferCheck::canResume(kept, _request.url, kept->heldLength)) {
        sink.discard();
        return 0;
    }
    // One pass over what is held: the hash of the whole file starts with it, and its digest must
    // be the one the record keeps.
    qint64 read = 0;
    QFile partial(sink.partialPath());
    if (partial.open(QIODevice::ReadOnly)) {
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        while (read < kept->heldLength) {
            const qint64 got =
                partial.read(buffer.data(), std::min<qint64>(buffer.size(), kept->heldLength - read));
            if (got <= 0)
                break;
            hash.add(buffer.constData(), got);
            read += got;
            if (_engine.isCancelled())
                return std::nullopt;
        }
        partial.close();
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
    if (onDisk > read && !QFile::resize(sink.partialPath(), read)) {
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

DownloadOutcome DownloadJob::run() {
    using Clock = std::chrono::steady_clock;
    // The quiet time counts from the click: a slow proxy lookup is part of it.
    Clock::time_point lastProgress = Clock::now();
    const QString& name = _request.name;
    FileSink sink(_request.finalPath);
    Sha256 hash;
    TransferCheck check(_request.sha256);
    std::mt19937 random{std::random_device{}()};
    std::uniform_real_distribution<double> jitter(0.0, 1.0);
    const auto fail = [](DownloadFailureKind kind, QString message) {
        return DownloadOutcome{false, false, DownloadFailure{kind, std::move(message)}};
    };

    // A folder that cannot be written is said as such before anything is fetched, not as a
    // disk-space or transfer failure later.
    const QFileInfo folder(QFileInfo(_request.finalPath).absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        return fail(DownloadFailureKind::file,
                    QStringLiteral("cannot write ") + folder.absoluteFilePath() +
                        (folder.isDir() ? QStringLiteral(" : the temporary folder cannot be written")
                                        : QStringLiteral(" : the temporary folder does not exist")));

    // One writer: another launcher downloading or starting the same file is never written
    // into, renamed under or removed; it has the lock until its setup has started.
    QString lockError;
    bool busy = false;
    std::shared_ptr<platform::FileLock> lock =
        platform::tryLockFile(_request.finalPath + QStringLiteral(".lock"), &lockError, &busy);
    if (!lock)
        return fail(busy ? DownloadFailureKind::busy : DownloadFailureKind::file,
                    busy ? name + QStringLiteral(" refused: another launcher is downloading or starting ") +
                               _request.finalPath
                         : QStringLiteral("cannot write ") + _request.finalPath + QStringLiteral(".lock : ") +
                               lockError);

    // A file an earlier run left under the final name must not pass for this one.
    QFile::remove(_request.finalPath);
    // A file that cannot be checked is not worth fetching: said before a byte is sent, not as a
    // mismatch after the whole download.
    if (check.checksSha256()) {
        if (const QString why = hash.unavailable(); !why.isEmpty())
            return fail(DownloadFailureKind::checksum, name + QStringLiteral(" cannot be checked: ") + why);
    }

    if (sink.removeIfNotPlainFile())
        _listener.log(name + QStringLiteral(" starting over: ") + sink.partialPath() +
                      QStringLiteral(" was not a plain file"));
    PartialRecord record;
    const std::optional<qint64> resumedAt = resumable(sink, hash, record);
    if (!resumedAt)
        return DownloadOutcome{false, true, {}};
    qint64 held = *resumedAt;
    bool resumed = held > 0;
    bool checkedFromZero = false;

    // Made after the read-back, which hashes on this thread; it goes before the sink and the hash
    // it uses, its thread stopped and joined on every way out. Every byte is hashed, offered
    // checksum or not: the record of a partial file keeps the digest of what it holds.
    HashedWriter writer(sink, &hash);

    const std::optional<QByteArray> asked = proxy();
    if (!asked)
        return DownloadOutcome{false, true, {}};
    const QByteArray proxy = *asked;
    if (_settings.rateLimitBytesPerSecond > 0)
        _listener.log(name + QStringLiteral(" limited to ") +
                      QString::number(_settings.rateLimitBytesPerSecond / 1024) + QStringLiteral(" KiB/s"));
    int retry = 0;
    int restarts = 0;
    // The most the partial file ever held: only bytes beyond it are progress.
    qint64 mostHeld = held;
    // Seconds the next try may stay without a byte: the stall limit, or less where the quiet
    // limit comes first.
    int stallSeconds = _settings.stallSeconds;
    int connectSeconds = _settings.connectSeconds;
    while (true) {
        TransferRequest transfer;
        transfer.url = _request.url.toUtf8();
        transfer.offset = held;
        transfer.ifRange = held > 0 ? record.validator() : QByteArray();
        transfer.proxy = proxy;
        transfer.rateLimitBytesPerSecond = _settings.rateLimitBytesPerSecond;
        transfer.connectSeconds = connectSeconds;
        transfer.stallSeconds = stallSeconds;
        transfer.maxRedirects = _settings.maxRedirects;
        transfer.authorityFile = _settings.authorityFile;

        Attempt attempt(*this, sink, writer, record, held);
        const TransferResult result = _engine.run(transfer, attempt);
        attempt.finish(result.cancelled);
        sink.close();
        keepRecord(sink, writer, record, held);
        resumed = resumed || attempt.continued;
        if (held >= mostHeld + std::max<qint64>(1, _settings.progressBytes)) {
            // A new stretch: the tries and the quiet time count from here.
            lastProgress = Clock::now();
            retry = 0;
        }
        mostHeld = std::max(mostHeld, held);
        // A partial file nothing can continue is not left to fill the disk, however the
        // download ends: cancelled, closed with the launcher, or a write that failed.
        if (result.cancelled) {
            discardIfNeverResumable(sink, record);
            return DownloadOutcome{false, true, {}};
        }
        if (attempt.failure) {
            discardIfNeverResumable(sink, record);
            return DownloadOutcome{false, false, *attempt.failure};
        }
        if (!attempt.restart.isEmpty()) {
            _listener.log(name + QStringLiteral(" starting over: ") + attempt.restart);
            sink.discard();
            held = 0;
            writer.resetHash();
            // A server that keeps contradicting itself is not asked forever.
            if (++restarts > 3)
                return fail(DownloadFailureKind::network,
                            QStringLiteral("failed to request : ") + QString::number(result.headers.status) +
                                QStringLiteral(" (") + attempt.restart + QStringLiteral(")"));
            continue;
        }

        const TransferVerdict verdict =
            judgeTransferEnd(TransferEnd{result.endedCleanly(), result.headers.status, result.transportError,
                                         result.transientTransport, result.headers.retryAfter, held,
                                         attempt.total},
                             QDateTime::currentDateTimeUtc());
        const QString& reason = verdict.reason;
        if (verdict.outcome == TransferOutcome::fail) {
            if (verdict.discard)
                sink.discard();
            else
                discardIfNeverResumable(sink, record);
            return fail(verdict.kind, reason);
        }
        if (verdict.outcome == TransferOutcome::whole) {
            const QString digest = writer.hex();
            const QString mismatch = check.checkSha256(digest);
            if (!mismatch.isEmpty()) {
                // These bytes can never become the offered file: nothing is kept.
                sink.discard();
                if (resumed && !checkedFromZero) {
                    // Pieced together from more than one answer: fetched once more in one piece
                    // before the user hears of it.
                    _listener.log(name + QStringLiteral(" starting over: the resumed file failed its check (") +
                                  mismatch + QStringLiteral(")"));
                    checkedFromZero = true;
                    resumed = false;
                    held = 0;
                    writer.resetHash();
                    record = PartialRecord{};
                    continue;
                }
                return fail(DownloadFailureKind::checksum, name + QStringLiteral(" ") + mismatch);
            }
            if (check.checksSha256())
                _listener.log(name + QStringLiteral(" verified ") + bytes(held) + QStringLiteral(", SHA-256 ") +
                              digest);
            if (!sink.commit()) {
                const QString words = sink.errorString();
                sink.discard();
                return fail(DownloadFailureKind::file,
                            QStringLiteral("cannot write ") + _request.finalPath + QStringLiteral(" : ") + words);
            }
            return DownloadOutcome{true, false, {}, std::move(lock)};
        }
        const std::optional<std::chrono::seconds> retryAfter = verdict.retryAfter;

        ++retry;
        const std::optional<std::chrono::milliseconds> wait =
            _settings.retry.waitBefore(retry, retryAfter, jitter(random));
        // What is left of the quiet limit once the wait is over; under a second leaves no try.
        const auto quietLeft =
            wait ? std::chrono::duration_cast<std::chrono::seconds>(_settings.quietLimit -
                                                                    (Clock::now() - lastProgress) - *wait)
                 : std::chrono::seconds(0);
        if (!wait || quietLeft.count() < 1) {
            // The reason itself reaches the log once, with the failure.
            _listener.log(name + QStringLiteral(" gave up after ") + QString::number(retry) +
                          (retry == 1 ? QStringLiteral(" try") : QStringLiteral(" tries")) +
                          (wait ? QStringLiteral(": no progress for ") +
                                      QString::number(_settings.quietLimit.count()) + QStringLiteral(" s")
                                : QString()));
            discardIfNeverResumable(sink, record);
            return fail(DownloadFailureKind::network, reason);
        }
        stallSeconds = static_cast<int>(std::min<qint64>(_settings.stallSeconds, quietLeft.count()));
        connectSeconds = static_cast<int>(std::min<qint64>(_settings.connectSeconds, quietLeft.count()));
        _listener.log(name + QStringLiteral(" try ") + QString::number(retry + 1) + QStringLiteral(" of ") +
                      QString::number(_settings.retry.retries + 1) + QStringLiteral(" in ") +
                      QString::number(static_cast<double>(wait->count()) / 1000.0, 'f', 1) +
                      QStringLiteral(" s: ") + reason);
        if (!waitFor(*wait)) {
            discardIfNeverResumable(sink, record);
            return DownloadOutcome{false, true, {}};
        }
        // The next try asks for the rest only where the server gave something to check it by.
        if (sink.heldBytes() != held || !TransferCheck::canResume(record, _request.url, held)) {
            held = 0;
            writer.resetHash();
        }
    }
}

} // namespace download
