/*
 * Answers the launcher's login and notification exchanges and serves the setup programs, all from
 * one Catalogue, with switches that make it misbehave on demand. The constructor binds the routes.
 * Login and notification pass through exchange, which answers at once or keeps the request until
 * setSwitches lets it go, while file writes to the socket itself and leaves the body to a
 * FileTransfer. The switches are shared state: control replaces them, and file uses up the counted
 * ones. TLS has to be set before listen, which fixes the scheme of the offered addresses, and
 * those addresses are complete only after it.
 */
#include "launcher_service.h"

#include "file_transfer.h"

#include "core/base/launcher_exception.h"
#include "core/base/log.h"
#include "core/network/protocol/launcher.pb.h"
#include "core/network/protocol/protocol_json.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

using namespace velmora::launcher::protocol;

namespace {

QHttpServerResponse json(const google::protobuf::Message& message,
                         QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok) {
    return QHttpServerResponse(QByteArrayLiteral("application/json"), protocol::writeJson(message), status);
}

// Seconds since 1970, the same unit as the notices' times.
void stamp(HeaderRes* header) {
    header->set_timestamp(static_cast<quint64>(QDateTime::currentSecsSinceEpoch()));
}

// A malformed request is answered in the protocol's own form, so that a launcher reading it
// sees the reason; the status makes it a failure.
template <typename Res>
QHttpServerResponse rejected(const QString& reason) {
    // Res can be any answer whose header takes an error code and message, so each exchange rejects
    // with its own type.
    Res answer;
    stamp(answer.mutable_header());
    answer.mutable_header()->set_errorcode(ERR_FAILED);
    answer.mutable_header()->set_errormessage(reason.toStdString());
    return json(answer, QHttpServerResponse::StatusCode::BadRequest);
}

// Reads a request body by the launcher's own rules; gives the reason when it cannot.
QString read(const QByteArray& body, google::protobuf::Message* message) {
    // An empty result means success, and callers use the message only then. Only LauncherException
    // is turned into a reason; any other exception passes through.
    try {
        const QJsonValue value = protocol::decodeJson(body);
        if (!value.isObject())
            return QStringLiteral("the body must be a JSON object");
        protocol::mergeFromJson(value, message);
    } catch (const core::LauncherException& error) {
        return error.message();
    }
    return QString();
}

// The address and hash come in separately because the catalogue cannot supply them: the address
// depends on where the service listens, and the hash may be newer than the one found at load.
void offer(AppUpdateData* update, const OfferedApp& app, const QString& url, const QString& sha256) {
    update->set_isrequired(app.isRequired);
    update->set_updateurl(url.toStdString());
    update->set_sha256(sha256.toStdString());
}

// Qt gives each method one bit, and the table follows the order of those bits: Post is 8, which is
// 1 << 3, and index 3 is "POST". Keep the order when adding a name.
QString methodName(const QHttpServerRequest& request) {
    static const char* const methods[] = {"GET", "PUT", "DELETE", "POST", "HEAD", "OPTIONS", "PATCH"};
    for (int bit = 0; bit < 7; ++bit) {
        if (static_cast<int>(request.method()) == (1 << bit))
            return QString::fromLatin1(methods[bit]);
    }
    return QStringLiteral("?");
}

// Covers the statuses that file sends; a new one needs its phrase here or goes out as "Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// The file answers are written straight to the socket: the body follows as the socket takes it,
// and the test switches need the connection in hand.
void writeHead(QTcpSocket* socket, int status, const Headers& headers) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    // The extra line break makes the empty line that ends the head, so no header can be added
    // after this call.
    socket->write(head + "\r\n");
}

// The headers are taken by value, as this adds its own to them. Content-Length tells a client on a
// kept connection where the body ends.
void answerSmall(QTcpSocket* socket, int status, Headers headers, const QByteArray& body, bool close) {
    headers.emplaceBack("Content-Type", "text/plain");
    headers.emplaceBack("Content-Length", QByteArray::number(body.size()));
    if (close)
        headers.emplaceBack("Connection", "close");
    writeHead(socket, status, headers);
    socket->write(body);
    // The socket closes only after the bytes already handed to it are written, so the answer is
    // not lost.
    if (close)
        socket->disconnectFromHost();
}

