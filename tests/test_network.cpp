/*
 * Exercises the launcher's network controller against a loopback HTTP server and a fake
 * connectivity source, checking both the failure text a caller receives and the lines written to
 * the log. Most exchanges follow one path: load an environment, build a controller with a helper,
 * send a request through run(), then compare the error string with the captured log. The
 * environment has to be in place before a controller is constructed, because the constructor
 * validates the service address it finds there. Log capture likewise has to start before the
 * action whose lines are wanted. Slots ending in _data supply rows, and Qt Test runs the slot of
 * the same base name once per row.
 */
#include "support/fake_connectivity.h"
#include "support/network_server.h"
#include "support/run_task.h"

#include "core/base/env.h"
#include "core/base/launcher_exception.h"
#include "core/network/address_policy.h"
#include "core/network/network_controller.h"
#include "platform/connectivity.h"
#include "support/service_fixture.h"
#include "support/test_support.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

using namespace velmora::launcher::protocol;
using testing_support::LogLines;
using testing_support::LoopbackHttpServer;

namespace {

// Res cannot be deduced and has to be named by the caller, while Req follows from the message. The
// tests rely on a failed request arriving as text in *error, which stays empty on success, so no
// test needs its own try block here. The defaulted source_location is evaluated where run() is
// called, so the position passed on is the test's line and not this wrapper's.
template <typename Res, typename Req>
std::optional<network::ProtocolAnswer<Res>>
run(network::NetworkController& controller, const QString& path, Req message, QString* error,
    int timeoutMs = 30000, std::source_location where = std::source_location::current()) {
    return testing_support::runTask(controller.request<Res>(path, std::move(message)), error, timeoutMs,
                                    where);
}

// Everything the coroutine touches after its suspension comes in by pointer, so the controller,
// the list and the counter must outlive it. It has no error handling: if the request failed, *done
// would not be raised, and a test waiting on the counter would time out.
QCoro::Task<> firstTitle(network::NetworkController* controller, QStringList* titles, int* done) {
    const auto answer =
        co_await controller->request<NotificationRes>(QStringLiteral("array"), NotificationReq());
    *titles << QString::fromStdString(answer.list->at(0)->maintenancedatas(0).title());
    // Counted only after the title is stored, so a waiter that sees the full count can read the
    // list straight away.
    ++*done;
}

// Builds a controller in the demo configuration for the given service address. The optional
// out-parameter hands back a pointer to the fake, through which a test can report connection
// changes. It is a borrowed pointer: ownership goes to the controller, so it must neither be
// deleted nor used after the controller is gone.
std::unique_ptr<network::NetworkController>
makeController(const QString& endPoint, testing_support::FakeConnectivity** fake = nullptr) {
    testing_support::loadEnv(testing_support::demoEnv(endPoint));
    auto connectivity = std::make_unique<testing_support::FakeConnectivity>();
    // The raw pointer has to be taken before the move below, which leaves the unique_ptr null.
    if (fake)
        *fake = connectivity.get();
    return std::make_unique<network::NetworkController>(std::move(connectivity));
}

// Same setup in the live phase, where the address rule admits only https, so an http endPoint
// makes the construction throw. The phase is switched by replacing text in the demo environment,
// which depends on that environment spelling the line exactly "SERVICE_PHASE=dev"; with another
// spelling nothing would be replaced and the controller would keep the demo phase.
std::unique_ptr<network::NetworkController> makeLiveController(const QString& endPoint) {
    testing_support::loadEnv(testing_support::demoEnv(endPoint).replace(
        QStringLiteral("SERVICE_PHASE=dev"), QStringLiteral("SERVICE_PHASE=live")));
    return std::make_unique<network::NetworkController>(
        std::make_unique<testing_support::FakeConnectivity>());
}

// Bounds short enough for a test to see each one end an exchange.
network::NetworkController::ServiceLimits shortLimits() {
    network::NetworkController::ServiceLimits limits;
    // Deliberately longer than the total below, so that an exchange with a silent server is ended
    // by the 1500 ms bound and logged with that reason, not with the connection one.
    limits.connect = std::chrono::milliseconds(3000);
    limits.total = std::chrono::milliseconds(1500);
    // Lies between the sizes the tests ask for: big/5000 must be refused and big/4096 must pass.
    limits.maxAnswerBytes = 4096;
    return limits;
}

// The reason logged for a failed exchange ("request error : REASON (FAILURE)"), or an empty
// text when none was.
QString reasonLine(const QStringList& lines, const QString& failure) {
    const QString prefix = QStringLiteral("request error : ");
    const QString suffix = QStringLiteral(" (") + failure + u')';
    for (const QString& line : lines) {
        // Both ends are matched against the whole line because a reason can contain parentheses
        // itself. For the failure "failed to request : null", the line "request error : not sent
        // within 500 ms (no connection) (failed to request : null)" gives "not sent within 500 ms
        // (no connection)"; cutting at the first parenthesis would lose part of it. The first
        // matching line wins.
        if (line.startsWith(prefix) && line.endsWith(suffix))
            return line.mid(prefix.size(), line.size() - prefix.size() - suffix.size());
    }
    return QString();
}

// A listening socket whose queue of accepted connections is full: the kernel drops further
// connection attempts, so a client's connect waits without an answer, as with a host that has
// gone silent.
class FullListener {
public:
    // Does all the work up front: once the constructor returns, the port is known and the queue
    // has been given up to five seconds to fill. The wait runs the Qt event loop, so an
    // application object must exist by then.
    FullListener() {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        // sin_port is left at the zero set by the initialiser, which asks bind for any free port.
        // getsockname then writes the port actually chosen into the same structure, and the
        // fillers connect to that address.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(_listener, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(_listener, 0);
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size);
        _port = ntohs(address.sin_port);
        for (int& filler : _fillers) {
            // Non-blocking, so connect returns at once while the handshake is still pending. A
            // blocking socket would hold up the constructor on the very attempts that are meant to
            // stay unanswered.
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // With a backlog of 0 the queue is full once one filler's handshake is through; the
        // others, and any client after them, wait unanswered.
        if (!QTest::qWaitFor([this]() { return connectedFillers() > 0; }, 5000))
            qWarning("no filler got through: the listener's queue may not be full");
    }
    // The fillers have to stay open for as long as the listener is in use, since they are what
    // occupies the queue; that is why they are closed here and not at the end of the constructor.
    ~FullListener() {
        for (int filler : _fillers)
            ::close(filler);
        ::close(_listener);
    }
    quint16 port() const { return _port; }

private:
    // Counts the fillers whose handshake has completed, without waiting: a poll timeout of 0 only
    // samples the present state, and qWaitFor does the repeating.
    int connectedFillers() const {
        int connected = 0;
        for (int filler : _fillers) {
            pollfd entry{filler, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            // Writability alone does not prove a connection, as a failed non-blocking connect also
            // makes the socket writable. SO_ERROR tells the two apart: it is 0 only when no error
            // is pending.
            if (::poll(&entry, 1, 0) == 1 && (entry.revents & POLLOUT) &&
                ::getsockopt(filler, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                ++connected;
        }
        return connected;
    }

    int _listener = -1;
    // One filler is enough to fill a queue of backlog 0; the spare ones cover a kernel that lets
    // an extra connection in. The value -1 marks a descriptor that has not been opened.
    int _fillers[3] = {-1, -1, -1};
    // Held in host byte order, ready to be put into an address as text.
    quint16 _port = 0;
};

} // namespace

// The class has no data members, so tests pass nothing to each other through it; servers,
// controllers and log captures are locals that end with the test. The loaded environment is
// different: it outlives the call that loads it, so a test that depends on it loads its own first.
class TestNetwork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void selectsEndPoint_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("expected");
        QTest::newRow("live") << "live"
                              << "http://live.invalid/";
        // The phase is compared with its letter case: only the exact text "live" selects
        // END_POINT_LIVE, and "Live" falls back to END_POINT.
        QTest::newRow("Live is not live") << "Live"
                                          << "http://dev.invalid/";
        QTest::newRow("dev") << "dev"
                             << "http://dev.invalid/";
    }
    void selectsEndPoint() {
        QFETCH(QString, phase);
        QFETCH(QString, expected);
        // Both addresses are present in every row, so the outcome depends on the phase alone and
        // not on one address being absent.
        testing_support::loadEnv(QStringLiteral("SERVICE_PHASE=%1\nEND_POINT=http://dev.invalid/\n"
                                                "END_POINT_LIVE=http://live.invalid/\n")
                                     .arg(phase));
        QCOMPARE(network::NetworkController::selectEndPoint(), expected);
    }

