// launcher-service: the reference launcher service for development, demos and tests.
//
//   launcher-service --catalog FILE [--listen ADDR:PORT]   (default 127.0.0.1:8787)
//   launcher-service --catalogue FILE --port PORT           (127.0.0.1)
//
// Prints "listening on http://ADDR:PORT/" once ready (PORT 0 picks a free port), then one line
// per request. A catalogue it cannot use ends it with exit code 2 and the reason.

#include "catalogue.h"
#include "launcher_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <stdexcept>

namespace {
int fail(const QString& message) {
    std::fprintf(stderr, "launcher-service: %s\n", message.toLocal8Bit().constData());
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reference launcher service"));
    parser.addHelpOption();
    const QCommandLineOption catalogOption({QStringLiteral("catalog"), QStringLiteral("catalogue")},
                                           QStringLiteral("Catalogue file (JSON)."), QStringLiteral("FILE"));
    const QCommandLineOption listenOption(QStringLiteral("listen"),
                                          QStringLiteral("Address and port to listen on."),
                                          QStringLiteral("ADDR:PORT"), QStringLiteral("127.0.0.1:8787"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1."),
                                        QStringLiteral("PORT"));
    parser.addOptions({catalogOption, listenOption, portOption});
    parser.process(app);

    if (!parser.isSet(catalogOption))
        return fail(QStringLiteral("--catalog FILE is required"));

    QString listen = parser.value(listenOption);
    if (parser.isSet(portOption))
        listen = QStringLiteral("127.0.0.1:") + parser.value(portOption);
    const qsizetype colon = listen.lastIndexOf(u':');
    bool portOk = false;
    const uint port = colon > 0 ? listen.mid(colon + 1).toUInt(&portOk) : 0;
    const QHostAddress address(colon > 0 ? listen.left(colon) : QString());
    if (!portOk || port > 65535 || address.isNull())
        return fail(QStringLiteral("--listen wants ADDR:PORT, got ") + listen);

    Catalogue catalogue;
    try {
        catalogue = Catalogue::load(parser.value(catalogOption));
    } catch (const std::runtime_error& error) {
        return fail(QString::fromStdString(error.what()));
    }

    LauncherService service(std::move(catalogue));
    const quint16 bound = service.listen(address, static_cast<quint16>(port));
    if (bound == 0)
        return fail(QStringLiteral("cannot listen on ") + listen);
    std::printf("listening on http://%s:%u/\n", address.toString().toLatin1().constData(), bound);
    std::fflush(stdout);
    return app.exec();
}
