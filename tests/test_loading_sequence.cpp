#include "app/launcher_main.h"
#include "app/my_app.h"
#include "core/base/log.h"
#include "core/network/network_controller.h"
#include "core/ui/navigator.h"
#include "features/app_info/bloc/app_info_bloc.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/dialog/view/common_dialog.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/launcher_app/view/launcher_app_page.h"
#include "features/maintenance/bloc/maintenance_bloc.h"
#include "features/maintenance/widget/maintenance_widget.h"
#include "features/system_info/bloc/system_info_bloc.h"
#include "features/system_info/domain/system_info_repository.h"
#include "golbal_variable.h"
#include "platform/connectivity.h"
#include "support/fake_connectivity.h"
#include "support/fake_platform.h"
#include "support/launcher_fixture.h"
#include "support/service_fixture.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QtTest>

using features::app_info::AppInfoBloc;
using features::app_info::AppInfoRepository;
using features::app_info::EZenthraAppState;
using features::app_info::LoadAppInfoEvent;
using features::dialog::CommonDialog;
using features::maintenance::MaintenanceBloc;
using features::maintenance::MaintenanceLoadEvent;
using features::maintenance::MaintenanceWidget;
using features::system_info::SystemInfoBloc;
using features::system_info::SystemInfoRepository;

namespace {

const QString stepPrefix = QStringLiteral("LoadingProcessStepAddEvent ");

QStringList stepLines(int count) {
    static const QStringList all = {
        QStringLiteral("LoadingProcessStepAddEvent LoadingStepName.SYSTEM_INFO_LOAD"),
        QStringLiteral("LoadingProcessStepAddEvent LoadingStepName.APP_STATE_LOAD"),
        QStringLiteral("LoadingProcessStepAddEvent LoadingStepName.MAINTANANCE_LOAD"),
        QStringLiteral("LoadingProcessStepAddEvent LoadingStepName.SERVER_INFO_LOAD"),
    };
    return all.mid(0, count);
}

// Zenthra installed at the version the default catalogue offers: the service offers nothing, so
// only an update pass turns the initial notInstall into readyToRun.
// The folder holds the executable, as the setup program leaves it.
QString currentZenthra() {
    const QString folder =
        testing_support::placeZenthraExecutable(QDir::temp().filePath(QStringLiteral("Zenthra")));
    return QStringLiteral("Windows Registry Editor Version 5.00\n"
                          "\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Zenthra]\n"
                          "\"Version\"=\"1.2.0\"\n"
                          "\"InstallPath\"=\"%1\"\n")
        .arg(folder);
}

void writeRegistry(const QString& text) {
    QFile file(qEnvironmentVariable("ZENTHRA_LAUNCHER_REGISTRY"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(testing_support::utf16RegFile(text));
}

QString nameOutput(const QString& name) {
    return QStringLiteral("\r\nDeviceID : X\r\nName     : %1\r\n\r\n").arg(name);
}

// A service that fails one of the two start-up requests with 500 and answers the other.
class FailingService {
public:
    explicit FailingService(bool noticesFail) {
        const auto fail = [](const QHttpServerRequest&) {
            return QHttpServerResponse(QByteArrayLiteral("application/json"), QByteArrayLiteral("{}"),
                                       QHttpServerResponse::StatusCode::InternalServerError);
        };
        const auto noNotices = [](const QHttpServerRequest&) {
            return QHttpServerResponse(QByteArrayLiteral("application/json"),
                                       QByteArrayLiteral(R"({"maintenanceDatas":[]})"));
        };
        if (noticesFail)
            server.route(QStringLiteral("/api/Notification"), QHttpServerRequest::Method::Post, fail);
        else
            server.route(QStringLiteral("/api/Notification"), QHttpServerRequest::Method::Post, noNotices);
        server.route(QStringLiteral("/api/Login"), QHttpServerRequest::Method::Post, fail);
        port = server.listen(QHostAddress::LocalHost, 0);
    }
    QString endPoint() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }

    QHttpServer server;
    quint16 port = 0;
};

// An address on 127.0.0.1 where nothing listens.
QString deadEndPoint() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

} // namespace

// The start-up sequence of the real launcher against a real service on 127.0.0.1: the four steps
// in order and once, the connection checks of the first two steps, and what a failed request
// does at start-up and later.
class TestLoadingSequence : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void chainRunsOnceInEitherOrder_data();
    void chainRunsOnceInEitherOrder();
    void noConnectionStopsTheChain_data();
    void noConnectionStopsTheChain();
    void loginRunsAfterConnectionLost();
    void failedStartUpRequestShowsServerError_data();
    void failedStartUpRequestShowsServerError();
    void failedRefreshKeepsWhatWasLoaded();

private:
    // Composes the real launcher against `endPoint` and shows it, without waiting for anything.
    void start(const QString& endPoint);
    QString currentRoute() const { return _launcher->currentRoute(); }
    QList<CommonDialog*> openDialogs() const { return _launcher->openDialogs(); }
    QStringList steps() const { return _launcher->log.startingWith(stepPrefix); }

