#include "core/network/download/transfer_engine.h"

#include "core/network/download/system_libraries.h"

#include <algorithm>

namespace download {

namespace {

bool isTransientCode(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_HTTP2:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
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

} // namespace

std::chrono::nanoseconds paceWait(qint64 received, std::chrono::nanoseconds elapsed, qint64 bytesPerSecond) {
    if (bytesPerSecond <= 0 || received <= 0)
        return std::chrono::nanoseconds(0);
    const auto due = std::chrono::nanoseconds(
        static_cast<long long>(static_cast<double>(received) * 1e9 / static_cast<double>(bytesPerSecond)));
    return due > elapsed ? due - elapsed : std::chrono::nanoseconds(0);
}

struct TransferEngine::Running {
    using Clock = std::chrono::steady_clock;

    TransferEngine* engine;
    TransferReceiver* receiver;
    TransferResult result;
    AnswerHeaders pending; // headers of the answer being received (redirects start it again)
    qint64 bytesPerSecond = 0;
    Clock::time_point started{};
    qint64 received = 0;
    bool paused = false;
    Clock::time_point pausedUntil{};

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
        }
        return bytes;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Running*>(user);
        const size_t bytes = size * count;
        self->begin();
        if (self->result.stoppedByReceiver)
            return CURL_WRITEFUNC_ERROR;
        if (self->bytesPerSecond > 0) {
            // Ahead of the cap: libcurl keeps this piece and hands it again once unpaused.
            const Clock::time_point now = Clock::now();
            const auto wait = paceWait(self->received, now - self->started, self->bytesPerSecond);
            if (wait.count() > 0) {
                self->paused = true;
                self->pausedUntil = now + wait;
                return CURL_WRITEFUNC_PAUSE;
            }
        }
        self->received += static_cast<qint64>(bytes);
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

TransferResult TransferEngine::run(const TransferRequest& request, TransferReceiver& receiver) {
    Running running{this, &receiver, {}, {}, request.rateLimitBytesPerSecond, Running::Clock::now()};
    if (!_multi.load()) {
        QString error;
        const CurlLibrary* curl = curlLibrary(&error);
        CURLM* multi = curl ? curl->multi_init() : nullptr;
        if (!multi) {
            running.result.transportError = curl ? QStringLiteral("cannot start a libcurl transfer") : error;
            return running.result;
        }
        _curl = curl;
        _multi = multi;
    }
    if (isCancelled()) {
        running.result.cancelled = true;
        return running.result;
    }
    const CurlLibrary& curl = *_curl;
    EasyTransfer transfer(curl);
    CURL* easy = transfer.easy;
    if (!easy) {
        running.result.transportError = QStringLiteral("cannot start a libcurl transfer");
        return running.result;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray range = QByteArray::number(request.offset) + '-';
    if (request.offset > 0 && !request.ifRange.isEmpty())
        transfer.addHeader("If-Range: " + request.ifRange);
    curl_slist* headers = transfer.headers;

    curl.easy_setopt(easy, CURLOPT_URL, request.url.constData());
    curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects));
    curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Never from https down to plain http on a redirect.
    curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                     request.url.startsWith("https:") ? "https" : "http,https");
    curl.easy_setopt(easy, CURLOPT_PROXY, request.proxy.constData());
    curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::max(1, request.connectSeconds)));
    curl.easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1, request.stallSeconds)));
    // Ask for the file as it is (a setup program gains nothing from compression, and ranges of
    // an encoded answer cannot continue a file), but decode one a server encodes anyway.
    curl.easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "identity");
    if (request.offset > 0)
        curl.easy_setopt(easy, CURLOPT_RANGE, range.constData());
    if (headers)
        curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (request.rateLimitBytesPerSecond > 0) {
        // Small pieces keep a capped transfer even, not bursts of a whole buffer.
        curl.easy_setopt(
            easy, CURLOPT_BUFFERSIZE,
            static_cast<long>(std::clamp<qint64>(request.rateLimitBytesPerSecond / 20, 1024, 512 * 1024)));
    } else {
        curl.easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024L);
    }
    curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Running::onHeader);
    curl.easy_setopt(easy, CURLOPT_HEADERDATA, &running);
    curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Running::onBody);
    curl.easy_setopt(easy, CURLOPT_WRITEDATA, &running);
    curl.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Running::onProgress);
    curl.easy_setopt(easy, CURLOPT_XFERINFODATA, &running);
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);

    auto* multi = static_cast<CURLM*>(_multi.load());
    transfer.attachTo(multi);
    int stillRunning = 1;
    CURLcode code = CURLE_OK;
    while (true) {
        if (running.paused && Running::Clock::now() >= running.pausedUntil) {
            running.paused = false;
            curl.easy_pause(easy, CURLPAUSE_CONT);
        }
        curl.multi_perform(multi, &stillRunning);
        if (!stillRunning || isCancelled())
            break;
        int timeoutMs = 1000;
        if (running.paused) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(running.pausedUntil - Running::Clock::now());
            timeoutMs = static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
        }
        curl.multi_poll(multi, nullptr, 0, timeoutMs, nullptr);
    }
    int queued = 0;
    while (CURLMsg* message = curl.multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            code = message->data.result;
    }
    transfer.detach();

    if (isCancelled()) {
        running.result.cancelled = true;
    } else if (code == CURLE_OK || running.result.stoppedByReceiver) {
        // An answer without a body (a 416, an empty file) has headers all the same.
        if (code == CURLE_OK)
            running.begin();
    } else {
        running.result.transportError =
            QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl.easy_strerror(code));
        running.result.transientTransport = isTransientCode(code);
        // The status line may have come before the transfer broke off.
        if (!running.result.answered)
            running.result.headers = running.pending;
    }
    return running.result;
}

} // namespace download