// The value is written only on success, so a caller's setting survives a text that is no number,
// is below the minimum or does not fit.
bool readCount(const QString& text, qint64 minimum, qint64* value) {
    bool ok = false;
    const qint64 read = text.toLongLong(&ok);
    if (!ok || read < minimum)
        return false;
    *value = read;
    return true;
}

// A flag: present alone or "1" sets it, "0" clears it.
bool readFlag(const QString& text, bool* value) {
    if (!text.isEmpty() && text != QStringLiteral("1") && text != QStringLiteral("0"))
        return false;
    *value = text != QStringLiteral("0");
    return true;
}

// What a service that is away answers every exchange.
QHttpServerResponse away() {
    return QHttpServerResponse(QByteArrayLiteral("text/plain"), QByteArrayLiteral("service down\n"),
                               QHttpServerResponse::StatusCode::ServiceUnavailable);
}

} // namespace

QString ServiceSwitches::fromItems(const QList<std::pair<QString, QString>>& items,
                                   ServiceSwitches* switches) {
    // All items are applied to a copy, which replaces the original only at the end. With "cut-at"
    // good and "cut-times" bad, neither changes. Switches that are not named keep their value, and
    // for a name given twice the last one counts.
    ServiceSwitches read = *switches;
    for (const auto& [name, value] : items) {
        qint64 number = 0;
        bool ok = true;
        // A minimum of -1 lets the caller turn the fault off again; 0 is a real offset, the first
        // byte of the file.
        if (name == QStringLiteral("cut-at")) {
            ok = readCount(value, -1, &read.cutAt);
        } else if (name == QStringLiteral("cut-times")) {
            // A count of 0 means no limit: file counts down only from above 0, so the fault then
            // stays until it is switched off.
            ok = readCount(value, 0, &number);
            read.cutTimes = static_cast<int>(number);
        } else if (name == QStringLiteral("stall-at")) {
            ok = readCount(value, -1, &read.stallAt);
        } else if (name == QStringLiteral("stall-times")) {
            ok = readCount(value, 0, &number);
            read.stallTimes = static_cast<int>(number);
        } else if (name == QStringLiteral("unavailable")) {
            ok = readCount(value, 0, &number);
            read.unavailable = static_cast<int>(number);
        } else if (name == QStringLiteral("retry-after")) {
            ok = readCount(value, 0, &number);
            read.retryAfterSeconds = static_cast<int>(number);
        } else if (name == QStringLiteral("no-ranges")) {
            ok = readFlag(value, &read.noRanges);
        } else if (name == QStringLiteral("no-validators")) {
            ok = readFlag(value, &read.noValidators);
        } else if (name == QStringLiteral("down")) {
            ok = readFlag(value, &read.down);
        } else if (name == QStringLiteral("hold")) {
            ok = readFlag(value, &read.hold);
        } else if (name == QStringLiteral("throttle")) {
            ok = readCount(value, 0, &number);
            // The switch is given in KiB a second and kept in bytes: 64 becomes 65536.
            read.bytesPerSecond = number * 1024;
        } else {
            return QStringLiteral("unknown switch ") + name;
        }
        if (!ok)
            return QStringLiteral("bad value for ") + name + QStringLiteral(": ") + value;
    }
    *switches = read;
    return QString();
}

// Uses the names that fromItems takes and turns the rate back into KiB. The counted switches show
// what is left of them, since file counts down in the same fields.
QByteArray ServiceSwitches::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("cut-at"), cutAt);
    object.insert(QStringLiteral("cut-times"), cutTimes);
    object.insert(QStringLiteral("stall-at"), stallAt);
    object.insert(QStringLiteral("stall-times"), stallTimes);
    object.insert(QStringLiteral("unavailable"), unavailable);
    object.insert(QStringLiteral("retry-after"), retryAfterSeconds);
    object.insert(QStringLiteral("no-ranges"), noRanges);
    object.insert(QStringLiteral("no-validators"), noValidators);
    object.insert(QStringLiteral("throttle"), bytesPerSecond / 1024);
    object.insert(QStringLiteral("down"), down);
    object.insert(QStringLiteral("hold"), hold);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The handlers keep a pointer to this object, so it must stay in place for as long as the server