    testing_support::InstalledPowerShell _powerShell;
    std::unique_ptr<testing_support::LauncherFixture> _launcher;
};

void TestLoadingSequence::initTestCase() {
    app::initLauncherResources();
}

void TestLoadingSequence::init() {
    _powerShell.answers.clear();
    _powerShell.queries.clear();
    // A complete description in the cache (most tests are about what follows it), and the
    // registry as a .reg file.
    _launcher = std::make_unique<testing_support::LauncherFixture>(
        testing_support::LauncherFixture::RegistryFrom::regFile);
    writeRegistry(currentZenthra());
}

void TestLoadingSequence::cleanup() {
    _launcher.reset();
}

void TestLoadingSequence::start(const QString& endPoint) {
    testing_support::loadEnv(testing_support::demoEnv(endPoint));
    _launcher->compose();
    _launcher->app->resize(1280, 720);
    _launcher->app->show();
}

void TestLoadingSequence::chainRunsOnceInEitherOrder_data() {
    QTest::addColumn<QString>("description");
    QTest::newRow("ready before the loading screen") << "before";
    QTest::newRow("from the cache file, after the loading screen") << "cache";
    QTest::newRow("no cache: PowerShell answers later") << "powershell";
}

void TestLoadingSequence::chainRunsOnceInEitherOrder() {
    QFETCH(QString, description);
    testing_support::ServiceFixture service;
    QVERIFY(service.isListening());
    if (description == QLatin1String("powershell")) {
        QFile::remove(_launcher->directories.cacheDirectory() + QStringLiteral("/systemInfo.txt"));
        _powerShell.answers = {
            {QString::fromLatin1(SystemInfoBloc::memoryQuery),
             QStringLiteral("\r\nCapacity : 8589934592\r\n\r\n")},
            {QString::fromLatin1(SystemInfoBloc::processorQuery), nameOutput(QStringLiteral("PS CPU"))},
            {QString::fromLatin1(SystemInfoBloc::videoQuery), nameOutput(QStringLiteral("PS GPU"))}};
    }
    start(service.endPoint());
    SystemInfoRepository* systemInfo =
        _launcher->app->state().launcherAppRepository()->systemInfoRepository();
    if (description == QLatin1String("before")) {
        // Before the splash screen has handed over: the loading screen finds the description
        // ready when it is created, and then hears it announced twice more (this call and the
        // cache file), each a chance to start the chain again.
        QVERIFY(systemInfo->updateSystemInfo(QStringLiteral("17179869184"), QStringLiteral("Test CPU"),
                                             QStringLiteral("Test GPU")));
        QCOMPARE(currentRoute(), QStringLiteral("/"));
    }

    QTRY_COMPARE(currentRoute(), QStringLiteral("/home"));
    // Whatever still arrives late (announcements, queued events, the end of the loading
    // screen's transition) must not start a second chain.
    QTRY_VERIFY(_launcher->screensSettled());
    testing_support::deliverQueued();
    QCOMPARE(steps(), stepLines(4));
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("req : ")).size(), 2);
    QVERIFY(systemInfo->isLoaded());
    if (description == QLatin1String("powershell"))
        QCOMPARE(systemInfo->cpuInfo(), QStringLiteral("PS CPU"));
    // The update pass ran at the end: installed and not offered.
    QCOMPARE(toString(_launcher->versions()->zenthraAppInfo.appState),
             toString(EZenthraAppState::readyToRun));
    // The notices fetched on the way are on the home screen.
    QCOMPARE(app::GlobalVariable::navigatorState.currentContext()->findChildren<MaintenanceWidget*>().size(),
             1);
    QVERIFY(openDialogs().isEmpty());
}

