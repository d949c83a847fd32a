#include "core/network/download/transfer_engine.h"

#include "core/network/address_policy.h"
#include "core/network/download/system_libraries.h"
#include "core/network/download/transfer_decisions.h"

#include <QUrl>

#include <algorithm>
#include <memory>

namespace download {

namespace {

// One URL as libcurl's own parser reads it; the handle is what the transfer is given, so what
// was checked is what is fetched.
class CurlAddress {
public:
    CurlAddress(const CurlLibrary& curl, const QByteArray& url) : _curl(curl), handle(curl.url()) {
        // No scheme guessing and no default scheme: an address without one is refused, never
        // read as http.
        if (handle)
            _code = curl.url_set(handle, CURLUPART_URL, url.constData(), 0);
    }
    CurlAddress(const CurlAddress&) = delete;
    CurlAddress& operator=(const CurlAddress&) = delete;
    ~CurlAddress() {
        if (handle)
            _curl.url_cleanup(handle);
    }

    bool parsed() const { return handle && _code == CURLUE_OK; }
    QByteArray part(CURLUPart which, unsigned int flags = 0) const {
        char* text = nullptr;
        if (!parsed() || _curl.url_get(handle, which, &text, flags) != CURLUE_OK || !text)
            return {};
        const QByteArray copy(text);
        _curl.free(text);
        return copy;
    }

private:
    const CurlLibrary& _curl;

public:
    CURLU* const handle;

private:
    CURLUcode _code = CURLUE_OUT_OF_MEMORY;
};

QString addressError(const QByteArray& url, const CurlAddress& parsed) {
    const QString shown = QString::fromUtf8(url);
    const QUrl qt(shown, QUrl::StrictMode);
    // The rule every address of the launcher passes (any phase: the phase's own rule was applied
    // where the address was made); then libcurl's reading must be the same.
    if (std::optional<QString> refused = network::addressError(QString(), qt))
        return *refused;
    const QString scheme = qt.scheme().toLower();
    if (!parsed.parsed())
        return QStringLiteral("refused address ") + shown + QStringLiteral(" : libcurl cannot read it");
    QByteArray curlHost = parsed.part(CURLUPART_HOST).toLower();
    if (curlHost.startsWith('[') && curlHost.endsWith(']'))
        curlHost = curlHost.mid(1, curlHost.size() - 2);
    const QByteArray qtHost = qt.host(QUrl::FullyEncoded).toLower().toUtf8();
    if (parsed.part(CURLUPART_SCHEME).toLower() != scheme.toUtf8() || curlHost != qtHost ||
        parsed.part(CURLUPART_PORT, CURLU_DEFAULT_PORT).toInt() !=
            qt.port(scheme == QStringLiteral("https") ? 443 : 80))
        return QStringLiteral("refused address ") + shown +
               QStringLiteral(" : libcurl reads it as another address (") +
               QString::fromUtf8(parsed.part(CURLUPART_URL)) + u')';
    return {};
}

} // namespace

QString transferAddressError(const QByteArray& url) {
    QString error;
    const CurlLibrary* curl = curlLibrary(&error);
    if (!curl)
        return error;
    const CurlAddress parsed(*curl, url);
    return addressError(url, parsed);
}

std::chrono::nanoseconds Pacer::waitAt(Clock::time_point now) {
    if (_rate <= 0)
        return std::chrono::nanoseconds(0);
    const auto due = std::chrono::nanoseconds(
        static_cast<long long>(static_cast<double>(_taken) * 1e9 / static_cast<double>(_rate)));
    auto elapsed = now - _anchor;
    if (elapsed > due + _credit) {
        _anchor += elapsed - due - _credit;
        elapsed = due + _credit;
    }
    return due > elapsed ? std::chrono::duration_cast<std::chrono::nanoseconds>(due - elapsed)
                         : std::chrono::nanoseconds(0);
}

struct TransferEngine::Running {
    using Clock = std::chrono::steady_clock;

    TransferEngine* engine;
    TransferReceiver* receiver;
    Pacer* pacer; // shared by the transfers that run together: the cap is on their sum
    TransferResult result;
    AnswerHeaders pending; // headers of the answer being received (redirects start it again)
    bool paused = false;
    Clock::time_point pausedUntil{};
    Clock::time_point lastBody{}; // when the receiver last heard a piece

