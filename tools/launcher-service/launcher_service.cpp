#include "launcher_service.h"

#include "core/launcher_exception.h"
#include "core/log.h"
#include "core/network/protocol/launcher.pb.h"
#include "core/network/protocol/protocol_json.h"

#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QUrl>

using namespace velmora::launcher::protocol;

namespace {

QHttpServerResponse json(const google::protobuf::Message& message,
                         QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok) {
    return QHttpServerResponse(QByteArrayLiteral("application/json"), protocol::writeJson(message), status);
}

void stamp(HeaderRes* header) {
    header->set_timestamp(static_cast<quint64>(QDateTime::currentSecsSinceEpoch()));
}

// A malformed request is answered in the protocol's own form, so that a launcher reading it
// sees the reason; the status makes it a failure.
template <typename Res>
QHttpServerResponse rejected(const QString& reason) {
    Res answer;
    stamp(answer.mutable_header());
    answer.mutable_header()->set_errorcode(ERR_FAILED);
    answer.mutable_header()->set_errormessage(reason.toStdString());
    return json(answer, QHttpServerResponse::StatusCode::BadRequest);
}

// Reads a request body by the launcher's own rules; gives the reason when it cannot.
QString read(const QHttpServerRequest& request, google::protobuf::Message* message) {
    try {
        const QJsonValue value = protocol::decodeJson(request.body());
        if (!value.isObject())
            return QStringLiteral("the body must be a JSON object");
        protocol::mergeFromJson(value, message);
    } catch (const core::LauncherException& error) {
        return error.message();
    }
    return QString();
}

void offer(AppUpdateData* update, const OfferedApp& app, const QString& url) {
    update->set_isrequired(app.isRequired);
    update->set_updateurl(url.toStdString());
    update->set_sha256(app.sha256.toStdString());
}

} // namespace

LauncherService::LauncherService(Catalogue catalogue) : _catalogue(std::move(catalogue)) {
    _server.route(QStringLiteral("/api/Login"), QHttpServerRequest::Method::Post,
                  [this](const QHttpServerRequest& request) { return login(request); });
    _server.route(QStringLiteral("/api/Notification"), QHttpServerRequest::Method::Post,
                  [this](const QHttpServerRequest& request) { return notification(request); });
    _server.route(QStringLiteral("/files/<arg>"), QHttpServerRequest::Method::Get,
                  [this](const QString& name) { return file(name); });
    // Anything else: answered, and logged like the rest.
    _server.route(QStringLiteral("/<arg>"), [](const QUrl&) {
        return QHttpServerResponse(QByteArrayLiteral("text/plain"), QByteArrayLiteral("not found\n"),
                                   QHttpServerResponse::StatusCode::NotFound);
    });
    _server.afterRequest([](QHttpServerResponse&& response, const QHttpServerRequest& request) {
        static const char* const methods[] = {"GET", "PUT", "DELETE", "POST", "HEAD", "OPTIONS", "PATCH"};
        QString method = QStringLiteral("?");
        for (int bit = 0; bit < 7; ++bit) {
            if (static_cast<int>(request.method()) == (1 << bit))
                method = QString::fromLatin1(methods[bit]);
        }
        core::logLine(method + u' ' + request.url().path() + u' ' +
                      QString::number(static_cast<int>(response.statusCode())) + u' ' +
                      QString::number(response.data().size()) + QStringLiteral(" bytes"));
        return std::move(response);
    });
}

quint16 LauncherService::listen(const QHostAddress& address, quint16 port) {
    const quint16 bound = _server.listen(address, port);
    if (bound != 0)
        _origin = QStringLiteral("http://%1:%2").arg(address.toString()).arg(bound);
    return bound;
}

QString LauncherService::fileUrl(const OfferedApp& app) const {
    return _origin + QStringLiteral("/files/") + QString::fromLatin1(QUrl::toPercentEncoding(app.fileName));
}

QHttpServerResponse LauncherService::login(const QHttpServerRequest& request) const {
    LoginReq login;
    const QString reason = read(request, &login);
    if (!reason.isEmpty())
        return rejected<LoginRes>(reason);

    // The launcher compares nothing: an address means "run this setup program". A machine that
    // reports no version, or another one, is offered the current one.
    LoginRes answer;
    stamp(answer.mutable_header());
    const auto& launcher = _catalogue.launcher;
    if (launcher && (!login.has_launcherserviceversion() ||
                     QString::fromStdString(login.launcherserviceversion()) != launcher->version))
        offer(answer.mutable_launcherappupdate(), *launcher, fileUrl(*launcher));
    const auto& zenthra = _catalogue.zenthra;
    if (zenthra && (!login.has_playserviceversion() ||
                    QString::fromStdString(login.playserviceversion()) != zenthra->version))
        offer(answer.mutable_playappupdate(), *zenthra, fileUrl(*zenthra));
    return json(answer);
}

QHttpServerResponse LauncherService::notification(const QHttpServerRequest& request) const {
    NotificationReq ask;
    const QString reason = read(request, &ask);
    if (!reason.isEmpty())
        return rejected<NotificationRes>(reason);
    NotificationRes answer;
    stamp(answer.mutable_header());
    for (const Notice& notice : _catalogue.notices) {
        MaintenanceData* data = answer.add_maintenancedatas();
        data->set_title(notice.title.toStdString());
        data->set_description(notice.description.toStdString());
        data->set_begindatetime(notice.begin);
        data->set_enddatetime(notice.end);
    }
    return json(answer);
}

QHttpServerResponse LauncherService::file(const QString& name) const {
    for (const auto* app : {&_catalogue.launcher, &_catalogue.zenthra}) {
        if (!*app || (*app)->fileName != name)
            continue;
        QFile setup((*app)->setupPath);
        if (!setup.open(QIODevice::ReadOnly))
            break;
        // Setup programs are small; the response states their length.
        return QHttpServerResponse(QByteArrayLiteral("application/octet-stream"), setup.readAll());
    }
    return QHttpServerResponse(QByteArrayLiteral("text/plain"), QByteArrayLiteral("no such file\n"),
                               QHttpServerResponse::StatusCode::NotFound);
}