// can call them.
LauncherService::LauncherService(Catalogue catalogue) : _catalogue(std::move(catalogue)) {
    _server.route(QStringLiteral("/api/Login"), QHttpServerRequest::Method::Post,
                  [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                      exchange(request, std::move(responder), &LauncherService::login);
                  });
    _server.route(QStringLiteral("/api/Notification"), QHttpServerRequest::Method::Post,
                  [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                      exchange(request, std::move(responder), &LauncherService::notification);
                  });
    _server.route(QStringLiteral("/files/<arg>"),
                  QHttpServerRequest::Method::Get | QHttpServerRequest::Method::Head,
                  [this](const QString& name, const QHttpServerRequest& request,
                         QHttpServerResponder&& responder) { file(name, request, std::move(responder)); });
    // Registered always, before the catch-all below; answers only when enabled.
    _server.route(QStringLiteral("/control/switches"),
                  [this](const QHttpServerRequest& request) { return control(request); });
    // Anything else: answered, and logged like the rest.
    _server.route(QStringLiteral("/<arg>"), [](const QUrl&) {
        return QHttpServerResponse(QByteArrayLiteral("text/plain"), QByteArrayLiteral("not found\n"),
                                   QHttpServerResponse::StatusCode::NotFound);
    });
    // This hook logs the answers that a handler returns. The exchanges and file answer through
    // their responder instead and write their own log lines, so a new route of that kind has to do
    // the same.
    _server.afterRequest([](QHttpServerResponse&& response, const QHttpServerRequest& request) {
        core::logLine(methodName(request) + u' ' + request.url().path() + u' ' +
                      QString::number(static_cast<int>(response.statusCode())) + u' ' +
                      QString::number(response.data().size()) + QStringLiteral(" bytes"));
        return std::move(response);
    });
}

// _tls does not switch encryption on, sslSetup does that; it only makes listen put https into the
// addresses.
void LauncherService::setTls(const QList<QSslCertificate>& chain, const QSslKey& key) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    _server.sslSetup(configuration);
    _tls = true;
}

// Returns an empty string on success and otherwise the reason. TLS is set up only when both the
// chain and the key could be read, so a failure leaves the server as it was.
QString LauncherService::setTlsFiles(const QString& certificatePath, const QString& keyPath) {
    if (!QSslSocket::supportsSsl())
        return QStringLiteral("this system's Qt has no TLS backend");
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificatePath, QSsl::Pem);
    if (chain.isEmpty())
        return QStringLiteral("no PEM certificate in ") + certificatePath;
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + keyPath + QStringLiteral(": ") + keyFile.errorString();
    const QByteArray pem = keyFile.readAll();
    // QSslKey has to be told the algorithm, so the same PEM text is tried with each in turn and
    // the first that yields a key is used. No passphrase is given, so an encrypted key ends in the
    // message below.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        const QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) {
            setTls(chain, key);
            return QString();
        }
    }
    return QStringLiteral("no unencrypted PEM private key in ") + keyPath;
}

// Returns 0 when the port could not be bound, and the origin is then left alone. The origin takes
// the bound port, not the requested one, because a request for port 0 lets the system choose.
quint16 LauncherService::listen(const QHostAddress& address, quint16 port) {
    const quint16 bound = _server.listen(address, port);
    if (bound != 0)
        _origin = QStringLiteral("%1://%2:%3")
                      .arg(_tls ? QStringLiteral("https") : QStringLiteral("http"), address.toString())
                      .arg(bound);
    return bound;
}

void LauncherService::enableControl() {
    _controlEnabled = true;
}