    void begin() {
        if (result.answered)
            return;
        result.answered = true;
        result.headers = pending;
        if (!receiver->answerBegins(result.headers))
            result.stoppedByReceiver = true;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Running*>(user);
        const size_t bytes = size * count;
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(bytes)).trimmed();
        if (line.startsWith("HTTP/")) {
            self->pending = AnswerHeaders{};
            self->pending.status = line.split(' ').value(1).toInt();
            return bytes;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return bytes;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            self->pending.contentLength = ok ? length : -1;
        } else if (name == "content-range") {
            self->pending.contentRange = value;
        } else if (name == "content-encoding") {
            self->pending.contentEncoding = value;
        } else if (name == "etag") {
            self->pending.etag = value;
        } else if (name == "last-modified") {
            self->pending.lastModified = value;
        } else if (name == "retry-after") {
            self->pending.retryAfter = value;
        } else if (name == "accept-ranges") {
            self->pending.acceptRanges = value;
        }
        return bytes;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Running*>(user);
        const size_t bytes = size * count;
        self->begin();
        if (self->result.stoppedByReceiver)
            return CURL_WRITEFUNC_ERROR;
        if (self->pacer->paces()) {
            // Ahead of the cap: libcurl keeps this piece and hands it again once unpaused.
            const Clock::time_point now = Clock::now();
            const auto wait = self->pacer->waitAt(now);
            if (wait.count() > 0) {
                self->paused = true;
                self->pausedUntil = now + wait;
                return CURL_WRITEFUNC_PAUSE;
            }
            self->pacer->took(static_cast<qint64>(bytes));
        }
        self->lastBody = Clock::now();
        if (!self->receiver->bodyReceived(data, static_cast<qint64>(bytes))) {
            self->result.stoppedByReceiver = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return bytes;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Running*>(user)->engine->isCancelled() ? 1 : 0;
    }
};

// libcurl is loaded by the first transfer, on the download's thread, not by the window's thread
// that creates the engine.
TransferEngine::TransferEngine() = default;

TransferEngine::~TransferEngine() {
    if (CURLM* multi = static_cast<CURLM*>(_multi.load()))
        _curl->multi_cleanup(multi);
}

void TransferEngine::cancel() {
    _cancelled = true;
    // A transfer that has not made its handle yet sees the flag once it has.
    if (CURLM* multi = static_cast<CURLM*>(_multi.load()))
        _curl->multi_wakeup(multi);
}

namespace {

// One transfer's libcurl objects: the easy handle, its header list and its place in the multi
// handle are given back on every way out of run(), in the order libcurl asks for.
class EasyTransfer {
public:
    explicit EasyTransfer(const CurlLibrary& curl) : easy(curl.easy_init()), _curl(curl) {}
    EasyTransfer(const EasyTransfer&) = delete;
    EasyTransfer& operator=(const EasyTransfer&) = delete;
    ~EasyTransfer() {
        detach();
        if (headers)
            _curl.slist_free_all(headers);
        if (easy)
            _curl.easy_cleanup(easy);
    }
    void addHeader(const QByteArray& line) {
        if (curl_slist* longer = _curl.slist_append(headers, line.constData()))
            headers = longer;
    }
    void attachTo(CURLM* multi) {
        if (_curl.multi_add_handle(multi, easy) == CURLM_OK)
            _multi = multi;
    }
    void detach() {
        if (_multi)
            _curl.multi_remove_handle(_multi, easy);
        _multi = nullptr;
    }