    // "nohost" parses as a relative URL with neither scheme nor host. The constructor itself has
    // to throw, so that a bad configuration shows up at startup and not at the first request.
    void rejectsBaseWithoutHost() {
        testing_support::loadEnv(QStringLiteral("SERVICE_PHASE=dev\nEND_POINT=nohost\n"));
        QVERIFY_THROWS_EXCEPTION(
            core::LauncherException,
            network::NetworkController(std::make_unique<testing_support::FakeConnectivity>()));
    }

    // These rows fix how a base and a path become one address. The two are joined as text, which
    // differs from resolving a relative reference: a path with a leading slash does not replace
    // the path of the base, so "/api/Notification" still ends up below /v1.
    void formsRequestAddresses_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("login under slash base") << "http://h:1/v1/"
                                                << "api/Login"
                                                << "http://h:1/v1/api/Login";
        // The base ends in a slash and the path starts with one; the doubled slash at the seam is
        // reduced to one.
        QTest::newRow("notification under slash base") << "http://h:1/v1/"
                                                       << "/api/Notification"
                                                       << "http://h:1/v1/api/Notification";
        // No separator is inserted when neither side has one, hence "v1api". An end point
        // therefore needs its trailing slash whenever request paths such as "api/Login" come
        // without a leading one.
        QTest::newRow("login glued without slash") << "http://h:1/v1"
                                                   << "api/Login"
                                                   << "http://h:1/v1api/Login";
        QTest::newRow("notification without slash") << "http://h:1/v1"
                                                    << "/api/Notification"
                                                    << "http://h:1/v1/api/Notification";
        // An absolute address bypasses the base entirely, and neither its double slash nor its dot
        // segments are tidied.
        QTest::newRow("absolute used unchanged") << "http://h:1/"
                                                 << "https://cdn.invalid//a/../b.exe"
                                                 << "https://cdn.invalid//a/../b.exe";
        // The joined path is /v1/./a/../../files/s.exe. The single dot goes, the first ".."
        // cancels "a", the second cancels "v1", and /files/s.exe remains, so a relative path can
        // climb above the base path.
        QTest::newRow("dot segments removed") << "http://h:1/v1/"
                                              << "./a/../../files/s.exe"
                                              << "http://h:1/files/s.exe";
        // The path is not absolute, because a slash comes before its first colon, so it is joined
        // to the base. The result then holds "://" twice, and in that case the double slashes are
        // left as they are.
        QTest::newRow("two schemes: slashes kept") << "http://h:1/"
                                                   << "x//http://y"
                                                   << "http://h:1/x//http://y";
        // A scheme is read in any letter case, with blanks and control characters around the
        // address ignored, as browsers and curl read it; any scheme makes the address absolute
        // (the address rule then refuses all but http and https).
        QTest::newRow("scheme in capitals") << "http://h:1/"
                                            << "HTTP://cdn.invalid/files/s.exe"
                                            << "http://cdn.invalid/files/s.exe";
        QTest::newRow("mixed case https") << "http://h:1/"
                                          << "hTtPs://cdn.invalid/s.exe"
                                          << "https://cdn.invalid/s.exe";
        QTest::newRow("blanks around") << "http://h:1/"
                                       << " \t https://cdn.invalid/s.exe \n"
                                       << "https://cdn.invalid/s.exe";
        QTest::newRow("other scheme not joined") << "http://h:1/"
                                                 << "ftp://cdn.invalid/s.exe"
                                                 << "ftp://cdn.invalid/s.exe";
        // The text before the colon contains a slash and so cannot be a scheme; the colon is
        // simply part of a file name.
        QTest::newRow("path with a colon later") << "http://h:1/"
                                                 << "files/a:b.exe"
                                                 << "http://h:1/files/a:b.exe";
    }
    void formsRequestAddresses() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(network::NetworkController::requestAddress(base, path).toString(), expected);
    }

    // Compares the body byte for byte, so the order of the members, the absence of blanks and the
    // quoting of memorySize as a string are all part of what is checked.
    void sendsLoginInFieldNumberOrder() {
        LoopbackHttpServer server;
        auto controller = makeController(server.url(QStringLiteral("v1/")));
        LoginReq request;
        request.set_launcherserviceversion("1.0.0");
        request.set_playserviceversion("2.0.0");
        request.set_cpuname("CPU");
        // Set, but to an empty string. The member must still appear as "gpuName":"" in the body
        // and not be dropped as a default value.
        request.set_gpuname("");
        request.set_memorysize("17179869184");
        QString error;
        LogLines log;
        // The test server has no api/Login: a 404 is fine, the request is what is checked.
        run<LoginRes>(*controller, QStringLiteral("api/Login"), request, &error);
        const QStringList lines = log.lines();
        QCOMPARE(error, QStringLiteral("failed to request : 404"));
        // The log shows the message in a form without quotes, distinct from the JSON that is sent,
        // so the two are checked separately.
        QVERIFY(
            lines.contains(QStringLiteral("req : {launcherServiceVersion: 1.0.0, playServiceVersion: 2.0.0, "
                                          "cpuName: CPU, gpuName: , memorySize: 17179869184}")));
        QCOMPARE(server.requests.size(), 1);
        const auto& sent = server.requests.first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, QByteArray("/v1/api/Login"));
        QCOMPARE(sent.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(sent.body,
                 QByteArray("{\"launcherServiceVersion\":\"1.0.0\",\"playServiceVersion\":\"2.0.0\","
                            "\"cpuName\":\"CPU\",\"gpuName\":\"\",\"memorySize\":\"17179869184\"}"));
    }

    // An empty error column means the request must succeed, and the test then inspects the answer
    // as well. An empty resLine means the row makes no demand on the logged answer, not that the
    // log must lack one.
    void readsAnswersByStatusAndType_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("resLine");
        QTest::newRow("500") << "status/500"
                             << "failed to request : 500"
                             << "";
        QTest::newRow("404") << "status/404"
                             << "failed to request : 404"
                             << "";
        // This row and the next probe the edges of the success range: 199 fails, while 299 is
        // accepted just like 200.
        QTest::newRow("199 is no success") << "status/199"
                                           << "failed to request : 199"
                                           << "";
        QTest::newRow("299 is success") << "status/299"
                                        << ""
                                        << "res : {}";
        // An empty body under a JSON type is read as null and logged that way, yet the caller
        // still gets a message, one with nothing set.
        QTest::newRow("empty JSON body") << "answer?type=application/json&body="
                                         << ""
                                         << "res : null";
        // Decoded, the type is "application/json; charset=utf-8" and the body
        // {"header":{"errorCode":-1}}. The parameter after the semicolon must not stop the answer
        // from being recognised as JSON.
        QTest::newRow("charset parameter")
            << "answer?type=application/"
               "json;%20charset=utf-8&body=%7B%22header%22:%7B%22errorCode%22:-1%7D%7D"
            << ""
            << "res : {\"header\":{\"errorCode\":-1}}";
        // The body decodes to { "maintenanceDatas" : [ ], "header":{}}. The log line loses the
        // blanks but keeps the members in the order received, not in field or alphabetical order.
        QTest::newRow("res keeps the members' order")
            << "answer?type=application/"
               "json&body=%7B%20%22maintenanceDatas%22%20:%20%5B%20%5D,%20%22header%22:%7B%7D%7D"
            << ""
            << "res : {\"maintenanceDatas\":[],\"header\":{}}";
        QTest::newRow("text/json") << "answer?type=text/json&body=%7B%7D"
                                   << ""
                                   << "res : {}";
        // The plus is written as %2B because a bare "+" in a query may be read as a blank. Any
        // mistake there would change the type to one without the +json suffix.
        QTest::newRow("+json") << "answer?type=application/problem%2Bjson&body=%7B%7D"
                               << ""
                               << "res : {}";
        // Without a JSON type the body stays a string, even though its text would parse. It is
        // logged first and fails only when a message is to be built from it, which is why this row
        // expects both an error and a res line.
        QTest::newRow("text/plain JSON fails to read")
            << "answer?type=text/plain&body=%7B%7D"
            << "FormatException: expected a JSON object for velmora.launcher.protocol.NotificationRes, got "
               "string at "
               "(root)"
            << "res : {}";
        // Together with the next row this pins the limit: five redirects are followed, and the
        // sixth ends the request with the redirect's own status, 302.
        QTest::newRow("too many redirects") << "redirect/6"
                                            << "failed to request : 302"
                                            << "";
        QTest::newRow("five redirects") << "redirect/5"
                                        << ""
                                        << "res : {}";
    }
    void readsAnswersByStatusAndType() {
        QFETCH(QString, path);
        QFETCH(QString, error);
        QFETCH(QString, resLine);
        LoopbackHttpServer server;
        auto controller = makeController(server.url());
        QString failure;
        LogLines log;
        const auto answer = run<NotificationRes>(*controller, path, NotificationReq(), &failure);
        const QStringList lines = log.lines();
        QCOMPARE(failure, error);
        QVERIFY(lines.contains(QStringLiteral("req : {}")));
        // On a mismatch the whole captured log is printed, since the bare condition would not show
        // what was logged instead.
        if (!resLine.isEmpty())
            QVERIFY2(lines.contains(resLine), qPrintable(lines.join(u'\n')));
        if (error.isEmpty()) {
            // A JSON object fills message and leaves list unset; an array does the reverse.
            // Exactly one of the two is expected here.
            QVERIFY(answer && answer->message && !answer->list);
            QCOMPARE(answer->message->maintenancedatas_size(), 0);
        }
    }

    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
    // before any status line arrives. With no status to name, the failure text ends in "null"
    // where a number would otherwise stand.
    void unreachableServiceGivesNull() {
        LoopbackHttpServer server;
        const QString url = server.url();
        auto controller = makeController(QStringLiteral("http://127.0.0.1:1/"));
        QString failure;
        run<LoginRes>(*controller, QStringLiteral("api/Login"), LoginReq(), &failure);
        QCOMPARE(failure, QStringLiteral("failed to request : null"));
    }

    // Every element of a JSON array is read as a message of the answer type, in order. The log
    // names the enum value ERR_FAILED, whereas an answer logged from a plain object shows the
    // number it received.
    void arrayAnswerGivesList() {
        LoopbackHttpServer server;
        auto controller = makeController(server.url());
        QString failure;
        LogLines log;
        const auto answer =
            run<NotificationRes>(*controller, QStringLiteral("array"), NotificationReq(), &failure);
        const QStringList lines = log.lines();
        QCOMPARE(failure, QString());
        QVERIFY(lines.contains(
            QStringLiteral("res : [{maintenanceDatas: [{title: a}]}, {header: {errorCode: ERR_FAILED}}]")));
        QVERIFY(answer && answer->list && !answer->message);
        QCOMPARE(answer->list->size(), size_t(2));
        QCOMPARE(answer->list->at(0)->maintenancedatas(0).title(), std::string("a"));
        QCOMPARE(answer->list->at(1)->header().errorcode(), ERR_FAILED);
        // single() is for callers that expect one message; given a list it throws and does not
        // pick the first element.
        QVERIFY_THROWS_EXCEPTION(core::LauncherException, answer->single());
    }

    // A status of 200 is not a promise of content: for this answer type the exchange succeeds with
    // neither a message nor a list and reports no error. Callers have to test the pointers before
    // using them.
    void answerTypeWithoutFactoryGivesNothing() {
        LoopbackHttpServer server;
        auto controller = makeController(server.url());
        QString failure;
        const auto answer =
            run<HeaderRes>(*controller, QStringLiteral("status/200"), NotificationReq(), &failure);
        QCOMPARE(failure, QString());
        QVERIFY(answer && !answer->message && !answer->list);
    }

    // Both requests are started before the event loop gets to run, so they overlap on one
    // controller, and neither may disturb the other's answer.
    void twoRequestsInFlight() {
        LoopbackHttpServer server;
        auto controller = makeController(server.url());
        int done = 0;
        QStringList titles;
        // The returned tasks are dropped at once. A QCoro task starts running when called and
        // carries on after its handle is destroyed, so the counter is the only way to learn that
        // both have finished.
        for (int i = 0; i < 2; ++i)
            firstTitle(controller.get(), &titles, &done);
        QTRY_COMPARE(done, 2);
        QCOMPARE(titles, QStringList({"a", "a"}));
    }

    // Only ethernet and wifi count as connected. A vpn or mobile connection does not, even though
    // it may well carry traffic.
    void connectivityDecidesIsConnected_data() {
        QTest::addColumn<platform::ConnectionKind>("kind");
        QTest::addColumn<bool>("connected");
        QTest::newRow("ethernet") << platform::ConnectionKind::ethernet << true;
        QTest::newRow("wifi") << platform::ConnectionKind::wifi << true;
        QTest::newRow("vpn") << platform::ConnectionKind::vpn << false;
        QTest::newRow("mobile") << platform::ConnectionKind::mobile << false;
        QTest::newRow("bluetooth") << platform::ConnectionKind::bluetooth << false;
        QTest::newRow("other") << platform::ConnectionKind::other << false;
        QTest::newRow("none") << platform::ConnectionKind::none << false;
    }
    void connectivityDecidesIsConnected() {
        QFETCH(platform::ConnectionKind, kind);
        QFETCH(bool, connected);
        testing_support::FakeConnectivity* fake = nullptr;
        // Capture starts before the controller is built, because the construction sets off the
        // first connectivity query and its line must not be missed.
        LogLines log;
        auto controller = makeController(QStringLiteral("http://127.0.0.1:1/"), &fake);
        // The first query finishes asynchronously. Waiting for its line before reporting a change
        // keeps a late first result from overwriting the reported kind.
        QTRY_VERIFY(log.lines().contains(QStringLiteral("_connectionStatus : ethernet")));
        fake->report(kind);
        QCOMPARE(controller->isConnected(), connected);
        QVERIFY(log.lines().contains(QStringLiteral("_connectionStatus : ") + platform::toString(kind)));
    }

    // Reachability is decided first: Disconnected gives none whatever the medium. Otherwise the
    // medium names the kind, and an unknown medium is taken as ethernet, which keeps a machine
    // with an unnamed adapter usable. Local and Site reachability are enough; Online is not
    // required.
    void mapsTheSystemsReport_data() {
        using R = QNetworkInformation::Reachability;
        using M = QNetworkInformation::TransportMedium;
        QTest::addColumn<R>("reachability");
        QTest::addColumn<M>("medium");
        QTest::addColumn<platform::ConnectionKind>("kind");
        QTest::newRow("online ethernet") << R::Online << M::Ethernet << platform::ConnectionKind::ethernet;
        QTest::newRow("online wifi") << R::Online << M::WiFi << platform::ConnectionKind::wifi;
        QTest::newRow("cellular") << R::Online << M::Cellular << platform::ConnectionKind::mobile;
        QTest::newRow("bluetooth") << R::Site << M::Bluetooth << platform::ConnectionKind::bluetooth;
        QTest::newRow("unnamed adapter") << R::Online << M::Unknown << platform::ConnectionKind::ethernet;
        QTest::newRow("unnamed adapter, local only")
            << R::Local << M::Unknown << platform::ConnectionKind::ethernet;
        QTest::newRow("unnamed adapter, offline")
            << R::Disconnected << M::Unknown << platform::ConnectionKind::none;
        QTest::newRow("local network on wifi") << R::Local << M::WiFi << platform::ConnectionKind::wifi;
        QTest::newRow("offline wifi") << R::Disconnected << M::WiFi << platform::ConnectionKind::none;
    }
    void mapsTheSystemsReport() {
        QFETCH(QNetworkInformation::Reachability, reachability);
        QFETCH(QNetworkInformation::TransportMedium, medium);
        QFETCH(platform::ConnectionKind, kind);
        QVERIFY(platform::connectionKindFrom(reachability, medium) == kind);
    }

    // A controller assumes ethernet until it is told otherwise. The check runs once before the
    // query has answered and again after it has failed, so a platform error must leave that
    // assumption standing and not turn the launcher offline.
    void firstQueryFailureKeepsEthernet() {
        auto connectivity = std::make_unique<testing_support::FakeConnectivity>();
        // Clearing the stored kind makes the query fail with a platform exception. It has to
        // happen before the fake is moved into the controller.
        connectivity->current.reset();
        testing_support::loadEnv(testing_support::demoEnv());
        LogLines log;
        network::NetworkController controller(std::move(connectivity));
        QVERIFY(controller.isConnected());
        QTRY_VERIFY(log.lines().contains(
            QStringLiteral("Couldn't check connectivity status PlatformException(no connectivity backend)")));
        QVERIFY(controller.isConnected());
        QVERIFY(controller.connectionStatus() == platform::ConnectionKind::ethernet);
    }

    // Covers the constructor that takes no connectivity and obtains one from the factory installed
    // at that moment. Removing the factory afterwards must not affect a controller that already
    // exists.
    void defaultConstructorUsesInstalledFactory() {
        testing_support::loadEnv(testing_support::demoEnv());
        // Kept in an optional so the installation can be ended in the middle of the test, ahead of
        // the end of the scope.
        std::optional<testing_support::InstalledConnectivity> installed(std::in_place);
        network::NetworkController controller;
        // A QPointer becomes null when its object is destroyed. Finding it still set after the
        // reset shows that the fake lives on with the controller and not with the installer.
        QPointer<testing_support::FakeConnectivity> made = installed->latest;
        installed.reset();
        QVERIFY(made);
        made->report(platform::ConnectionKind::none);
        QVERIFY(!controller.isConnected());
    }

    // A service that never answers, drips its answer or sends one without end must end the
    // exchange through the request failure, with a log line that says why.
    void serviceExchangesAreBounded_data() {
        // The error column shows how far the exchange got: "null" when no status was taken in, 200
        // when the status line had arrived before the bound was hit. An empty reason only asks
        // that some reason be logged.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("never answers") << "silent"
                                       << "failed to request : null"
                                       << "no complete answer within 1500 ms";
        // Bytes keep coming, so a timeout on inactivity would be renewed again and again. Only a
        // bound on the whole exchange ends it.
        QTest::newRow("drips a byte at a time") << "drip/1000"
                                                << "failed to request : 200"
                                                << "no complete answer within 1500 ms";
        QTest::newRow("floods headers") << "flood"
                                        << "failed to request : null"
                                        << "";
        QTest::newRow("states a body too large") << "big/5000"
                                                 << "failed to request : 200"
                                                 << "answer larger than 4096 bytes";
        // Without a stated length nothing can be refused in advance; the limit has to be applied
        // to the bytes as they arrive. The failure and the reason must match those of the row
        // above.
        QTest::newRow("sends a body too large without a length") << "bignolength/5000"
                                                                 << "failed to request : 200"
                                                                 << "answer larger than 4096 bytes";
    }
    void serviceExchangesAreBounded() {
        QFETCH(QString, path);
        QFETCH(QString, error);
        QFETCH(QString, reason);
        LoopbackHttpServer server;
        auto controller = makeController(server.url());
        // Set before the request is sent, so that the exchange under test runs under the short
        // bounds.
        controller->setServiceLimits(shortLimits());
        QString failure;
        LogLines log;
        // The 20-second wait is only a backstop. It lies far above the 1500 ms total, so the
        // controller's own bound is what ends the exchange.
        run<NotificationRes>(*controller, path, NotificationReq(), &failure, 20000);
        const QStringList lines = log.lines();
        QCOMPARE(failure, error);
        const QString line = reasonLine(lines, error);
        QVERIFY2(!line.isEmpty(), qPrintable(lines.join(u'\n')));
        if (!reason.isEmpty())
            QCOMPARE(line, reason);
    }

    // abort() ends an exchange waiting for its answer at once, with the request failure and its
    // reason; an exchange asked for afterwards fails before anything is sent.
    void abortEndsTheExchangesInFlight() {
        LoopbackHttpServer server;
        auto controller = makeController(server.url());
        LogLines log;
        QString first;
        QString second;
        int done = 0;
        // Captures nothing on purpose: a lambda coroutine reads its captures from the closure
        // object, which could be gone by the time it resumes, while parameters are kept in the
        // coroutine's own frame. The task is taken by value for the same reason.
        const auto collect = [](QCoro::Task<network::ProtocolAnswer<NotificationRes>> task, QString* failure,
                                int* ended) -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (const core::LauncherException& error) {
                *failure = error.message();
            }
            // Reached on success and on a LauncherException alike, so the counter says that the
            // exchange ended, not how.
            ++*ended;
        };
        collect(controller->request<NotificationRes>(QStringLiteral("silent"), NotificationReq()), &first,
                &done);
        collect(controller->request<NotificationRes>(QStringLiteral("drip/100"), NotificationReq()), &second,
                &done);
        // Waits until the server has seen both requests, so that abort() meets exchanges already
        // under way and not ones still to be sent.
        QTRY_COMPARE(server.requests.size(), 2);
        QCOMPARE(controller->inFlight(), 2);

        controller->abort();
        // Compared without a QTRY wait: the waiting coroutines must have been resumed and finished
        // by the time abort() returns, with no further turn of the event loop.
        QCOMPARE(done, 2);
        QCOMPARE(controller->inFlight(), 0);
        QCOMPARE(first, QStringLiteral("failed to request : null"));
        // The dripping answer had its status line in: the failure names it, as for any
        // transfer broken off.
        QCOMPARE(second, QStringLiteral("failed to request : 200"));
        QCOMPARE(log.startingWith(QStringLiteral("request error : ended before its answer")).size(), 2);

        // Stopping is lasting: the same controller refuses later requests too, even for an address
        // that would answer 200.
        QString later;
        run<NotificationRes>(*controller, QStringLiteral("status/200"), NotificationReq(), &later);
        QCOMPARE(later, QStringLiteral("failed to request : null"));
        QVERIFY(log.lines().contains(QStringLiteral(
            "request error : the launcher's exchanges were stopped (failed to request : null)")));
        // Nothing more reaches the server: a wait for what does not happen, as long as a request
        // on loopback takes to arrive.
        QTest::qWait(50);
        QCOMPARE(server.requests.size(), 2);
    }

    void limitsWithinBoundsPass() {
        // An answer just under the size bound, and the default bounds themselves.
        LoopbackHttpServer server;
        auto controller = makeController(server.url());
        QCOMPARE(controller->serviceLimits().total, std::chrono::milliseconds(60000));
        // 4 << 20 is 4 × 1,048,576 = 4,194,304 bytes, the default bound on an answer.
        QCOMPARE(controller->serviceLimits().maxAnswerBytes, qint64(4) << 20);
        controller->setServiceLimits(shortLimits());
        QString failure;
        // Together with the big/5000 row of the bounded exchanges, this brackets the 4096-byte
        // limit from below.
        run<NotificationRes>(*controller, QStringLiteral("big/4096"), NotificationReq(), &failure);
        QCOMPARE(failure, QString());
    }

    void connectionThatNeverOpensIsBounded() {
        FullListener listener;
        auto controller = makeController(QStringLiteral("http://127.0.0.1:%1/").arg(listener.port()));
        network::NetworkController::ServiceLimits limits;
        // Far below the total of 20 seconds, so the expected reason can only come from the
        // connection bound. maxAnswerBytes keeps its default, as it plays no part here.
        limits.connect = std::chrono::milliseconds(500);
        limits.total = std::chrono::milliseconds(20000);
        controller->setServiceLimits(limits);
        QString failure;
        LogLines log;
        run<LoginRes>(*controller, QStringLiteral("api/Login"), LoginReq(), &failure, 20000);
        const QStringList lines = log.lines();
        QCOMPARE(failure, QStringLiteral("failed to request : null"));
        // The reason ends in parentheses of its own, which reasonLine keeps because it strips only
        // the failure text at the very end.
        QCOMPARE(reasonLine(lines, failure), QStringLiteral("not sent within 500 ms (no connection)"));
    }

    // Whatever the status line said, an answer whose transfer did not end cleanly is a failed
    // request, never an empty or partial answer.
    void brokenTransfersFail_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason"); // empty: the transport's own words
        // The control row: it shows that chunked answers work as such, so the failures below come
        // from the damage and not from the encoding.
        QTest::newRow("clean chunked answer") << "chunked/good"
                                              << ""
                                              << "";
        // The failure still reads 200, because the status line arrived intact before the body went
        // wrong. The text names the status received and does not claim success.
        QTest::newRow("first chunk size corrupt") << "chunked/badsize"
                                                  << "failed to request : 200"
                                                  << "the chunked answer did not end cleanly";
        QTest::newRow("later chunk size corrupt") << "chunked/badmiddle"
                                                  << "failed to request : 200"
                                                  << "the chunked answer did not end cleanly";
        QTest::newRow("closed inside a chunk") << "chunked/cut"
                                               << "failed to request : 200"
                                               << "";
        QTest::newRow("closed before the stated length") << "short/100/10"
                                                         << "failed to request : 200"
                                                         << "";
        QTest::newRow("reset in the middle") << "reset/100/10"
                                             << "failed to request : 200"
                                             << "";
    }
    void brokenTransfersFail() {
        QFETCH(QString, path);
        QFETCH(QString, error);
        QFETCH(QString, reason);
        LoopbackHttpServer server;
        auto controller = makeController(server.url());
        QString failure;
        LogLines log;
        const auto answer = run<NotificationRes>(*controller, path, NotificationReq(), &failure);
        const QStringList lines = log.lines();
        QCOMPARE(failure, error);
        if (error.isEmpty()) {
            QVERIFY(answer && answer->message);
            QVERIFY(lines.contains(QStringLiteral("res : {\"header\":{}}")));
            // A successful exchange logs no failure reason, so the checks below would not apply.
            return;
        }
        const QString line = reasonLine(lines, error);
        QVERIFY2(!line.isEmpty(), qPrintable(lines.join(u'\n')));
        // Where a row names a reason it must match exactly. Where it does not, the wording belongs
        // to the transport, and the test only makes sure that the controller's message about
        // chunked answers was not used for a plain broken connection.
        if (!reason.isEmpty())
            QCOMPARE(line, reason);
        else // the transport's reason, not ours
            QVERIFY2(!line.contains(QStringLiteral("chunked")), qPrintable(line));
    }

    // The rule has two parts: the scheme must be https in the live phase, or http or https in any
    // other; and the address must name a host whatever the phase.
    void addressPolicy_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("live https") << "live"
                                    << "https://cdn.invalid/setup.exe" << true;
        QTest::newRow("live http") << "live"
                                   << "http://cdn.invalid/setup.exe" << false;
        // QUrl lower-cases the scheme when parsing, so capitals do not get an address refused.
        QTest::newRow("live upper-case scheme") << "live"
                                                << "HTTPS://cdn.invalid/" << true;
        // As in the choice of the end point, only the exact text "live" counts as production, so
        // both decisions agree on what "Live" means.
        QTest::newRow("Live is not live") << "Live"
                                          << "http://127.0.0.1:8787/" << true;
        QTest::newRow("dev http") << "dev"
                                  << "http://127.0.0.1:8787/" << true;
        QTest::newRow("dev https") << "dev"
                                   << "https://127.0.0.1:8787/" << true;
        QTest::newRow("dev ftp") << "dev"
                                 << "ftp://cdn.invalid/setup.exe" << false;
        QTest::newRow("live file") << "live"
                                   << "file:///tmp/setup.exe" << false;
        // https for Qt, with no host; libcurl guessed plain http for it.
        QTest::newRow("live https with an empty user") << "live"
                                                       << "https:@127.0.0.1:8787/Setup.exe" << false;
        QTest::newRow("dev without a host") << "dev"
                                            << "http:///setup.exe" << false;
    }
    void addressPolicy() {
        QFETCH(QString, phase);
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        // The result is inverted compared with a usual check: an empty optional means the address
        // is allowed, and a value carries the reason for the refusal.
        const std::optional<QString> error = network::addressError(phase, QUrl(url));
        QCOMPARE(!error.has_value(), allowed);
        if (!allowed) {
            QVERIFY(error->startsWith(QStringLiteral("refused address ")));
            // checkAddress is the throwing form of the same rule; it must refuse the same
            // addresses that addressError reports.
            QVERIFY_THROWS_EXCEPTION(core::LauncherException, network::checkAddress(phase, QUrl(url)));
        }
    }

    // In production the service is reached over https only; the refusal comes before anything
    // is sent.
    void livePhaseRefusesHttpBeforeSending() {
        // The rule is applied at two points: on the configured base when the controller is built,
        // and on the final address of a request, since an absolute path replaces the base.
        LoopbackHttpServer server;
        try {
            makeLiveController(server.url());
            QFAIL("a live configuration with an http service address was accepted");
        } catch (const core::LauncherException& error) {
            QCOMPARE(error.message(),
                     QStringLiteral("refused address ") + server.url() +
                         QStringLiteral(" : the live service phase allows only https addresses"));
        }
        // An absolute http address given to an https service.
        auto controller = makeLiveController(QStringLiteral("https://127.0.0.1:1/"));
        QString failure;
        run<LoginRes>(*controller, server.url(QStringLiteral("api/Login")), LoginReq(), &failure);
        QCOMPARE(failure, QStringLiteral("refused address ") + server.url(QStringLiteral("api/Login")) +
                              QStringLiteral(" : the live service phase allows only https addresses"));
        // Nothing must reach the server: a wait for what does not happen, as long as a request
        // on loopback takes to arrive.
        QTest::qWait(50);
        QCOMPARE(server.requests.size(), 0);
    }

    // The launcher accepts the service's certificate only when the system trusts it; nothing in
    // the launcher ignores a certificate error.
    void tlsCertificateDecides_data() {
        // Trust in the issuer and a matching host name are both required. The last row has the
        // first without the second and must fail just as an unknown issuer does.
        QTest::addColumn<bool>("trustAuthority");
        QTest::addColumn<bool>("otherName");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown authority") << false << false << "failed to request : null";
        QTest::newRow("trusted authority") << true << false << "";
        QTest::newRow("trusted, issued for another name") << true << true << "failed to request : null";
    }
    void tlsCertificateDecides() {
        QFETCH(bool, trustAuthority);
        QFETCH(bool, otherName);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const testing_support::TestCertificates certificates(dir.path());
        // Certificates that could not be produced on this machine say nothing about the launcher,
        // so the test is skipped and not failed.
        if (!certificates.error.isEmpty())
            QSKIP(qPrintable(certificates.error));
        // Certificate and key are picked by the same condition because they have to belong
        // together; a mixed pair could not serve TLS at all.
        testing_support::ServiceFixture service(testing_support::ServiceFixture::defaultCatalogue(), {},
                                                otherName ? certificates.otherCert : certificates.serverCert,
                                                otherName ? certificates.otherKey : certificates.serverKey);
        QVERIFY2(service.isListening(), qPrintable(service.tlsError()));
        QVERIFY(service.endPoint().startsWith(QStringLiteral("https://127.0.0.1:")));
        // The optional lets the authority be trusted only in the rows that ask for it, and holds
        // that trust until the end of the test.
        std::optional<testing_support::TrustedAuthority> trust;
        if (trustAuthority)
            trust.emplace(certificates.caCert);
        // Uses the live phase, so the exchange passes the https-only rule as it would in
        // production.
        auto controller = makeLiveController(service.endPoint());
        QString failure;
        LogLines log;
        const auto answer = run<NotificationRes>(*controller, QStringLiteral("/api/Notification"),
                                                 NotificationReq(), &failure);
        const QStringList lines = log.lines();
        QCOMPARE(failure, error);
        if (error.isEmpty()) {
            QCOMPARE(answer->single().maintenancedatas_size(), 1);
        } else {
            // A failed handshake gives the same "null" failure as a refused connection. Looking
            // for "SSL" in the logged reason makes sure that the certificate was the cause.
            const QString line = reasonLine(lines, error);
            QVERIFY2(line.contains(QStringLiteral("SSL"), Qt::CaseInsensitive),
                     qPrintable(lines.join(u'\n')));
        }
    }

    // Qt's NoLessSafeRedirectPolicy: a redirect from https to http is refused, so the http host
    // never hears the request.
    void httpsNeverRedirectsToHttp() {
        QTemporaryDir dir;
        const testing_support::TestCertificates certificates(dir.path());
        if (!certificates.error.isEmpty())
            QSKIP(qPrintable(certificates.error));
        // Needed for the first hop: without trust in the authority the https request would fail
        // before any redirect was seen.
        testing_support::TrustedAuthority trust(certificates.caCert);
        LoopbackHttpServer plain;
        LoopbackHttpServer secure(testing_support::TestCertificates::serverConfiguration(
            certificates.serverCert, certificates.serverKey));
        // Built in the demo phase, where plain http addresses are allowed, so the refusal tested
        // below comes from the redirect policy and not from the address rule.
        auto controller = makeController(secure.url());
        QCOMPARE(controller->httpClient->redirectPolicy(), QNetworkRequest::NoLessSafeRedirectPolicy);
        QString failure;
        // A redirect that stays on https is followed.
        run<NotificationRes>(*controller,
                             QStringLiteral("to/") + QString::fromLatin1(QUrl::toPercentEncoding(
                                                         secure.url(QStringLiteral("status/200")))),
                             NotificationReq(), &failure);
        QCOMPARE(failure, QString());
        run<NotificationRes>(*controller,
                             QStringLiteral("to/") + QString::fromLatin1(QUrl::toPercentEncoding(
                                                         plain.url(QStringLiteral("status/200")))),
                             NotificationReq(), &failure);
        // A refused redirect is not followed, and the request ends with the status that carried
        // it. The https case above has already shown that the same route works when the target is
        // acceptable.
        QCOMPARE(failure, QStringLiteral("failed to request : 302"));
        // Nothing must reach the plain server: a wait for what does not happen, as long as a
        // request on loopback takes to arrive.
        QTest::qWait(50);
        QCOMPARE(plain.requests.size(), 0);
    }

    // Uses the real platform monitor, so the result depends on the machine. Both outcomes are
    // accepted; what is ruled out is any other kind of error.
    void systemMonitorAnswersOrFailsCleanly() {
        // Whatever this machine offers (NetworkManager or nothing), the launcher gets a kind or a
        // logged platform error, and stays usable.
        auto monitor = platform::createConnectivity();
        QString error;
        testing_support::runTask(monitor->checkConnectivity(), &error, 5000);
        QVERIFY(error.isEmpty() || error.startsWith(QStringLiteral("PlatformException(")));
    }
};

// Provides a main with a QCoreApplication, which gives the sockets and timers an event loop
// without needing a display. The moc file is included after it because the Q_OBJECT class is
// defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestNetwork)
#include "test_network.moc"