void TestLoadingSequence::noConnectionStopsTheChain_data() {
    QTest::addColumn<bool>("lostAfterRegistry");
    QTest::addColumn<int>("stepsLogged");
    QTest::newRow("no connection from the start") << false << 1;
    QTest::newRow("lost after the registry step") << true << 2;
}

void TestLoadingSequence::noConnectionStopsTheChain() {
    QFETCH(bool, lostAfterRegistry);
    QFETCH(int, stepsLogged);
    testing_support::ServiceFixture service;
    if (!lostAfterRegistry)
        _launcher->connectivity.initial = platform::ConnectionKind::none;
    {
        // The registry step ends with Zenthra's path line; the connection goes right after it.
        const testing_support::LogLines cut([this, lostAfterRegistry](const QString& line) {
            if (lostAfterRegistry && line.startsWith(QStringLiteral("zenthra InstallPath: ")) &&
                _launcher->connectivity.latest)
                _launcher->connectivity.latest->report(platform::ConnectionKind::none);
        });
        start(service.endPoint());
        QTRY_COMPARE(openDialogs().size(), 1);
    }
    QCOMPARE(openDialogs()[0]->titleKey, QStringLiteral("STR_INTERNET_CONNECTION_ERROR_POPUP_TITLE"));
    // The chain must not go on behind the dialog, neither once the loading screen's transition
    // is over nor with what that queued.
    QTRY_VERIFY(_launcher->screensSettled());
    testing_support::deliverQueued();
    QCOMPARE(steps(), stepLines(stepsLogged));
    // The registry is read only when the first check passed; nothing is asked of the service.
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("zenthra InstallVersion: ")).size(),
             lostAfterRegistry ? 1 : 0);
    QVERIFY(_launcher->log.startingWith(QStringLiteral("req : ")).isEmpty());
    QCOMPARE(currentRoute(), QStringLiteral("/loading"));
    QCOMPARE(openDialogs().size(), 1);

    QTest::mouseClick(openDialogs()[0]->buttonWidgets()[0], Qt::LeftButton);
    QCOMPARE(_launcher->exit.codes, QList<int>{0});
}

void TestLoadingSequence::loginRunsAfterConnectionLost() {
    testing_support::ServiceFixture service;
    {
        const testing_support::LogLines cut([this](const QString& line) {
            if (line == stepLines(3).last() && _launcher->connectivity.latest)
                _launcher->connectivity.latest->report(platform::ConnectionKind::none);
        });
        start(service.endPoint());
        QTRY_COMPARE(currentRoute(), QStringLiteral("/home"));
    }
    QVERIFY(!_launcher->app->state().networkController()->isConnected());
    QCOMPARE(steps(), stepLines(4));
    const QStringList requests = _launcher->log.startingWith(QStringLiteral("req : "));
    QCOMPARE(requests.size(), 2);
    QVERIFY2(requests[1].contains(QStringLiteral("cpuName")), qPrintable(requests[1]));
    QVERIFY(openDialogs().isEmpty());
}

void TestLoadingSequence::failedStartUpRequestShowsServerError_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("stepsLogged");
    QTest::addColumn<QString>("failure");
    QTest::newRow("nothing listening") << "dead" << 2 << "failed to request : null";
    QTest::newRow("notices answer 500") << "notices500" << 2 << "failed to request : 500";
    QTest::newRow("login answers 500") << "login500" << 3 << "failed to request : 500";
}