QHttpServerResponse LauncherService::control(const QHttpServerRequest& request) {
    // While control is off the answer is the same as for an unknown path.
    if (!_controlEnabled)
        return QHttpServerResponse(QByteArrayLiteral("text/plain"), QByteArrayLiteral("not found\n"),
                                   QHttpServerResponse::StatusCode::NotFound);
    // A POST changes switches; any other method just reports them. Both end in the same JSON
    // answer, so a POST shows the state it led to.
    if (request.method() == QHttpServerRequest::Method::Post) {
        QList<std::pair<QString, QString>> items;
        // The switches come from the query of the address, as in "?cut-at=5000&cut-times=1"; the
        // body is not looked at.
        const auto queryItems = request.query().queryItems(QUrl::FullyDecoded);
        for (const auto& item : queryItems)
            items.emplaceBack(item.first, item.second);
        ServiceSwitches changed = _switches;
        const QString reason = ServiceSwitches::fromItems(items, &changed);
        if (!reason.isEmpty())
            return QHttpServerResponse(QByteArrayLiteral("text/plain"), (reason + u'\n').toUtf8(),
                                       QHttpServerResponse::StatusCode::BadRequest);
        // If this turns hold off, the waiting exchanges are answered here, before the control
        // request gets its own reply.
        setSwitches(changed);
    }
    return QHttpServerResponse(QByteArrayLiteral("application/json"), _switches.toJson());
}

// Reading a large setup program at every login would be slow, so the hash is remembered by path
// together with the size and modification time it belongs to. When either of these differs from
// the remembered one, the file is read and hashed again.
QString LauncherService::currentSha256(const OfferedApp& app) {
    const QFileInfo info(app.setupPath);
    // The first use of a path creates an empty entry, and its empty hash is what marks it as not
    // filled yet.
    Digest& digest = _digests[app.setupPath];
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    if (digest.sha256.isEmpty() && info.size() == app.size) {
        digest = {app.size, modified, app.sha256}; // as the catalogue found it at start
    } else if (digest.size != info.size() || digest.modifiedMs != modified) {
        QFile file(app.setupPath);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly))
            hash.addData(&file);
        digest = {info.size(), modified, QString::fromLatin1(hash.result().toHex())};
    }
    return digest.sha256;
}

// The name is encoded because it becomes part of an address: "my setup.sh" turns into
// "my%20setup.sh".
QString LauncherService::fileUrl(const OfferedApp& app) const {
    return _origin + QStringLiteral("/files/") + QString::fromLatin1(QUrl::toPercentEncoding(app.fileName));
}

void LauncherService::setSwitches(const ServiceSwitches& switches) {
    // The new switches must be stored first, since answerHeld and the answers it sends read them
    // from the member.
    _switches = switches;
    answerHeld();
}

// The exchanges are answered through their responder, so that one can be held while the
// `hold` switch is on (a service that took the connection and does not answer) and answered
// when it goes off; they are logged as the other routes are.
void LauncherService::exchange(const QHttpServerRequest& request, QHttpServerResponder&& responder,
                               QHttpServerResponse (LauncherService::*answer)(const QByteArray&)) {
    // Copies what the answer needs, because the request is gone once the handler returns. The
    // members are filled from left to right, so the socket is read from the responder before the
    // responder is moved away; keep that order.
    auto held = std::make_unique<HeldExchange>(
        HeldExchange{methodName(request) + u' ' + request.url().path(), request.body(), answer,
                     QPointer<QTcpSocket>(responder.socket()), std::move(responder)});
    if (_switches.hold) {
        core::logLine(held->what + QStringLiteral(" held"));
        _held.push_back(std::move(held));
        return;
    }
    answerExchange(*held);
}

void LauncherService::answerExchange(HeldExchange& exchange) {
    // A client that gave up while held has no socket left to answer on.
    if (!exchange.socket) {
        core::logLine(exchange.what + QStringLiteral(" gone"));
        return;
    }
    // The answer is worked out now, not when the request came in. A login held for a minute
    // therefore carries the current time and hash, and gets a 503 if down has been set meanwhile.
    const QHttpServerResponse response = (this->*exchange.answer)(exchange.body);
    exchange.responder.write(response.data(), response.mimeType(), response.statusCode());
    core::logLine(exchange.what + u' ' + QString::number(static_cast<int>(response.statusCode())) + u' ' +
                  QString::number(response.data().size()) + QStringLiteral(" bytes"));
}

void LauncherService::answerHeld() {
    if (_switches.hold)
        return;
    // The list is emptied before the first answer goes out, so the loop walks its own copy and no
    // exchange can be answered twice.
    for (auto& exchange : std::exchange(_held, {}))
        answerExchange(*exchange);
}

