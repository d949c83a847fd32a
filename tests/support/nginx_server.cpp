#include "support/nginx_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace testing_support {

namespace {

const QString kNginx = QStringLiteral("/usr/sbin/nginx");

// A port the address had free a moment ago. Another process may take it before nginx binds it;
// start() then tries again with another.
quint16 freePort(const QHostAddress& address) {
    QTcpServer probe;
    if (!probe.listen(address, 0))
        return 0;
    return probe.serverPort();
}

// nginx's quoted strings take backslash escapes, and `root` expands $variables even inside
// quotes, with no escape for the dollar sign: a path holding any of these is refused rather
// than served from somewhere else.
bool fitsInQuotes(const QString& path) {
    static const QRegularExpression unusable(QStringLiteral("[\"\\\\$\\x00-\\x1f]"));
    return !path.contains(unusable);
}

QString quoted(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

QString configuration(const QTemporaryDir& dir, const QString& listen, const QString& root,
                      qint64 limitRate) {
    const auto in = [&dir](const char* name) { return quoted(dir.filePath(QString::fromLatin1(name))); };
    QString text;
    text += QStringLiteral("daemon off;\nmaster_process off;\n");
    // Without a master there is no worker to drop to nobody, but nginx started as root still
    // looks nobody up and hands the temp folders over to it; as root it stays root.
    if (geteuid() == 0)
        text += QStringLiteral("user root;\n");
    text += QStringLiteral("pid ") + in("nginx.pid") + QStringLiteral(";\n");
    text += QStringLiteral("lock_file ") + in("nginx.lock") + QStringLiteral(";\n");
    text += QStringLiteral("error_log ") + in("error.log") + QStringLiteral(" notice;\n");
    text += QStringLiteral("events { worker_connections 1024; }\n");
    text += QStringLiteral("http {\n");
    // No mime.types: every file is the octet stream a setup program is served as.
    text += QStringLiteral("    types {}\n    default_type application/octet-stream;\n");
    text += QStringLiteral("    log_format ranges '$connection $status $body_bytes_sent \"$http_range\" "
                           "\"$request\"';\n");
    text += QStringLiteral("    access_log ") + in("access.log") + QStringLiteral(" ranges;\n");
    // As Debian's own nginx.conf serves files.
    text += QStringLiteral("    sendfile on;\n    tcp_nopush on;\n");
    text += QStringLiteral("    client_body_temp_path ") + in("client_body") + QStringLiteral(";\n");
    text += QStringLiteral("    proxy_temp_path ") + in("proxy") + QStringLiteral(";\n");
    text += QStringLiteral("    fastcgi_temp_path ") + in("fastcgi") + QStringLiteral(";\n");
    text += QStringLiteral("    uwsgi_temp_path ") + in("uwsgi") + QStringLiteral(";\n");
    text += QStringLiteral("    scgi_temp_path ") + in("scgi") + QStringLiteral(";\n");
    if (limitRate > 0)
        text += QStringLiteral("    limit_rate %1;\n").arg(limitRate);
    text += QStringLiteral("    server {\n        listen ") + listen + QStringLiteral(";\n");
    text += QStringLiteral("        root ") + quoted(root) + QStringLiteral(";\n    }\n}\n");
    return text;
}

QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

NginxServer::NginxServer() = default;

NginxServer::~NginxServer() {
    stop();
}

bool NginxServer::available() {
    return QFileInfo(kNginx).isExecutable();
}

bool NginxServer::start(const Options& options, QString* error) {
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    stop();
    _dir.reset();
    _address = options.address;
    if (!available())
        return fail(QStringLiteral("no nginx at %1 (Debian package nginx)").arg(kNginx));
    const QHostAddress host(options.address);
    if (host.isNull())
        return fail(QStringLiteral("not an address: %1").arg(options.address));
    const QString root = QFileInfo(options.folder).absoluteFilePath();
    if (!QFileInfo(root).isDir())
        return fail(QStringLiteral("no folder to serve at %1").arg(root));
    _dir = std::make_unique<QTemporaryDir>();
    if (!_dir->isValid())
        return fail(QStringLiteral("no temporary folder: %1").arg(_dir->errorString()));
    if (!fitsInQuotes(root) || !fitsInQuotes(_dir->path()))
        return fail(QStringLiteral("%1 or %2 holds a character nginx's configuration cannot quote")
                        .arg(root, _dir->path()));
    const QString conf = _dir->filePath(QStringLiteral("nginx.conf"));
    const QString pidFile = _dir->filePath(QStringLiteral("nginx.pid"));
    const QString hostText = host.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                                 : host.toString();

    QString lastFailure;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = freePort(host);
        if (port == 0)
            return fail(QStringLiteral("nothing can listen on %1").arg(options.address));
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(configuration(*_dir, hostText + QLatin1Char(':') + QString::number(port), root,
                                     options.limitRateBytesPerSecond)
                           .toUtf8()) < 0)
            return fail(QStringLiteral("cannot write %1: %2").arg(conf, file.errorString()));
        file.close();
        QFile::remove(pidFile);

        _process = std::make_unique<QProcess>();
        _process->setStandardOutputFile(QProcess::nullDevice());
        // Should the test die without its destructors, nginx goes too instead of keeping the port.
        _process->setChildProcessModifier([]() { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // -e: what nginx says before it has read the configuration goes to the pipe, never to
        // the build's compiled-in /var/log/nginx/error.log.
        _process->start(kNginx, {QStringLiteral("-p"), _dir->path(), QStringLiteral("-c"), conf,
                                 QStringLiteral("-e"), QStringLiteral("stderr")});
        if (!_process->waitForStarted(10000))
            return fail(QStringLiteral("%1 did not start: %2").arg(kNginx, _process->errorString()));
        const QByteArray pid = QByteArray::number(_process->processId());

        // nginx binds its port before it writes its pid file, so the file names a server that
        // holds this port; the connection then shows it is answering. A port taken meanwhile
        // ends nginx with "Address already in use" after its own five tries half a second apart.
        const QDeadlineTimer deadline(10000);
        bool exited = false;
        while (!deadline.hasExpired()) {
            if (_process->waitForFinished(20)) {
                exited = true;
                break;
            }
            QFile pidText(pidFile);
            if (!pidText.open(QIODevice::ReadOnly) || pidText.readAll().trimmed() != pid)
                continue;
            QTcpSocket socket;
            socket.connectToHost(host, port);
            if (socket.waitForConnected(1000)) {
                _port = port;
                return true;
            }
        }
        const QString printed = QString::fromLocal8Bit(_process->readAllStandardError()).trimmed();
        const QString said = printed + QLatin1Char('\n') + readAll(errorLog()).trimmed();
        if (!exited) {
            stop();
            return fail(QStringLiteral("nginx did not answer on %1:%2 within 10 s:\n%3")
                            .arg(hostText)
                            .arg(port)
                            .arg(said.trimmed()));
        }
        lastFailure = QStringLiteral("nginx ended at its start (exit code %1):\n%2")
                          .arg(_process->exitCode())
                          .arg(said.trimmed());
        _process.reset();
        if (!printed.contains(QStringLiteral("Address already in use")))
            return fail(lastFailure);
    }
    return fail(lastFailure);
}

void NginxServer::stop() {
    if (!_process)
        return;
    if (_process->state() != QProcess::NotRunning) {
        // SIGTERM is nginx's fast shutdown: open connections are closed, not waited for.
        _process->terminate();
        if (!_process->waitForFinished(5000)) {
            _process->kill();
            _process->waitForFinished(5000);
        }
    }
    _process.reset();
    _port = 0;
}

bool NginxServer::isRunning() const {
    return _process && _process->state() == QProcess::Running;
}

QString NginxServer::url(const QString& fileName) const {
    const QHostAddress host(_address);
    const QString hostText = host.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                                 : host.toString();
    return QStringLiteral("http://%1:%2/").arg(hostText).arg(_port) +
           QString::fromLatin1(QUrl::toPercentEncoding(fileName, "/"));
}

QString NginxServer::accessLog() const {
    return _dir ? _dir->filePath(QStringLiteral("access.log")) : QString();
}

QString NginxServer::errorLog() const {
    return _dir ? _dir->filePath(QStringLiteral("error.log")) : QString();
}

QList<NginxServer::Request> NginxServer::requests() const {
    // nginx writes a quote inside a value as \x22, so a quoted field never holds one.
    static const QRegularExpression form(QStringLiteral("^(\\d+) (\\d+) (\\d+) \"([^\"]*)\" \"([^\"]*)\"$"));
    QList<Request> requests;
    const QStringList lines = readAll(accessLog()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = form.match(line);
        if (!match.hasMatch())
            continue;
        Request request;
        request.connection = match.captured(1).toLongLong();
        request.status = match.captured(2).toInt();
        request.bodyBytes = match.captured(3).toLongLong();
        // nginx logs an absent header as "-".
        const QString range = match.captured(4);
        request.range = range == QStringLiteral("-") ? QString() : range;
        request.line = match.captured(5);
        requests.append(request);
    }
    return requests;
}

} // namespace testing_support