void TestLoadingSequence::failedStartUpRequestShowsServerError() {
    QFETCH(QString, service);
    QFETCH(int, stepsLogged);
    QFETCH(QString, failure);
    std::unique_ptr<FailingService> failing;
    if (service == QLatin1String("dead")) {
        start(deadEndPoint());
    } else {
        failing = std::make_unique<FailingService>(service == QLatin1String("notices500"));
        QVERIFY(failing->port != 0);
        start(failing->endPoint());
    }

    QTRY_COMPARE(openDialogs().size(), 1);
    CommonDialog* dialog = openDialogs()[0];
    QCOMPARE(dialog->titleKey, QStringLiteral("STR_SERVER_ERROR_POPUP_TITLE"));
    QCOMPARE(dialog->descriptionKey, QStringLiteral("STR_SERVER_ERROR_POPUP_DESC"));
    QVERIFY(_launcher->log.lines().contains(failure));
    // The chain must not go on behind the dialog, neither once the loading screen's transition
    // is over nor with what that queued.
    QTRY_VERIFY(_launcher->screensSettled());
    testing_support::deliverQueued();
    QCOMPARE(steps(), stepLines(stepsLogged));
    QCOMPARE(currentRoute(), QStringLiteral("/loading"));
    QCOMPARE(openDialogs().size(), 1);
    QCOMPARE(dialog->buttonWidgets().size(), 1);
    QTest::mouseClick(dialog->buttonWidgets()[0], Qt::LeftButton);
    QCOMPARE(_launcher->exit.codes, QList<int>{0});
}

void TestLoadingSequence::failedRefreshKeepsWhatWasLoaded() {
    auto service = std::make_unique<testing_support::ServiceFixture>(R"({
  "zenthra": { "version": "9.9.9", "setupFile": "files/ZenthraSetup.exe" },
  "notices": [ { "title": "First", "description": "a", "begin": 0, "end": 100 },
               { "title": "Second", "description": "b", "begin": 0, "end": 200 } ]
})");
    start(service->endPoint());
    QTRY_COMPARE(currentRoute(), QStringLiteral("/home"));
    MaintenanceBloc* maintenance = _launcher->app->state().launcherAppBloc()->maintenanceBloc();
    AppInfoBloc* appInfo = _launcher->app->state().launcherAppBloc()->appInfoBloc();
    AppInfoRepository* repository = appInfo->appInfoRepository;
    QTRY_COMPARE(maintenance->state().maintenances.size(), 2);
    const QString offered = repository->zenthraAppInfo.downloadURL;
    QVERIFY(!offered.isEmpty());
    // The update pass runs on the turn after the route change.
    QTRY_COMPARE(toString(repository->zenthraAppInfo.appState), toString(EZenthraAppState::updateRequired));
    QWidget* home = app::GlobalVariable::navigatorState.currentContext();

    service.reset();
    _launcher->log.clear();
    maintenance->add(MaintenanceLoadEvent{_launcher->app->state().networkController()});
    appInfo->add(LoadAppInfoEvent{});
    QTRY_COMPARE(_launcher->log.startingWith(QStringLiteral("failed to request : null")).size(), 2);
    // Both failures are in; what the state holders make of them is queued.
    testing_support::deliverQueued();

    // The refresh said nothing to the user and changed nothing it had shown.
    QVERIFY(openDialogs().isEmpty());
    QCOMPARE(app::GlobalVariable::navigatorState.currentContext(), home);
    QCOMPARE(maintenance->state().maintenances.size(), 2);
    QCOMPARE(QString::fromStdString(maintenance->state().maintenances[1].title()), QStringLiteral("Second"));
    QCOMPARE(home->findChildren<MaintenanceWidget*>().size(), 2);
    QCOMPARE(repository->zenthraAppInfo.downloadURL, offered);
    QCOMPARE(toString(repository->zenthraAppInfo.appState), toString(EZenthraAppState::updateRequired));
    // The registry was read again before the login failed.
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("zenthra InstallVersion: ")),
             QStringList{QStringLiteral("zenthra InstallVersion: 1.2.0")});
    QVERIFY(_launcher->exit.codes.isEmpty());
}

QTEST_MAIN(TestLoadingSequence)
#include "test_loading_sequence.moc"