QHttpServerResponse LauncherService::login(const QByteArray& body) {
    // Comes before the body is read, so even a malformed request gets the 503.
    if (_switches.down)
        return away();
    LoginReq login;
    const QString reason = read(body, &login);
    if (!reason.isEmpty())
        return rejected<LoginRes>(reason);

    // The launcher compares nothing: an address means "run this setup program". A machine that
    // reports no version, or another one, is offered the current one.
    LoginRes answer;
    stamp(answer.mutable_header());
    const auto& launcher = _catalogue.launcher;
    // Versions are compared for equality, not order: with 1.2.0 in the catalogue, a machine on
    // 1.1.0 and one on 1.3.0 are both offered 1.2.0, and one on 1.2.0 gets no update entry.
    if (launcher && (!login.has_launcherserviceversion() ||
                     QString::fromStdString(login.launcherserviceversion()) != launcher->version))
        offer(answer.mutable_launcherappupdate(), *launcher, fileUrl(*launcher), currentSha256(*launcher));
    const auto& zenthra = _catalogue.zenthra;
    if (zenthra && (!login.has_playserviceversion() ||
                    QString::fromStdString(login.playserviceversion()) != zenthra->version))
        offer(answer.mutable_playappupdate(), *zenthra, fileUrl(*zenthra), currentSha256(*zenthra));
    return json(answer);
}

QHttpServerResponse LauncherService::notification(const QByteArray& body) {
    if (_switches.down)
        return away();
    NotificationReq ask;
    const QString reason = read(body, &ask);
    if (!reason.isEmpty())
        return rejected<NotificationRes>(reason);
    NotificationRes answer;
    stamp(answer.mutable_header());
    // Every notice is sent in the catalogue's order, past ones too; nothing is filtered by time. A
    // begin or end left out of the catalogue goes out as 0.
    for (const Notice& notice : _catalogue.notices) {
        MaintenanceData* data = answer.add_maintenancedatas();
        data->set_title(notice.title.toStdString());
        data->set_description(notice.description.toStdString());
        data->set_begindatetime(notice.begin);
        data->set_enddatetime(notice.end);
    }
    return json(answer);
}