    CURL* const easy;
    curl_slist* headers = nullptr;

private:
    const CurlLibrary& _curl;
    CURLM* _multi = nullptr;
};

} // namespace

// One transfer's libcurl objects and what they point into, alive from its start to its end.
struct TransferEngine::Active {
    Active(const CurlLibrary& curl, const QByteArray& url, Running running)
        : running(std::move(running)), address(curl, url), transfer(curl) {}
    Running running;
    // The address libcurl fetches is the one handle its parser made and that was checked
    // against Qt's reading; it outlives the transfer that reads it.
    const CurlAddress address;
    EasyTransfer transfer;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

bool TransferEngine::ready(QString* error) {
    if (_multi.load())
        return true;
    const CurlLibrary* curl = curlLibrary(error);
    CURLM* multi = curl ? curl->multi_init() : nullptr;
    if (!multi) {
        if (curl)
            *error = QStringLiteral("cannot start a libcurl transfer");
        return false;
    }
    _curl = curl;
    _multi = multi;
    return true;
}

std::unique_ptr<TransferEngine::Active> TransferEngine::prepare(const TransferSet::Due& due, Pacer& pacer,
                                                                TransferResult* refused) {
    const TransferRequest& request = due.request;
    const CurlLibrary& curl = *_curl;
    auto active = std::make_unique<Active>(curl, request.url, Running{this, due.receiver, &pacer});
    // Nothing is sent for an address the two parsers read differently.
    if (QString why = addressError(request.url, active->address); !why.isEmpty()) {
        refused->transportError = std::move(why);
        return nullptr;
    }
    CURL* easy = active->transfer.easy;
    if (!easy) {
        refused->transportError = QStringLiteral("cannot start a libcurl transfer");
        return nullptr;
    }
    const bool https = active->address.part(CURLUPART_SCHEME).toLower() == "https";
    // The settings the transfer's safety rests on: a library that refuses one of them does not
    // get to send anything.
    const QByteArray& authorityFile = request.authorityFile;
    const std::pair<const char*, CURLcode> safety[] = {
        {"the address", curl.easy_setopt(easy, CURLOPT_CURLU, active->address.handle)},
        {"the protocols", curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, https ? "https" : "http")},
        // Never from https down to plain http on a redirect.
        {"the redirect protocols",
         curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https")},
        {"certificate checks", curl.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L)},
        {"host name checks", curl.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L)},
        {"the trusted authorities", authorityFile.isEmpty()
                                        ? CURLE_OK
                                        : curl.easy_setopt(easy, CURLOPT_CAINFO, authorityFile.constData())},
    };
    for (const auto& [what, code] : safety) {
        if (code != CURLE_OK) {
            refused->transportError = QStringLiteral("libcurl refused ") + QLatin1String(what) +
                                      QStringLiteral(": ") + QString::fromUtf8(curl.easy_strerror(code));
            return nullptr;
        }
    }
    if (request.offset > 0 && !request.ifRange.isEmpty())
        active->transfer.addHeader("If-Range: " + request.ifRange);
    curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, active->errorBuffer);
    curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects));
    curl.easy_setopt(easy, CURLOPT_PROXY, request.proxy.constData());
    curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::max(1, request.connectSeconds)));
    curl.easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1, request.stallSeconds)));
    // Ask for the file as it is (a setup program gains nothing from compression, and ranges of
    // an encoded answer cannot continue a file), but decode one a server encodes anyway.
    curl.easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "identity");
    // libcurl copies the range's text.
    if (request.offset > 0 || request.end > 0) {
        const QByteArray range = QByteArray::number(request.offset) + '-' +
                                 (request.end > 0 ? QByteArray::number(request.end - 1) : QByteArray());
        curl.easy_setopt(easy, CURLOPT_RANGE, range.constData());
    }
    if (active->transfer.headers)
        curl.easy_setopt(easy, CURLOPT_HTTPHEADER, active->transfer.headers);
    if (request.rateLimitBytesPerSecond > 0) {
        // Small pieces keep a capped transfer even, not bursts of a whole buffer.
        curl.easy_setopt(
            easy, CURLOPT_BUFFERSIZE,
            static_cast<long>(std::clamp<qint64>(request.rateLimitBytesPerSecond / 20, 1024, 512 * 1024)));
    } else {
        curl.easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024L);
    }
    Running* running = &active->running;
    curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Running::onHeader);
    curl.easy_setopt(easy, CURLOPT_HEADERDATA, running);
    curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Running::onBody);
    curl.easy_setopt(easy, CURLOPT_WRITEDATA, running);
    curl.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Running::onProgress);
    curl.easy_setopt(easy, CURLOPT_XFERINFODATA, running);
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A cancel (the launcher closing, an abort) must not wait for a name lookup that never
    // answers: the resolver's thread is left to end by itself instead of joined (libcurl 7.87;
    // an older one ignores it and joins).
    curl.easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    return active;
}

namespace {

// The set of one transfer that run() hands to runTogether().
class SingleTransfer : public TransferSet {
public:
    SingleTransfer(const TransferRequest& request, TransferReceiver& receiver) : _due{request, &receiver} {}
    std::vector<Due> due(Clock::time_point) override {
        if (_started)
            return {};
        _started = true;
        return {_due};
    }
    std::optional<Clock::time_point> nextDue() const override { return std::nullopt; }
    void ended(TransferReceiver&, const TransferResult& result) override { this->result = result; }
    bool finished() const override { return _started; }
    TransferResult result;

private:
    Due _due;
    bool _started = false;
};

} // namespace

TransferResult TransferEngine::run(const TransferRequest& request, TransferReceiver& receiver) {
    SingleTransfer single(request, receiver);
    if (!runTogether(single, request.rateLimitBytesPerSecond)) {
        TransferResult cancelled;
        cancelled.cancelled = true;
        return cancelled;
    }
    return single.result;
}

// One runTogether(): the transfers of a set on the engine's multi handle, turn by turn.
class TransferEngine::Together {
public:
    using Clock = Running::Clock;
    using Actives = std::vector<std::unique_ptr<Active>>;

    Together(TransferEngine& engine, TransferSet& set, qint64 rateLimitBytesPerSecond)
        : _engine(engine), _set(set), _curl(*engine._curl), _multi(static_cast<CURLM*>(engine._multi.load())),
          _pacer(rateLimitBytesPerSecond, Clock::now()) {}

    // Cuts what still runs: after a cancel the set hears nothing more.
    ~Together() {
        for (const std::unique_ptr<Active>& active : _running)
            active->transfer.detach();
    }

