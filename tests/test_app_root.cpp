#include "app/launcher_main.h"
#include "app/my_app.h"
#include "core/base/launcher_exception.h"
#include "core/network/network_controller.h"
#include "core/router/app_router.h"
#include "core/ui/scope.h"
#include "core/ui/window_control.h"
#include "features/app_info/bloc/app_info_bloc.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/launcher_app/view/launcher_app_page.h"
#include "features/maintenance/bloc/maintenance_bloc.h"
#include "features/system_info/bloc/system_info_bloc.h"
#include "features/system_info/domain/system_info_repository.h"
#include "golbal_variable.h"
#include "support/test_support.h"

#include <QtTest>

using features::app_info::AppInfoBloc;
using features::app_info::AppInfoRepository;
using features::launcher_app::LauncherAppBloc;
using features::launcher_app::LauncherAppRepository;
using features::maintenance::MaintenanceBloc;
using features::system_info::SystemInfoBloc;
using features::system_info::SystemInfoRepository;

class TestAppRoot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { testing_support::loadEnv(testing_support::demoEnv()); }
    void composesSharedObjectsOnceInOrder();
    void everyScreenSeesTheSameSharedObjects();
    void routeNamesAreExact_data();
    void routeNamesAreExact();
    void missingEndPointStopsComposition();
    void windowReadyFixesTheWindow();
};

void TestAppRoot::composesSharedObjectsOnceInOrder() {
    app::MyApp app;
    app.compose();
    app::MyAppState& state = app.state();
    LauncherAppRepository* repository = state.launcherAppRepository();
    // The bloc's construction creates the system information repository first, then the
    // app information one through the AppInfoBloc.
    QVERIFY(repository->hasSystemInfoRepository());
    QVERIFY(repository->hasAppInfoRepository());
    LauncherAppBloc* bloc = state.launcherAppBloc();
    QCOMPARE(bloc->launcherAppRepository, repository);
    QCOMPARE(bloc->networkController, state.networkController());
    QVERIFY(bloc->systemInfoBloc() && bloc->maintenanceBloc() && bloc->appInfoBloc());
    QCOMPARE(state.router()->launcherAppBloc, bloc);
    QCOMPARE(state.launcherAppBloc(), bloc);
    QCOMPARE(state.router(), state.router());
}

void TestAppRoot::everyScreenSeesTheSameSharedObjects() {
    app::MyApp app;
    app.compose();
    app.resize(1280, 720);
    core::Navigator* routes = app::GlobalVariable::navigatorState.navigator();
    QVERIFY(routes);
    QCOMPARE(routes->top()->name(), QStringLiteral("/"));
    QWidget* splash = app::GlobalVariable::navigatorState.currentContext();
    QVERIFY(splash);

    LauncherAppBloc* bloc = app.state().launcherAppBloc();
    QCOMPARE(core::Scope::lookup<SystemInfoBloc>(splash), bloc->systemInfoBloc());
    QCOMPARE(core::Scope::lookup<LauncherAppBloc>(splash), bloc);
    auto* repositoryFromSplash = core::Scope::lookup<LauncherAppRepository>(splash);
    auto* controllerFromSplash = core::Scope::lookup<network::NetworkController>(splash);

    QVERIFY(routes->pushReplacementNamed(QStringLiteral("/loading")));
    QWidget* loading = app::GlobalVariable::navigatorState.currentContext();
    QVERIFY(loading != splash);
    const QPointer<QWidget> splashScreen(splash);
    const QPointer<QWidget> loadingScreen(loading);
    AppInfoBloc* appInfoFromLoading = core::Scope::lookup<AppInfoBloc>(loading);
    MaintenanceBloc* maintenanceFromLoading = core::Scope::lookup<MaintenanceBloc>(loading);

    QVERIFY(routes->pushReplacementNamed(QStringLiteral("/home")));
    QWidget* home = app::GlobalVariable::navigatorState.currentContext();
    QCOMPARE(core::Scope::lookup<AppInfoBloc>(home), appInfoFromLoading);
    QCOMPARE(core::Scope::lookup<MaintenanceBloc>(home), maintenanceFromLoading);
    QCOMPARE(core::Scope::lookup<AppInfoRepository>(home),
             app.state().launcherAppRepository()->appInfoRepository());
    QCOMPARE(core::Scope::lookup<SystemInfoRepository>(home),
             app.state().launcherAppRepository()->systemInfoRepository());
    QCOMPARE(core::Scope::lookup<LauncherAppRepository>(home), repositoryFromSplash);
    QCOMPARE(core::Scope::lookup<network::NetworkController>(home), controllerFromSplash);

    // Route changes never close the shared state holders, not even once the screens they
    // replaced are gone after their transitions.
    QTRY_VERIFY(!splashScreen && !loadingScreen);
    QVERIFY(!appInfoFromLoading->isClosed());
    QVERIFY(!bloc->systemInfoBloc()->isClosed());
}

void TestAppRoot::routeNamesAreExact_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("transitionMs");
    QTest::newRow("splash") << "/" << true << 0;
    QTest::newRow("loading") << "/loading" << true << 300;
    QTest::newRow("home") << "/home" << true << 300;
    QTest::newRow("case differs") << "/Home" << false << 0;
    QTest::newRow("no leading slash") << "home" << false << 0;
    QTest::newRow("trailing slash") << "/home/" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
}

void TestAppRoot::routeNamesAreExact() {
    QFETCH(QString, name);
    QFETCH(bool, known);
    QFETCH(int, transitionMs);
    LauncherAppRepository repository;
    network::NetworkController controller;
    LauncherAppBloc bloc(&repository, &controller);
    core::AppRouter router(&repository, &bloc);
    const auto route = router.onGenerateRoute(name);
    QCOMPARE(route.has_value(), known);
    if (route)
        QCOMPARE(route->transitionMs, transitionMs);
}

void TestAppRoot::missingEndPointStopsComposition() {
    testing_support::loadEnv(QStringLiteral("SERVICE_PHASE=dev\n"));
    app::MyApp app;
    try {
        app.compose();
        QFAIL("composition must fail without END_POINT");
    } catch (const core::LauncherException& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("END_POINT variable not found")),
                 qPrintable(e.message()));
    }
    QVERIFY(app.page() == nullptr);
}

void TestAppRoot::windowReadyFixesTheWindow() {
    app::MyApp app;
    app.compose();
    core::WindowControl::setWindowReadyAction(app::launcherWindowReady);
    core::WindowControl::attach(&app);
    QVERIFY(!app.isVisible());
    QVERIFY(app.windowFlags().testFlag(Qt::FramelessWindowHint));
    QTRY_VERIFY(app.isVisible());
    QCOMPARE(app.size(), QSize(1280, 720));
    QCOMPARE(app.minimumSize(), QSize(1280, 720));
    QCOMPARE(app.maximumSize(), QSize(1280, 720));
    // Asking for another size changes nothing: the border cannot resize the window.
    app.resize(1600, 900);
    QCOMPARE(app.size(), QSize(1280, 720));
    app.resize(800, 600);
    QCOMPARE(app.size(), QSize(1280, 720));
    // Centred on the screen it appears on.
    const QRect available = app.screen()->availableGeometry();
    QVERIFY(qAbs(app.frameGeometry().center().x() - available.center().x()) <= 1);
    QVERIFY(qAbs(app.frameGeometry().center().y() - available.center().y()) <= 1);
}

QTEST_MAIN(TestAppRoot)
#include "test_app_root.moc"
