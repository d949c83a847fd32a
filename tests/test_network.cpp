#include "test_network_server.h"

#include "core/env.h"
#include "core/launcher_exception.h"
#include "core/network/network_controller.h"
#include "platform/connectivity.h"
#include "support/test_support.h"

#include <QCoroTask>
#include <QtTest>

using namespace velmora::launcher::protocol;
using testing_support::LogCapture;
using testing_support::LoopbackHttpServer;

namespace {

template <typename Res, typename Req>
std::optional<ProtocolAnswer<Res>> run(NetworkController& controller, const QString& path, Req message,
                                       QString* error) {
    return testing_support::runTask(controller.request<Res>(path, std::move(message)), error);
}

QCoro::Task<> firstTitle(NetworkController* controller, QStringList* titles, int* done) {
    const auto answer =
        co_await controller->request<NotificationRes>(QStringLiteral("array"), NotificationReq());
    *titles << QString::fromStdString(answer.list->at(0)->maintenancedatas(0).title());
    ++*done;
}

QCoro::Task<> checkOnce(platform::Connectivity* monitor, QString* error, bool* done) {
    try {
        co_await monitor->checkConnectivity();
    } catch (const core::LauncherException& e) {
        *error = e.message();
    }
    *done = true;
}

std::unique_ptr<NetworkController> makeController(const QString& endPoint,
                                                  platform::FakeConnectivity** fake = nullptr) {
    testing_support::loadEnv(testing_support::demoEnv(endPoint));
    auto connectivity = std::make_unique<platform::FakeConnectivity>();
    if (fake)
        *fake = connectivity.get();
    return std::make_unique<NetworkController>(std::move(connectivity));
}

} // namespace

