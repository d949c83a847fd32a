#include "core/network/network_controller.h"

#include "core/env.h"
#include "core/task.h"
#include "platform/directories.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>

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

bool isSuccess(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    const int code = status.toInt();
    return code >= 200 && code <= 299;
}

core::LauncherException requestFailure(const QNetworkReply& reply) {
    return core::LauncherException(QStringLiteral("failed to request : ") + statusText(reply));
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
    if (!_baseUrl.isEmpty() && _baseUrl.host().isEmpty())
        throw core::LauncherException(QStringLiteral("Invalid base address: ") + _baseUrl.toString());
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

void NetworkController::endWorker() {
    if (_cancelToken && _worker.joinable())
        _cancelToken->cancel();
    if (_worker.joinable())
        _worker.join();
}

QString NetworkController::selectEndPoint() {
    const QString phase = core::Env::get(QStringLiteral("SERVICE_PHASE"));
    const QString endPoint = core::Env::get(QStringLiteral("END_POINT"));
    if (phase == QStringLiteral("live"))
        return core::Env::get(QStringLiteral("END_POINT_LIVE"));
    return endPoint;
}

QUrl NetworkController::requestAddress(const QString& baseAddress, const QString& path) {
    if (path.startsWith(QStringLiteral("http:")) || path.startsWith(QStringLiteral("https:")))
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

QCoro::Task<NetworkController::Answer> NetworkController::post(QString path, QByteArray body) {
    ReplyHolder holder;
    holder.reply = httpClient->post(makeRequest(requestAddress(path)), body);
    QNetworkReply* reply = co_await holder.reply.data();
    if (!reply || !holder.reply)
        throw core::LauncherException(QStringLiteral("failed to request : null"));
    if (reply->error() != QNetworkReply::NoError || !isSuccess(*reply))
        throw requestFailure(*reply);

    const QByteArray bytes = reply->readAll();
    Answer answer;
    if (isJsonContentType(*reply)) {
        answer.isJson = true;
        try {
            answer.json = protocol::decodeJson(bytes);
        } catch (...) {
            core::logLine(QStringLiteral("res : ") + QString::fromUtf8(bytes));
            throw;
        }
        const QString text =
            answer.json.isObject() ? protocol::compactJsonText(bytes) : protocol::toLogText(answer.json);
        core::logLine(QStringLiteral("res : ") + text);
    } else {
        answer.text = QString::fromUtf8(bytes);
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

} // namespace

QCoro::Task<> NetworkController::download(const DownloadTarget& target, QString url, QString sha256) {
    NetworkRepository* const repository = networkRepository.get();
    // Check and set happen in one step, before the first suspension: two downloads never start
    // together.
    if (repository->isDownloading || repository->isInstalling) {
        core::logLine(QStringLiteral("다운로드 중"));
        co_return;
    }
    repository->isDownloading = true;
    QPointer<NetworkController> self(this);

    download::DownloadOutcome outcome;
    try {
        const QString name = QString::fromLatin1(target.logName);
        const std::filesystem::path directory = platform::temporaryDirectory();
        const QString fileName = core::Env::get(QString::fromLatin1(target.envKey));
        const QString fullPath =
            QString::fromStdU16String((directory / fileName.toStdU16String()).u16string());
        core::logLine(name + QStringLiteral(" path ") + fullPath);
        core::logLine(name + QStringLiteral(" url ") + url);
        download::DownloadRequest request{name, requestAddress(url).toString(QUrl::FullyEncoded), fullPath,
                                          sha256.trimmed().toLower()};
        outcome = co_await runOnWorker(std::move(request), target);
    } catch (const core::LauncherException& error) {
        outcome.failure = download::DownloadFailure{download::DownloadFailureKind::file, error.message()};
    }
    // The controller's end cancelled it: nobody is left to tell.
    if (!self || outcome.cancelled)
        co_return;

    repository->isDownloading = false;
    if (outcome.ok)
        (repository->*target.finished)();
    else
        (repository->*target.failed)(outcome.failure);
}

QCoro::Task<download::DownloadOutcome> NetworkController::runOnWorker(download::DownloadRequest request,
                                                                      const DownloadTarget& target) {
    endWorker(); // the previous one has ended: it only has to be joined
    download::DownloadSettings settings = _downloadSettings;
    settings.rateLimitBytesPerSecond = rateLimitFromEnv();

    // The worker never touches the repository: what it says is posted to this thread, where the
    // controller (still alive, or the post is dropped) hands it on.
    const auto ratio = target.ratio;
    download::DownloadJob::Listener listener;
    listener.progress = [this, ratio](double fraction) {
        QMetaObject::invokeMethod(
            this, [this, ratio, fraction]() { (networkRepository.get()->*ratio)(fraction); },
            Qt::QueuedConnection);
    };
    listener.log = [this](const QString& line) {
        QMetaObject::invokeMethod(
            this, [line]() { core::logLine(line); }, Qt::QueuedConnection);
    };
    auto job =
        std::make_shared<download::DownloadJob>(std::move(request), std::move(settings), std::move(listener));
    _cancelToken = job;

    QPromise<download::DownloadOutcome> promise;
    QFuture<download::DownloadOutcome> future = promise.future();
    _worker = std::thread([job, promise = std::move(promise)]() mutable {
        promise.start();
        promise.addResult(job->run());
        promise.finish();
    });
    co_return co_await future;
}
