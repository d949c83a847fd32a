#pragma once

#include "core/base/launcher_exception.h"
#include "core/base/log.h"
#include "core/base/off_thread.h"
#include "core/network/download/download_job.h"
#include "core/network/network_repository/network_repository.h"
#include "core/network/protocol/protocol_factory.h"
#include "core/network/protocol/protocol_json.h"
#include "platform/connectivity.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace network {

// What `NetworkController::request` completes with: one answer message, a list of them when
// the body was a JSON array, or nothing when the factory knows no message for the type.
template <typename T>
struct ProtocolAnswer {
    std::optional<T> message;
    std::optional<std::vector<std::optional<T>>> list;

    // The single answer message both exchanges expect. Throws core::LauncherException when the
    // service sent a list or the type has no message, instead of handing out an empty default.
    const T& single() const {
        if (!message)
            throw core::LauncherException(QStringLiteral("FormatException: expected one ") +
                                          QString::fromStdString(T::descriptor()->full_name()) +
                                          QStringLiteral(" answer"));
        return *message;
    }
};

// The launcher's one gateway to the network: the protocol exchanges with the launcher service,
// the connection kind, and the two downloads of setup programs. Created once by the
// application root and shared by type; it lives as long as the process.
class NetworkController : public QObject {
    Q_OBJECT
public:
    // Reads SERVICE_PHASE and END_POINT, and END_POINT_LIVE in the live phase (a missing key
    // ends construction with the environment's error); a base address that is not empty and
    // has no host ends it too. Starts watching connectivity (platform::createConnectivity).
    explicit NetworkController(QObject* parent = nullptr);
    // The same with a given connectivity monitor (tests).
    explicit NetworkController(std::unique_ptr<platform::Connectivity> connectivity,
                               QObject* parent = nullptr);
    ~NetworkController() override;

    // Set at construction, never replaced.
    const std::unique_ptr<QNetworkAccessManager> httpClient;
    const protocol::ProtocolFactory protocolFactory{};
    const std::unique_ptr<NetworkRepository> networkRepository;

    const QUrl& baseUrl() const { return _baseUrl; }
    // SERVICE_PHASE as read at construction; decides which addresses may be used
    // (network::addressError).
    const QString& servicePhase() const { return _servicePhase; }

    // Bounds of one service exchange (login, notices). A service that never answers, drips its
    // answer or sends one without end must end in the request failure, never in a loading
    // screen that waits for good. Downloads have bounds of their own.
    struct ServiceLimits {
        // From the start of the request until it is sent (name lookup, connection, TLS).
        std::chrono::milliseconds connect{15000};
        // From the start of the request until the whole answer is in.
        std::chrono::milliseconds total{60000};
        // An answer body larger than this (stated or received) is refused.
        qint64 maxAnswerBytes = 4 << 20;
    };
    const ServiceLimits& serviceLimits() const { return _serviceLimits; }
    // Tests shorten the bounds so that they run in seconds.
    void setServiceLimits(const ServiceLimits& limits) { _serviceLimits = limits; }

    // Exactly "live" selects END_POINT_LIVE; any other phase, whatever its case, END_POINT.
    static QString selectEndPoint();

    // The address of a request or download, without the blanks and control characters around
    // it: one with a scheme (any letter case: "HTTP://…", "ftp://…") is used as it stands, and
    // the address rule then accepts only http and https; one without is appended to the base
    // address, doubled slashes after the scheme are collapsed (only when ":/" occurs once), and
    // dot segments are removed.
    static QUrl requestAddress(const QString& baseAddress, const QString& address);
    QUrl requestAddress(const QString& path) const { return requestAddress(_baseUrl.toString(), path); }

    // POSTs `message` as compact JSON to `path` and reads the answer into a fresh `Res`.
    // Logs "req : {…}" and "res : …". Fails with core::LauncherException:
    //   "failed to request : <status>" (or "null" without an answer) for any status outside
    //   200–299 and any transport failure — a refused connection, a TLS error, a transfer broken
    //   off, a chunked answer that did not end cleanly, an exchange past serviceLimits() — with
    //   the transport's reason on a log line of its own; "FormatException: …" when the answer
    //   cannot be read (not labelled JSON, not an object, a member of the wrong kind);
    //   network::addressError's reason, before anything is sent, for an address the service
    //   phase does not allow.
    template <typename Res, typename Req>
    QCoro::Task<ProtocolAnswer<Res>> request(QString path, Req message);

    // True for ethernet and wifi; true before the monitor has answered.
    bool isConnected() const;
    // The last kind the monitor reported, or ethernet before the first report.
    platform::ConnectionKind connectionStatus() const;

    // Asks the monitor once; a platform failure is logged ("Couldn't check connectivity
    // status …") and leaves the status as it was.
    QCoro::Task<> initConnectivity();
    // Stores and logs ("_connectionStatus : …") a reported kind.
    void _updateConnectionStatus(platform::ConnectionKind kind);