// The order of the checks decides which switch is used up: an unknown name costs nothing, an
// unavailable answer ends the request before ranges are looked at, and cut and stall are counted
// only once the range is known.
void LauncherService::file(const QString& name, const QHttpServerRequest& request,
                           QHttpServerResponder&& responder) {
    QTcpSocket* const socket = responder.socket();
    const QString method = methodName(request);
    const bool head = request.method() == QHttpServerRequest::Method::Head;
    const bool close = request.value("Connection").trimmed().toLower() == "close";
    const QString logPrefix = method + u' ' + request.url().path() + u' ';

    const OfferedApp* app = nullptr;
    // The name only selects a catalogue entry and never becomes part of a path, so no other file
    // can be reached. If both entries match, load has made sure that they mean the same file.
    for (const auto* offered : {&_catalogue.launcher, &_catalogue.zenthra}) {
        if (*offered && (*offered)->fileName == name)
            app = &**offered;
    }
    const QFileInfo info(app ? app->setupPath : QString());
    // The file is looked at on each request, so one removed since the start gives a 404, as does a
    // folder.
    if (!app || !info.isFile()) {
        answerSmall(socket, 404, {}, "no such file\n", close);
        core::logLine(logPrefix + QStringLiteral("404"));
        return;
    }
    // HEAD requests count as well. With 2 set, two requests for a known file get the 503 and the
    // third is served.
    if (_switches.unavailable > 0) {
        --_switches.unavailable;
        answerSmall(socket, 503, {{"Retry-After", QByteArray::number(_switches.retryAfterSeconds)}},
                    "unavailable for now\n", close);
        core::logLine(logPrefix + QStringLiteral("503 Retry-After ") +
                      QString::number(_switches.retryAfterSeconds));
        return;
    }

    // Size and validators describe the file as it is now, not as the catalogue found it at load.
    const qint64 size = info.size();
    const FileValidators validators = validatorsOf(size, info.lastModified());
    RangeDecision range{RangeDecision::Whole, 0, size - 1};
    const QByteArray rangeHeader = request.value("Range");
    if (!_switches.noRanges && !rangeHeader.isEmpty()) {
        const QByteArray ifRange = request.value("If-Range");
        // If the client's part belongs to another state of the file, the range is dropped and the
        // whole file is sent with 200, so that pieces of two versions are not joined.
        if (ifRange.isEmpty() || ifRangeMatches(ifRange, validators))
            range = decideRange(rangeHeader, size);
    }
    Headers headers{{"Accept-Ranges", _switches.noRanges ? "none" : "bytes"}};
    if (!_switches.noValidators) {
        headers.emplaceBack("ETag", validators.etag);
        headers.emplaceBack("Last-Modified", validators.lastModified);
    }
    if (range.outcome == RangeDecision::Unsatisfiable) {
        headers.emplaceBack("Content-Range", "bytes */" + QByteArray::number(size));
        answerSmall(socket, 416, headers, QByteArray(), close);
        core::logLine(logPrefix + QStringLiteral("416 ") + QString::fromLatin1(rangeHeader));
        return;
    }
    const int status = range.outcome == RangeDecision::Partial ? 206 : 200;
    // Both ends are inclusive: 0 to 999 is 1000 bytes, and an empty file's 0 to -1 is 0.
    const qint64 length = range.last - range.first + 1;
    headers.emplaceBack("Content-Type", "application/octet-stream");
    headers.emplaceBack("Content-Length", QByteArray::number(length));
    if (status == 206)
        headers.emplaceBack("Content-Range", "bytes " + QByteArray::number(range.first) + '-' +
                                                 QByteArray::number(range.last) + '/' +
                                                 QByteArray::number(size));
    if (close)
        headers.emplaceBack("Connection", "close");

    // Which faults this transfer gets: a switch with a count is used up by the transfers it hits.
    FileTransfer::Faults faults;
    faults.bytesPerSecond = _switches.bytesPerSecond;
    // A fault outside the requested range neither hits nor counts. With cut-at 5000 and cut-times
    // 1, a request from 0 breaks off after 5000 bytes and uses the switch up, so resuming at 5000
    // runs to the end.
    const auto covers = [&range](qint64 at) { return at >= range.first && at <= range.last; };
    if (!head && _switches.cutAt >= 0 && covers(_switches.cutAt)) {
        faults.cutAt = _switches.cutAt;
        // The count drops only while it is above 0, and reaching 0 turns the fault off. A count
        // that starts at 0 is not touched, so that fault stays on. The transfer keeps its own copy
        // in faults either way.
        if (_switches.cutTimes > 0 && --_switches.cutTimes == 0)
            _switches.cutAt = -1;
    }
    if (!head && _switches.stallAt >= 0 && covers(_switches.stallAt)) {
        faults.stallAt = _switches.stallAt;
        if (_switches.stallTimes > 0 && --_switches.stallTimes == 0)
            _switches.stallAt = -1;
    }

    // Opened before any header is written, because after the head has gone out the status could no
    // longer become 500. Deleting it directly is fine here, as start has not connected any signal
    // yet.
    auto* transfer = new FileTransfer(socket, app->setupPath, range.first, range.last, faults, close);
    if (!transfer->open()) {
        delete transfer;
        answerSmall(socket, 500, {}, "cannot read the file\n", close);
        core::logLine(logPrefix + QStringLiteral("500"));
        return;
    }
    // Content-Length promises the full range even when a cut or stall is coming; that is how the
    // client can notice that bytes are missing.
    writeHead(socket, status, headers);
    QString line =
        logPrefix + QString::number(status) + u' ' + QString::number(length) + QStringLiteral(" bytes");
    if (status == 206)
        line += QStringLiteral(" from ") + QString::number(range.first);
    if (faults.cutAt >= 0)
        line += QStringLiteral(", cut at ") + QString::number(faults.cutAt);
    if (faults.stallAt >= 0)
        line += QStringLiteral(", stalled at ") + QString::number(faults.stallAt);
    core::logLine(line);
    // A HEAD request gets the same headers as a GET but no body, and an empty file has nothing to
    // send, so the transfer is dropped without being started.
    if (head || length == 0) {
        delete transfer;
        if (close)
            socket->disconnectFromHost();
        return;
    }
    // From here on the transfer looks after itself: it is deleted when it finishes or, as a child
    // of the socket, together with the socket.
    transfer->start();
}
