// launcher-service: the reference launcher service for development, demos and tests.
//
//   launcher-service --catalog FILE [--listen ADDR:PORT]   (default 127.0.0.1:8787)
//   launcher-service --catalogue FILE --port PORT           (127.0.0.1)
//   ... [--tls-cert PEM --tls-key PEM] [test switches, see --help]
//
// Prints "listening on http(s)://ADDR:PORT/" once ready (PORT 0 picks a free port), then one
// line per request. A catalogue, certificate or switch it cannot use ends it with exit code 2
// and the reason.

#include "catalogue.h"
#include "launcher_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <stdexcept>

namespace {
// Returns the exit code so that main can leave with "return fail(...)", which still runs the
// destructors of its locals. The reason goes to stderr, so stdout carries just the listening line
// and the request log.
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
    const QCommandLineOption certOption(QStringLiteral("tls-cert"),
                                        QStringLiteral("Serve https with this PEM certificate (chain)."),
                                        QStringLiteral("PEM"));
    const QCommandLineOption keyOption(QStringLiteral("tls-key"),
                                       QStringLiteral("The PEM private key of --tls-cert (unencrypted)."),
                                       QStringLiteral("PEM"));
    // Test switches: they make the file transfers misbehave as real networks do.
    const QList<QCommandLineOption> switchOptions{
        {QStringLiteral("cut-at"),
         QStringLiteral("Test: a transfer that covers this byte of a file sends the bytes before it, then "
                        "closes the connection."),
         QStringLiteral("BYTE")},
        {QStringLiteral("cut-times"),
         QStringLiteral("Test: how many transfers --cut-at cuts (default 1; 0: every one)."),
         QStringLiteral("N")},
        {QStringLiteral("stall-at"),
         QStringLiteral("Test: a transfer that covers this byte sends the bytes before it, then nothing "
                        "more, keeping the connection open."),
         QStringLiteral("BYTE")},
        {QStringLiteral("stall-times"),
         QStringLiteral("Test: how many transfers --stall-at stalls (default 1; 0: every one)."),
         QStringLiteral("N")},
        {QStringLiteral("unavailable"),
         QStringLiteral("Test: answer the next N file requests with 503 and Retry-After."),
         QStringLiteral("N")},
        {QStringLiteral("retry-after"), QStringLiteral("Test: the Retry-After of those 503s (default 1)."),
         QStringLiteral("SECONDS")},
        {QStringLiteral("no-ranges"),
         QStringLiteral("Test: ignore Range and If-Range; always the whole file.")},
        {QStringLiteral("no-validators"), QStringLiteral("Test: send files without ETag and Last-Modified.")},
        {QStringLiteral("throttle"), QStringLiteral("Send each file at most this fast."),
         QStringLiteral("KIB_PER_S")},
        {QStringLiteral("down"),
         QStringLiteral("Test: answer login and notices with 503, as a service that is away does.")},
        {QStringLiteral("hold"),
         QStringLiteral("Test: take login and notices and answer nothing until the switch is cleared "
                        "(with --control: hold=0), as a service that hangs does.")},
    };
    const QCommandLineOption controlOption(
        QStringLiteral("control"),
        QStringLiteral("Test: offer GET/POST /control/switches?NAME=VALUE&... to read and change the test "
                       "switches while running (names as the options above)."));
    // The test switches stay in a list of their own because main later walks that list to collect
    // the ones that were set. A switch added there reaches ServiceSwitches::fromItems with no
    // further code here, but fromItems has to know its name.
    parser.addOptions({catalogOption, listenOption, portOption, certOption, keyOption, controlOption});
    parser.addOptions(switchOptions);
    // Ends the process itself on --help or an unknown option, so the checks below see only command
    // lines that parsed; an unknown option therefore exits with Qt's code 1, not the 2 of fail().
    parser.process(app);

    if (!parser.isSet(catalogOption))
        return fail(QStringLiteral("--catalog FILE is required"));

    QString listen = parser.value(listenOption);
    // --port wins when both options are given, and the address part of --listen is then dropped.
    if (parser.isSet(portOption))
        listen = QStringLiteral("127.0.0.1:") + parser.value(portOption);
    // Splits at the last colon because an IPv6 address has colons of its own: "::1:8787" gives
    // "::1" and 8787. With no colon (-1) or nothing before it (0), portOk stays false and the text
    // is refused below.
    const qsizetype colon = listen.lastIndexOf(u':');
    bool portOk = false;
    const uint port = colon > 0 ? listen.mid(colon + 1).toUInt(&portOk) : 0;
    const QHostAddress address(colon > 0 ? listen.left(colon) : QString());
    // The range is checked while the port is still a uint: 70000 parses well, but the cast to
    // quint16 further down would turn it into 4464. Port 0 passes, as a request for a free port.
    // The address must be numeric, since QHostAddress looks up no host names and is null for one.
    if (!portOk || port > 65535 || address.isNull())
        return fail(QStringLiteral("--listen wants ADDR:PORT, got ") + listen);

    Catalogue catalogue;
    try {
        catalogue = Catalogue::load(parser.value(catalogOption));
    } catch (const std::runtime_error& error) {
        return fail(QString::fromStdString(error.what()));
    }

    ServiceSwitches switches;
    QList<std::pair<QString, QString>> items;
    // Items follow the order of switchOptions, not of the command line. An option without a value
    // name is a plain flag and is passed with an empty value: "--no-ranges --cut-at 1000" becomes
    // ("cut-at", "1000"), ("no-ranges", "").
    for (const QCommandLineOption& option : switchOptions) {
        if (parser.isSet(option))
            items.append(
                {option.names().first(), option.valueName().isEmpty() ? QString() : parser.value(option)});
    }
    // An empty reason means success, here and for setTlsFiles below.
    if (const QString reason = ServiceSwitches::fromItems(items, &switches); !reason.isEmpty())
        return fail(reason);

    // The catalogue is moved from here and must not be used afterwards. Switches, control and TLS
    // are all set before listen(), so the first request already meets them.
    LauncherService service(std::move(catalogue));
    service.setSwitches(switches);
    if (parser.isSet(controlOption))
        service.enableControl();
    // True when exactly one of the two was given.
    if (parser.isSet(certOption) != parser.isSet(keyOption))
        return fail(QStringLiteral("--tls-cert and --tls-key go together"));
    if (parser.isSet(certOption)) {
        if (const QString reason = service.setTlsFiles(parser.value(certOption), parser.value(keyOption));
            !reason.isEmpty())
            return fail(reason);
    }
    // The bound port differs from the requested one when that was 0, which is why the line printed
    // below takes the address from origin() and not from the options.
    const quint16 bound = service.listen(address, static_cast<quint16>(port));
    if (bound == 0)
        return fail(QStringLiteral("cannot listen on ") + listen);
    std::printf("listening on %s/\n", service.origin().toLatin1().constData());
    // Stdout is usually buffered in full when it is a pipe; without the flush, a program waiting
    // for this line to learn the port could wait on while the event loop runs.
    std::fflush(stdout);
    return app.exec();
}