class TestNetwork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void selectsEndPoint_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("expected");
        QTest::newRow("live") << "live"
                              << "http://live.invalid/";
        QTest::newRow("Live is not live") << "Live"
                                          << "http://dev.invalid/";
        QTest::newRow("dev") << "dev"
                             << "http://dev.invalid/";
    }
    void selectsEndPoint() {
        QFETCH(QString, phase);
        QFETCH(QString, expected);
        testing_support::loadEnv(QStringLiteral("SERVICE_PHASE=%1\nEND_POINT=http://dev.invalid/\n"
                                                "END_POINT_LIVE=http://live.invalid/\n")
                                     .arg(phase));
        QCOMPARE(NetworkController::selectEndPoint(), expected);
    }

    void rejectsBaseWithoutHost() {
        testing_support::loadEnv(QStringLiteral("SERVICE_PHASE=dev\nEND_POINT=nohost\n"));
        QVERIFY_THROWS_EXCEPTION(core::LauncherException,
                                 NetworkController(std::make_unique<platform::FakeConnectivity>()));
    }

    void formsRequestAddresses_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("login under slash base") << "http://h:1/v1/"
                                                << "api/Login"
                                                << "http://h:1/v1/api/Login";
        QTest::newRow("notification under slash base") << "http://h:1/v1/"
                                                       << "/api/Notification"
                                                       << "http://h:1/v1/api/Notification";
        QTest::newRow("login glued without slash") << "http://h:1/v1"
                                                   << "api/Login"
                                                   << "http://h:1/v1api/Login";
        QTest::newRow("notification without slash") << "http://h:1/v1"
                                                    << "/api/Notification"
                                                    << "http://h:1/v1/api/Notification";
        QTest::newRow("absolute used unchanged") << "http://h:1/"
                                                 << "https://cdn.invalid//a/../b.exe"
                                                 << "https://cdn.invalid//a/../b.exe";
        QTest::newRow("dot segments removed") << "http://h:1/v1/"
                                              << "./a/../../files/s.exe"
                                              << "http://h:1/files/s.exe";
        QTest::newRow("two schemes: slashes kept") << "http://h:1/"
                                                   << "x//http://y"
                                                   << "http://h:1/x//http://y";
    }
    void formsRequestAddresses() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(NetworkController::requestAddress(base, path).toString(), expected);
    }

    void sendsLoginInFieldNumberOrder() {
        LoopbackHttpServer server;
        auto controller = makeController(server.url(QStringLiteral("v1/")));
        LoginReq request;
        request.set_launcherserviceversion("1.0.0");
        request.set_playserviceversion("2.0.0");
        request.set_cpuname("CPU");
        request.set_gpuname("");
        request.set_memorysize("17179869184");
        QString error;
        LogCapture log;
        // The test server has no api/Login: a 404 is fine, the request is what is checked.
        run<LoginRes>(*controller, QStringLiteral("api/Login"), request, &error);
        const QStringList lines = log.lines();
        log.restore();
        QCOMPARE(error, QStringLiteral("failed to request : 404"));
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
        QTest::newRow("199 is no success") << "status/199"
                                           << "failed to request : 199"
                                           << "";
        QTest::newRow("299 is success") << "status/299"
                                        << ""
                                        << "res : {}";
        QTest::newRow("empty JSON body") << "answer?type=application/json&body="
                                         << ""
                                         << "res : null";
        QTest::newRow("charset parameter")
            << "answer?type=application/"
               "json;%20charset=utf-8&body=%7B%22header%22:%7B%22errorCode%22:-1%7D%7D"
            << ""
            << "res : {\"header\":{\"errorCode\":-1}}";
        QTest::newRow("res keeps the members' order")
            << "answer?type=application/"
               "json&body=%7B%20%22maintenanceDatas%22%20:%20%5B%20%5D,%20%22header%22:%7B%7D%7D"
            << ""
            << "res : {\"maintenanceDatas\":[],\"header\":{}}";
        QTest::newRow("text/json") << "answer?type=text/json&body=%7B%7D"
                                   << ""
                                   << "res : {}";
        QTest::newRow("+json") << "answer?type=application/problem%2Bjson&body=%7B%7D"
                               << ""
                               << "res : {}";
        QTest::newRow("text/plain JSON fails to read")
            << "answer?type=text/plain&body=%7B%7D"
            << "FormatException: expected a JSON object for velmora.launcher.protocol.NotificationRes, got "
               "string at "
               "(root)"
            << "res : {}";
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
        LogCapture log;
        const auto answer = run<NotificationRes>(*controller, path, NotificationReq(), &failure);
        const QStringList lines = log.lines();
        log.restore();
        QCOMPARE(failure, error);
        QVERIFY(lines.contains(QStringLiteral("req : {}")));
        if (!resLine.isEmpty())
            QVERIFY2(lines.contains(resLine), qPrintable(lines.join(u'\n')));
        if (error.isEmpty()) {
            QVERIFY(answer && answer->message && !answer->list);
            QCOMPARE(answer->message->maintenancedatas_size(), 0);
        }
    }

    void unreachableServiceGivesNull() {
        LoopbackHttpServer server;
        const QString url = server.url();
        auto controller = makeController(QStringLiteral("http://127.0.0.1:1/"));
        QString failure;
        run<LoginRes>(*controller, QStringLiteral("api/Login"), LoginReq(), &failure);
        QCOMPARE(failure, QStringLiteral("failed to request : null"));
    }

    void arrayAnswerGivesList() {
        LoopbackHttpServer server;
        auto controller = makeController(server.url());
        QString failure;
        LogCapture log;
        const auto answer =
            run<NotificationRes>(*controller, QStringLiteral("array"), NotificationReq(), &failure);
        const QStringList lines = log.lines();
        log.restore();
        QCOMPARE(failure, QString());
        QVERIFY(lines.contains(
            QStringLiteral("res : [{maintenanceDatas: [{title: a}]}, {header: {errorCode: ERR_FAILED}}]")));
        QVERIFY(answer && answer->list && !answer->message);
        QCOMPARE(answer->list->size(), size_t(2));
        QCOMPARE(answer->list->at(0)->maintenancedatas(0).title(), std::string("a"));
        QCOMPARE(answer->list->at(1)->header().errorcode(), ERR_FAILED);
        QVERIFY_THROWS_EXCEPTION(core::LauncherException, answer->single());
    }

    void answerTypeWithoutFactoryGivesNothing() {
        LoopbackHttpServer server;
        auto controller = makeController(server.url());
        QString failure;
        const auto answer =
            run<HeaderRes>(*controller, QStringLiteral("status/200"), NotificationReq(), &failure);
        QCOMPARE(failure, QString());
        QVERIFY(answer && !answer->message && !answer->list);
    }

    void twoRequestsInFlight() {
        LoopbackHttpServer server;
        auto controller = makeController(server.url());
        int done = 0;
        QStringList titles;
        for (int i = 0; i < 2; ++i)
            firstTitle(controller.get(), &titles, &done);
        QTRY_COMPARE(done, 2);
        QCOMPARE(titles, QStringList({"a", "a"}));
    }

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
        platform::FakeConnectivity* fake = nullptr;
        LogCapture log;
        auto controller = makeController(QStringLiteral("http://127.0.0.1:1/"), &fake);
        QTRY_VERIFY(log.lines().contains(QStringLiteral("_connectionStatus : ethernet")));
        fake->report(kind);
        QCOMPARE(controller->isConnected(), connected);
        QVERIFY(log.lines().contains(QStringLiteral("_connectionStatus : ") + platform::toString(kind)));
    }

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

    void firstQueryFailureKeepsEthernet() {
        auto connectivity = std::make_unique<platform::FakeConnectivity>();
        connectivity->current.reset();
        testing_support::loadEnv(testing_support::demoEnv());
        LogCapture log;
        NetworkController controller(std::move(connectivity));
        QVERIFY(controller.isConnected());
        QTRY_VERIFY(log.lines().contains(
            QStringLiteral("Couldn't check connectivity status PlatformException(no connectivity backend)")));
        QVERIFY(controller.isConnected());
        QVERIFY(controller.connectionStatus() == platform::ConnectionKind::ethernet);
    }

    void defaultConstructorUsesInstalledFactory() {
        testing_support::loadEnv(testing_support::demoEnv());
        platform::FakeConnectivity* made = nullptr;
        platform::setConnectivityFactory([&made]() {
            auto fake = std::make_unique<platform::FakeConnectivity>();
            made = fake.get();
            return fake;
        });
        NetworkController controller;
        platform::setConnectivityFactory({});
        QVERIFY(made);
        made->report(platform::ConnectionKind::none);
        QVERIFY(!controller.isConnected());
    }

    void systemMonitorAnswersOrFailsCleanly() {
        // Whatever this machine offers (NetworkManager or nothing), the launcher gets a kind or a
        // logged platform error, and stays usable.
        auto monitor = platform::createConnectivity();
        bool done = false;
        QString error;
        checkOnce(monitor.get(), &error, &done);
        QTRY_VERIFY(done);
        QVERIFY(error.isEmpty() || error.startsWith(QStringLiteral("PlatformException(")));
    }
};

QTEST_GUILESS_MAIN(TestNetwork)
#include "test_network.moc"
