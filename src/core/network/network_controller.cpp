#include "core/network/network_controller.h"

#include "core/base/env.h"
#include "core/network/address_policy.h"
#include "core/network/answer_decisions.h"
#include "core/network/download/proxy_lookup.h"
#include "core/base/task.h"
#include "platform/platform_services.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

namespace network {

namespace {

constexpr int kMaxRedirects = 5;

// Owns a reply for the length of a coroutine. The manager deletes its replies when it goes
// first, so ownership is checked rather than assumed.
struct ReplyHolder {
    QPointer<QNetworkReply> reply;
    ~ReplyHolder() {
        if (reply)
            reply->deleteLater();
    }
};

QString statusText(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? QString::number(status.toInt()) : QStringLiteral("null");
}

// The transport's reason for a failed exchange, on a line of its own beside the failure's
// message (which stays the system's own "failed to request : …").
void logRequestError(const QString& reason, const QString& message) {
    core::logLine(QStringLiteral("request error : ") + reason + QStringLiteral(" (") + message + u')');
}

bool isJsonContentType(const QNetworkReply& reply) {
    const QByteArray header = reply.rawHeader("Content-Type");
    const qsizetype parameters = header.indexOf(';');
    const QByteArray mediaType = (parameters < 0 ? header : header.left(parameters)).trimmed().toLower();
    return mediaType == "application/json" || mediaType == "text/json" || mediaType.endsWith("+json");
}

// RFC 3986, 5.2.4.
QString removeDotSegments(QString input) {
    QString output;
    while (!input.isEmpty()) {
        if (input.startsWith(QStringLiteral("../"))) {
            input.remove(0, 3);
        } else if (input.startsWith(QStringLiteral("./"))) {
            input.remove(0, 2);
        } else if (input.startsWith(QStringLiteral("/./"))) {
            input.remove(0, 2);
        } else if (input == QStringLiteral("/.")) {
            input = QStringLiteral("/");
        } else if (input.startsWith(QStringLiteral("/../")) || input == QStringLiteral("/..")) {
            input = input.size() == 3 ? QStringLiteral("/") : input.mid(3);
            output.truncate(std::max<qsizetype>(0, output.lastIndexOf(u'/')));
        } else if (input == QStringLiteral(".") || input == QStringLiteral("..")) {
            input.clear();
        } else {
            const qsizetype next = input.indexOf(u'/', 1);
            const qsizetype end = next < 0 ? input.size() : next;
            output += input.left(end);
            input.remove(0, end);
        }
    }
    return output;
}

} // namespace

// Counts an exchange or download as in flight for as long as its task runs; the controller
// may go first.
class NetworkController::InFlight {
public:
    explicit InFlight(NetworkController* controller) : _controller(controller) { ++controller->_inFlight; }
    ~InFlight() {
        if (_controller)
            --_controller->_inFlight;
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    QPointer<NetworkController> _controller;
};

struct NetworkController::DownloadTarget {
    const char* envKey;
    const char* logName;
    double (NetworkRepository::*ratio)(double);
    bool (NetworkRepository::*finished)();
    download::DownloadFailure (NetworkRepository::*failed)(const download::DownloadFailure&);
};

NetworkController::NetworkController(QObject* parent)
    : NetworkController(platform::createConnectivity(), parent) {}

NetworkController::NetworkController(std::unique_ptr<platform::Connectivity> connectivity, QObject* parent)
    : QObject(parent), httpClient(std::make_unique<QNetworkAccessManager>()),
      networkRepository(std::make_unique<NetworkRepository>()), _connectivity(std::move(connectivity)) {
    _baseUrl = QUrl(selectEndPoint());
    _servicePhase = core::Env::get(QStringLiteral("SERVICE_PHASE"));
    if (!_baseUrl.isEmpty() && _baseUrl.host().isEmpty())
        throw core::LauncherException(QStringLiteral("Invalid base address: ") + _baseUrl.toString());
    // A production build pointed at a plain-http service is a configuration error: refused at
    // start, like a base address without a host.
    if (!_baseUrl.isEmpty())
        network::checkAddress(_servicePhase, _baseUrl);
    // No time-outs: a slow setup-program host must not end a download that is still moving.
    httpClient->setTransferTimeout(0);
    httpClient->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

    // The test suites that are not about retrying set the number of retries here.
    bool retriesGiven = false;
    const int retries = qEnvironmentVariableIntValue("ZENTHRA_DOWNLOAD_RETRIES", &retriesGiven);
    if (retriesGiven && retries >= 0)
        _downloadSettings.retry.retries = retries;

    core::detach(initConnectivity());
    connect(_connectivity.get(), &platform::Connectivity::connectivityChanged, this,
            [this](platform::ConnectionKind kind) { _updateConnectionStatus(kind); });
}

NetworkController::~NetworkController() {
    endWorker();
}

void NetworkController::abort() {
    _aborted = true;
    // Each abort resumes its exchange's task at once, which may ask for more: those are refused,
    // and the replies are held weakly, since a resumed task lets go of its own.
    const QList<QNetworkReply*> replies = httpClient->findChildren<QNetworkReply*>();
    QList<QPointer<QNetworkReply>> running;
    for (QNetworkReply* reply : replies) {
        if (reply->isRunning())
            running << reply;
    }
    for (const QPointer<QNetworkReply>& reply : running) {
        if (reply && reply->isRunning())
            reply->abort();
    }
    endWorker();
}

void NetworkController::endWorker() {
    if (_cancelToken && _worker.joinable())
        _cancelToken->cancel();
    _worker.join();
}

QString NetworkController::selectEndPoint() {
    const QString phase = core::Env::get(QStringLiteral("SERVICE_PHASE"));
    const QString endPoint = core::Env::get(QStringLiteral("END_POINT"));
    if (phase == QStringLiteral("live"))
        return core::Env::get(QStringLiteral("END_POINT_LIVE"));
    return endPoint;
}

QUrl NetworkController::requestAddress(const QString& baseAddress, const QString& address) {
    // Read as the URL standard reads an address: blanks and control characters around it do not
    // count, and a scheme (a letter, then letters, digits, "+", "-" or "."; any letter case)
    // before a colon makes it absolute. Only an address without one is a path on the service;
    // a scheme other than http and https is then refused by the address rule, not joined.
    qsizetype first = 0, end = address.size();
    while (first < end && address.at(first).unicode() <= 0x20)
        ++first;
    while (end > first && address.at(end - 1).unicode() <= 0x20)
        --end;
    const QString path = address.sliced(first, end - first);
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (scheme.match(path).hasMatch())
        return QUrl(path);
    QString joined = baseAddress + path;
    if (joined.count(QStringLiteral(":/")) == 1) {
        const qsizetype after = joined.indexOf(QStringLiteral(":/")) + 2;
        joined = joined.left(after) + joined.mid(after).replace(QStringLiteral("//"), QStringLiteral("/"));
    }
    QUrl url(joined);
    url.setPath(removeDotSegments(url.path(QUrl::FullyEncoded)), QUrl::StrictMode);
    return url;
}

QNetworkRequest NetworkController::makeRequest(const QUrl& url) const {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(0);
    return request;
}

// The answer to `sent` as it arrives, within the service's bounds: a connection not made, an
// answer not complete in time or larger than allowed ends the exchange here, and says why.
QCoro::Task<NetworkController::Received> NetworkController::receiveWithin(QNetworkReply* sent,
                                                                          ServiceLimits limits) {
    QString abortReason;
    QByteArray bytes;
    {
        // Connections and timers die with this scope, before the locals they use.
        QObject context;
        QTimer connectDeadline;
        QTimer deadline;
        connectDeadline.setSingleShot(true);
        deadline.setSingleShot(true);
        // The abort is queued: the coroutine then resumes from the event loop, not from inside
        // a timer or a signal of the reply that this scope is about to tear down.
        const auto abortWith = [&abortReason, sent](const QString& reason) {
            if (!abortReason.isEmpty())
                return;
            abortReason = reason;
            QMetaObject::invokeMethod(sent, &QNetworkReply::abort, Qt::QueuedConnection);
        };
        connect(&connectDeadline, &QTimer::timeout, &context, [&abortWith, &limits]() {
            abortWith(QStringLiteral("not sent within ") + QString::number(limits.connect.count()) +
                      QStringLiteral(" ms (no connection)"));
        });
        connect(&deadline, &QTimer::timeout, &context, [&abortWith, &limits]() {
            abortWith(QStringLiteral("no complete answer within ") + QString::number(limits.total.count()) +
                      QStringLiteral(" ms"));
        });
        // Every new connection (a redirect's too) gets the connect bound again.
        connect(sent, &QNetworkReply::socketStartedConnecting, &context,
                [&connectDeadline]() { connectDeadline.start(); });
        connect(sent, &QNetworkReply::requestSent, &context,
                [&connectDeadline]() { connectDeadline.stop(); });
        const auto tooLarge = [&abortWith, &limits]() {
            abortWith(QStringLiteral("answer larger than ") + QString::number(limits.maxAnswerBytes) +
                      QStringLiteral(" bytes"));
        };
        connect(sent, &QNetworkReply::metaDataChanged, &context, [sent, &tooLarge, &limits]() {
            const QVariant length = sent->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > limits.maxAnswerBytes)
                tooLarge();
        });
        // The body is kept here as it arrives, so the bound holds also for an answer that
        // states no length.
        connect(
            sent, &QNetworkReply::readyRead, &context, [sent, &bytes, &abortReason, &tooLarge, &limits]() {
                if (!abortReason.isEmpty() || bytes.size() + sent->bytesAvailable() > limits.maxAnswerBytes) {
                    tooLarge();
                    sent->readAll(); // dropped: the answer is refused
                    return;
                }
                bytes += sent->readAll();
            });
        connectDeadline.start(limits.connect);
        deadline.start(limits.total);
        co_await sent;
    }
    co_return Received{abortReason, bytes};
}

QCoro::Task<NetworkController::Answer> NetworkController::post(QString path, QByteArray body) {
    const QUrl url = requestAddress(path);
    network::checkAddress(_servicePhase, url);
    if (_aborted) {
        const QString message = QStringLiteral("failed to request : null");
        logRequestError(QStringLiteral("the launcher's exchanges were stopped"), message);
        throw core::LauncherException(message);
    }
    QPointer<NetworkController> self(this);
    const InFlight inFlight(this);
    const ServiceLimits limits = _serviceLimits;
    ReplyHolder holder;
    holder.reply = httpClient->post(makeRequest(url), body);
    Received received = co_await receiveWithin(holder.reply, limits);
    QNetworkReply* const reply = holder.reply;
    if (!reply)
        throw core::LauncherException(QStringLiteral("failed to request : null"));
    if (received.abortReason.isEmpty() && self && self->_aborted &&
        reply->error() == QNetworkReply::OperationCanceledError)
        received.abortReason =
            QStringLiteral("ended before its answer: the launcher's exchanges were stopped");
    if (received.abortReason.isEmpty() && reply->error() == QNetworkReply::NoError &&
        reply->bytesAvailable() > 0)
        received.bytes += reply->readAll();
    const QString status = statusText(*reply);
    const bool chunked = reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
    const QVariant statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const network::ServiceAnswerVerdict verdict = network::judgeServiceAnswer(
        {received.abortReason, static_cast<int>(reply->error()), reply->errorString(),
         statusCode.isValid() ? statusCode.toInt() : 0, chunked, received.bytes.isEmpty()});
    if (!verdict.ok) {
        if (verdict.logBody)
            core::logLine(QStringLiteral("res : ") + QString::fromUtf8(received.bytes));
        if (!verdict.loggedReason.isEmpty())
            logRequestError(verdict.loggedReason, verdict.message);
        throw core::LauncherException(verdict.message);
    }

    // A chunked answer labelled JSON that does not decode is a broken transfer too.
    const auto brokenChunked = [&]() {
        core::logLine(QStringLiteral("res : ") + QString::fromUtf8(received.bytes));
        const QString message = QStringLiteral("failed to request : ") + status;
        logRequestError(QStringLiteral("the chunked answer did not end cleanly"), message);
        return core::LauncherException(message);
    };

    Answer answer;
    if (isJsonContentType(*reply)) {
        answer.isJson = true;
        try {
            answer.json = protocol::decodeJson(received.bytes);
        } catch (...) {
            if (chunked)
                throw brokenChunked();
            core::logLine(QStringLiteral("res : ") + QString::fromUtf8(received.bytes));
            throw;
        }
        const QString text = answer.json.isObject() ? protocol::compactJsonText(received.bytes)
                                                    : protocol::toLogText(answer.json);
        core::logLine(QStringLiteral("res : ") + text);
    } else {
        answer.text = QString::fromUtf8(received.bytes);
        core::logLine(QStringLiteral("res : ") + answer.text);
    }
    co_return answer;
}

bool NetworkController::isConnected() const {
    const platform::ConnectionKind kind = connectionStatus();
    return kind == platform::ConnectionKind::ethernet || kind == platform::ConnectionKind::wifi;
}

platform::ConnectionKind NetworkController::connectionStatus() const {
    return _connectionStatus.value_or(platform::ConnectionKind::ethernet);
}

QCoro::Task<> NetworkController::initConnectivity() {
    QPointer<NetworkController> self(this);
    platform::ConnectionKind kind;
    try {
        kind = co_await _connectivity->checkConnectivity();
    } catch (const core::LauncherException& error) {
        core::logLine(QStringLiteral("Couldn't check connectivity status ") + error.message());
        co_return;
    }
    if (self)
        _updateConnectionStatus(kind);
}

void NetworkController::_updateConnectionStatus(platform::ConnectionKind kind) {
    _connectionStatus = kind;
    core::logLine(QStringLiteral("_connectionStatus : ") + platform::toString(kind));
}

QCoro::Task<> NetworkController::downloadZenthra(QString url, QString sha256) {
    static const DownloadTarget target{
        "ZENTHRA_SETUP_FILE_NAME", "downloadZenthra", &NetworkRepository::updateDownloadRatio,
        &NetworkRepository::updateDownloadFinishedState, &NetworkRepository::updateDownloadFailed};
    co_await download(target, std::move(url), std::move(sha256));
}

QCoro::Task<> NetworkController::downloadLauncher(QString url, QString sha256) {
    static const DownloadTarget target{"LAUNCHER_SETUP_FILE_NAME", "downloadLauncher",
                                       &NetworkRepository::updateLauncherDownloadRatio,
                                       &NetworkRepository::updateLauncherDownloadFinishedState,
                                       &NetworkRepository::updateLauncherDownloadFailed};
    co_await download(target, std::move(url), std::move(sha256));
}

namespace {

// DOWNLOAD_RATE_LIMIT_KBPS in bytes per second; absent, empty or 0: no cap.
qint64 rateLimitFromEnv() {
    const QString key = QStringLiteral("DOWNLOAD_RATE_LIMIT_KBPS");
    QString value;
    try {
        value = core::Env::get(key);
    } catch (const core::LauncherException&) {
        return 0;
    }
    bool ok = false;
    const qint64 kib = value.trimmed().toLongLong(&ok);
    if (value.trimmed().isEmpty())
        return 0;
    if (!ok || kib < 0) {
        core::logLine(key + QStringLiteral(" is not a number of KiB per second, no cap: ") + value);
        return 0;
    }
    return kib * 1024;
}

// DOWNLOAD_CONNECTIONS: connections a large file is fetched over; absent or empty: `standard`.
int connectionsFromEnv(int standard) {
    const QString key = QStringLiteral("DOWNLOAD_CONNECTIONS");
    QString value;
    try {
        value = core::Env::get(key).trimmed();
    } catch (const core::LauncherException&) {
        return standard;
    }
    if (value.isEmpty())
        return standard;
    bool ok = false;
    const int count = value.toInt(&ok);
    // More than a handful only loads the server: a player's line is full long before.
    if (!ok || count < 1 || count > 16) {
        core::logLine(key + QStringLiteral(" is not a number from 1 to 16, ") + QString::number(standard) +
                      QStringLiteral(" are used: ") + value);
        return standard;
    }
    return count;
}

} // namespace

QCoro::Task<> NetworkController::download(const DownloadTarget& target, QString url, QString sha256) {
    NetworkRepository* const repository = networkRepository.get();
    // Check and set happen in one step, before the first suspension: two downloads never start
    // together.
    if (repository->isDownloading || repository->isInstalling) {
        core::logLine(QStringLiteral("다운로드 중"));
        co_return;
    }
    const QString name = QString::fromLatin1(target.logName);
    if (_aborted) {
        core::logLine(name + QStringLiteral(" refused: the launcher's downloads were stopped"));
        co_return;
    }
    repository->isDownloading = true;
    QPointer<NetworkController> self(this);
    const InFlight inFlight(this);

    download::DownloadOutcome outcome;
    try {
        const QString fileName = core::Env::get(QString::fromLatin1(target.envKey));
        const QString fullPath = QDir(platform::directories().temporaryDirectory()).filePath(fileName);
        core::logLine(name + QStringLiteral(" path ") + fullPath);
        core::logLine(name + QStringLiteral(" url ") + url);
        const QUrl address = requestAddress(url);
        // In the live phase a setup program comes over https only, refused before anything is sent.
        network::checkAddress(_servicePhase, address);
        const QString absolute = address.toString(QUrl::FullyEncoded);
        download::DownloadRequest request{name, absolute, fullPath, sha256.trimmed().toLower()};
        outcome = co_await runOnWorker(std::move(request), target);
    } catch (const core::LauncherException& error) {
        outcome.failure = download::DownloadFailure{download::DownloadFailureKind::file, error.message()};
    }
    // The controller's end cancelled it: nobody is left to tell.
    if (!self)
        co_return;
    // abort() cancelled it: the controller stays consistent, but its owner is going, so neither
    // end is published.
    if (outcome.cancelled) {
        repository->isDownloading = false;
        core::logLine(name + QStringLiteral(" cancelled"));
        co_return;
    }

    repository->isDownloading = false;
    // The file stays held, and locked against other launchers, until the step that starts it.
    if (outcome.ok)
        _downloadedFiles[QString::fromLatin1(target.envKey)] = std::move(outcome.file);
    if (outcome.ok)
        (repository->*target.finished)();
    else
        (repository->*target.failed)(outcome.failure);
}

QCoro::Task<download::DownloadOutcome> NetworkController::runOnWorker(download::DownloadRequest request,
                                                                      const DownloadTarget& target) {
    endWorker(); // the previous one has ended: it only has to be joined
    // This launcher's own lock on the file from an earlier download goes first, or it would
    // refuse this one.
    // Let go of on the worker: closing the last hold of a large file someone deleted frees its
    // blocks, which takes the system a while.
    auto earlier = std::make_shared<std::optional<download::DownloadedFile>>(
        takeDownloadedFile(QString::fromLatin1(target.envKey)));
    download::prepareProxyThread();
    download::DownloadSettings settings = _downloadSettings;
    settings.rateLimitBytesPerSecond = rateLimitFromEnv();
    settings.connections = connectionsFromEnv(settings.connections);

    // Progress crosses to this thread once: the stream's own post, which delivers each fraction
    // later and in order to the listeners on this thread (its add only posts, from any thread;
    // the repository outlives the worker, which the controller joins before it goes). The
    // fraction is made here, at the stream, from the bytes the job counts.
    const auto ratio = target.ratio;
    download::DownloadJob::Listener listener;
    listener.progress = [repository = networkRepository.get(), ratio](download::Progress progress) {
        (repository->*ratio)(progress.fraction());
    };
    listener.log = [this](const QString& line) {
        QMetaObject::invokeMethod(
            this, [line]() { core::logLine(line); }, Qt::QueuedConnection);
    };
    auto job =
        std::make_shared<download::DownloadJob>(std::move(request), std::move(settings), std::move(listener));
    _cancelToken = job;

    return _worker.run([job, earlier]() {
        earlier->reset();
        return job->run();
    });
}

} // namespace network