    bool finished() const { return _running.empty() && _set.finished(); }

    // Starts what the set says is due; a transfer that cannot start ends at once.
    void startDue(Clock::time_point now) {
        for (const TransferSet::Due& due : _set.due(now)) {
            TransferResult refused;
            std::unique_ptr<Active> active = _engine.prepare(due, _pacer, &refused);
            if (!active) {
                _set.ended(*due.receiver, refused);
                continue;
            }
            active->transfer.attachTo(_multi);
            _running.push_back(std::move(active));
        }
    }

    // Lets libcurl move every transfer on: paused ones whose time has come first, then the ends
    // it reports are told to the set.
    void perform(Clock::time_point now) {
        for (const std::unique_ptr<Active>& active : _running) {
            if (active->running.paused && now >= active->running.pausedUntil) {
                active->running.paused = false;
                _curl.easy_pause(active->transfer.easy, CURLPAUSE_CONT);
            }
        }
        int stillRunning = 0;
        _curl.multi_perform(_multi, &stillRunning);
        int queued = 0;
        while (CURLMsg* message = _curl.multi_info_read(_multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            const auto which = std::find_if(_running.begin(), _running.end(), [&](const auto& active) {
                return active->transfer.easy == message->easy_handle;
            });
            if (which != _running.end())
                end(which, message->data.result);
        }
    }

    // How long the next wait may be: a second at most, less for a due retry or a paused
    // transfer. Bytes a receiver keeps back reach the file once its connection pauses for 50 ms:
    // a stalled or slow transfer leaves on disk what it brought, as if every piece were written at
    // once. False when a receiver stopped its transfer then (look again at once).
    bool waitFor(Clock::time_point now, int* timeoutMs) {
        *timeoutMs = 1000;
        if (const std::optional<Clock::time_point> next = _set.nextDue())
            *timeoutMs = clampedMs(*next - now, *timeoutMs);
        for (auto which = _running.begin(); which != _running.end(); ++which) {
            Running& one = (*which)->running;
            if (one.paused)
                *timeoutMs = clampedMs(one.pausedUntil - now, *timeoutMs);
            if (!one.receiver->holdsBytes())
                continue;
            constexpr auto pause = std::chrono::milliseconds(50);
            const auto quietFor = now - one.lastBody;
            if (quietFor < pause) {
                *timeoutMs = clampedMs(pause - quietFor, *timeoutMs);
            } else if (!one.receiver->quiet()) {
                one.result.stoppedByReceiver = true;
                end(which, CURLE_WRITE_ERROR);
                return false;
            }
        }
        return true;
    }

    void poll(int timeoutMs) { _curl.multi_poll(_multi, nullptr, 0, timeoutMs, nullptr); }

private:
    static int clampedMs(Clock::duration left, int most) {
        return static_cast<int>(
            std::clamp<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 0, most));
    }

    // The transfer's end as the set hears it.
    void end(Actives::iterator which, CURLcode code) {
        Active& active = **which;
        active.transfer.detach();
        TransferResult& result = active.running.result;
        if (code == CURLE_OK || result.stoppedByReceiver) {
            // An answer without a body (a 416, an empty file) has headers all the same.
            if (code == CURLE_OK)
                active.running.begin();
        } else {
            result.transportError =
                QString::fromUtf8(active.errorBuffer[0] ? active.errorBuffer : _curl.easy_strerror(code));
            result.transientTransport = isTransientTransport(code, result.transportError);
            // The status line may have come before the transfer broke off.
            if (!result.answered)
                result.headers = active.running.pending;
        }
        const TransferResult ended = result;
        TransferReceiver& receiver = *active.running.receiver;
        _running.erase(which);
        _set.ended(receiver, ended);
    }

    TransferEngine& _engine;
    TransferSet& _set;
    const CurlLibrary& _curl;
    CURLM* const _multi;
    Pacer _pacer; // shared by the transfers: the cap is on their sum
    Actives _running;
};

bool TransferEngine::runTogether(TransferSet& set, qint64 rateLimitBytesPerSecond) {
    using Clock = Running::Clock;
    QString notReady;
    if (!ready(&notReady)) {
        // Every transfer due fails the same way: nothing can be fetched.
        for (const TransferSet::Due& due : set.due(Clock::now())) {
            TransferResult failed;
            failed.transportError = notReady;
            set.ended(*due.receiver, failed);
        }
        return !isCancelled();
    }
    Together together(*this, set, rateLimitBytesPerSecond);
    while (!isCancelled()) {
        together.startDue(Clock::now());
        if (together.finished())
            break;
        together.perform(Clock::now());
        if (isCancelled() || together.finished())
            break;
        int timeoutMs = 0;
        if (together.waitFor(Clock::now(), &timeoutMs))
            together.poll(timeoutMs);
    }
    return !isCancelled();
}

} // namespace download