    // Downloads a setup program into the temporary folder platform::directories() names under the file name
    // of ZENTHRA_SETUP_FILE_NAME / LAUNCHER_SETUP_FILE_NAME. Refused with the log line "다운로드 중" while
    // isDownloading or isInstalling is set. The transfer, the file and the hash live on a worker thread; the
    // window's thread hears the fraction received (from the bytes a partial file already held, at most every
    // 50 ms, when the length is known) and then, once the file is whole, matches `sha256` (lower-case hex;
    // empty skips the check) and stands under its final name, isDownloading is cleared and the end is
    // published once. Transient failures are retried by themselves, each try resuming "<name>.partial". A
    // failure that stays clears isDownloading and is published once, with its kind, on the download's failed
    // stream (the task itself completes normally); no file is left under the final name. `sha256` is
    // AppUpdateData.sha256 from the login answer.
    QCoro::Task<> downloadZenthra(QString url, QString sha256 = QString());
    QCoro::Task<> downloadLauncher(QString url, QString sha256 = QString());
    // The setup file named by `fileNameKey` (ZENTHRA_SETUP_FILE_NAME) as its download finished
    // it: path, digest and the file held; null when none is kept. What is started is this.
    const download::DownloadedFile* downloadedFile(const QString& fileNameKey) const {
        const auto found = _downloadedFiles.find(fileNameKey);
        return found == _downloadedFiles.end() ? nullptr : &found.value();
    }
    // The same, handed over to the step that starts it, which then owns the hold and the lock.
    std::optional<download::DownloadedFile> takeDownloadedFile(const QString& fileNameKey) {
        if (!_downloadedFiles.contains(fileNameKey))
            return std::nullopt;
        return _downloadedFiles.take(fileNameKey);
    }
    // The step that used that file is over: its hold and its download's lock go, so that
    // another launcher of this user is not refused.
    void releaseDownloadedFile(const QString& fileNameKey) { _downloadedFiles.remove(fileNameKey); }

    // Waits, tries and limits of the downloads that start from now on. The rate cap is taken
    // from DOWNLOAD_RATE_LIMIT_KBPS (KiB per second; absent or 0: none) at each start.
    void setDownloadSettings(const download::DownloadSettings& settings) { _downloadSettings = settings; }
    const download::DownloadSettings& downloadSettings() const { return _downloadSettings; }

    // Ends every exchange and download in flight and refuses those asked for later, so that
    // whatever owns the controller can be torn down with no task left waiting and no thread
    // left writing. An exchange waiting for its answer fails at once with the request failure
    // (as for a transfer broken off: "failed to request : null" before a status came), the reason
    // on a line of its own; a download's transfer stops, its worker thread is joined, and the
    // download ends without a result: isDownloading is cleared, neither end is published.
    void abort();
    bool isAborted() const { return _aborted; }
    // Exchanges and downloads whose tasks have not ended yet. After abort() it falls to 0 as the
    // event loop hands the downloads' ends back to this thread.
    int inFlight() const { return _inFlight; }

private:
    struct Answer {
        bool isJson = false;
        QJsonValue json;
        QString text;
    };
    struct DownloadTarget;
    class InFlight;

    QCoro::Task<Answer> post(QString path, QByteArray body);
    // What came of an exchange: its body, and why it was ended here rather than by the
    // transport (empty when it was not).
    struct Received {
        QString abortReason;
        QByteArray bytes;
    };
    QCoro::Task<Received> receiveWithin(QNetworkReply* sent, ServiceLimits limits);
    QCoro::Task<> download(const DownloadTarget& target, QString url, QString sha256);
    QCoro::Task<download::DownloadOutcome> runOnWorker(download::DownloadRequest request,
                                                       const DownloadTarget& target);
    void endWorker();
    QNetworkRequest makeRequest(const QUrl& url) const;

    QUrl _baseUrl;
    QString _servicePhase;
    ServiceLimits _serviceLimits;
    std::unique_ptr<platform::Connectivity> _connectivity;
    std::optional<platform::ConnectionKind> _connectionStatus;
    download::DownloadSettings _downloadSettings;
    // The latest download's job; nothing cancels a download but abort() and the controller's
    // end, which must not leave a thread writing into a folder nobody watches.
    std::shared_ptr<download::DownloadJob> _cancelToken;
    core::JoinableWorker _worker;
    // Per setup file (its name's key), what its finished download gave: the file held and its
    // lock, kept until the step that starts the file is over (releaseDownloadedFile), the
    // launcher ends or downloads that file again, so nobody touches what this one will start.
    QHash<QString, download::DownloadedFile> _downloadedFiles;
    bool _aborted = false;
    int _inFlight = 0;
};

template <typename Res, typename Req>
QCoro::Task<ProtocolAnswer<Res>> NetworkController::request(QString path, Req message) {
    core::logLine(QStringLiteral("req : ") + protocol::toLogText(message));
    const QByteArray body = protocol::writeJson(message);
    QPointer<NetworkController> self(this);
    const Answer answer = co_await post(std::move(path), body);
    if (!self)
        throw core::LauncherException(QStringLiteral("failed to request : null"));

    ProtocolAnswer<Res> result;
    // A body that is not labelled JSON stays text, and text never reads as a message.
    const QJsonValue decoded = answer.isJson ? answer.json : QJsonValue(answer.text);
    if (decoded.isArray()) {
        std::vector<std::optional<Res>> list;
        const QJsonArray array = decoded.toArray();
        for (const QJsonValue& element : array) {
            std::unique_ptr<Res> fresh = protocolFactory.GetProtocol<Res>();
            if (fresh) {
                protocol::mergeFromJson(element, fresh.get());
                list.emplace_back(std::move(*fresh));
            } else {
                list.emplace_back(std::nullopt);
            }
        }
        result.list = std::move(list);
        co_return result;
    }
    std::unique_ptr<Res> fresh = protocolFactory.GetProtocol<Res>();
    if (fresh) {
        protocol::mergeFromJson(decoded, fresh.get());
        result.message = std::move(*fresh);
    }
    co_return result;
}

} // namespace network
