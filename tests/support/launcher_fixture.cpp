/*
 * Drives one launcher through a test: serve() starts the service and loads settings pointing at
 * it, compose() builds the launcher, and show() puts it on screen. The lookups then read its live
 * navigators and state and keep no copies. Those that go through app, such as frame() and
 * downloads(), need compose() first, while the screens' navigator comes from a global and is
 * checked for null before its route is read.
 */
#include "support/launcher_fixture.h"

#include "app/my_app.h"
#include "core/network/network_controller.h"
#include "core/ui/navigator.h"
#include "features/dialog/view/common_dialog.h"
#include "features/home/view/home_page.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/launcher_app/view/launcher_app_page.h"
#include "golbal_variable.h"

#include <QTest>

using features::app_info::AppInfoRepository;
using features::dialog::CommonDialog;
using features::home::HomePage;

namespace testing_support {

LauncherFixture::LauncherFixture(RegistryFrom registryFrom) {
    if (registryFrom == RegistryFrom::fake)
        registry.emplace();
    // A complete machine description, so start-up goes straight on without examining the machine.
    writeMachineDescription(directories.cacheDirectory());
}

LauncherFixture::~LauncherFixture() {
    // Exchanges and downloads still in flight end before the launcher is torn down, so no task
    // is left waiting on a reply that never comes.
    abortNetwork(app ? app->state().networkController() : nullptr);
    app.reset();
}

void LauncherFixture::serve(const QByteArray& catalogue, const QMap<QString, QByteArray>& files,
                            const QString& moreSettings) {
    // A failed QVERIFY returns from this function only: the settings stay unloaded and the caller
    // runs on.
    service = std::make_unique<ServiceFixture>(catalogue, files);
    QVERIFY(service->isListening());
    loadEnv(demoEnv(service->endPoint()) + moreSettings);
}

app::MyApp& LauncherFixture::compose() {
    app = std::make_unique<app::MyApp>();
    app->compose();
    return *app;
}

void LauncherFixture::show() {
    app->resize(1280, 720);
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));
}

void LauncherFixture::whenHomeIsBuilt(std::function<void(HomePage*)> act) {
    // The connection outlives the first call, so this shared flag keeps act to one run. It is set
    // before act is called, because act may change routes itself and bring the signal back here.
    auto done = std::make_shared<bool>(false);
    QObject::connect(screens(), &core::Navigator::routesChanged, app.get(),
                     [this, done, act = std::move(act)]() {
                         if (*done || !homePage())
                             return;
                         *done = true;
                         act(homePage());
                     });
}

core::Navigator* LauncherFixture::screens() const {
    return app::GlobalVariable::navigatorState.navigator();
}

core::Navigator* LauncherFixture::frame() const {
    return app->page()->navigator();
}

QString LauncherFixture::currentRoute() const {
    core::Navigator* routes = screens();
    return routes && routes->top() ? routes->top()->name() : QString();
}

bool LauncherFixture::screensSettled() const {
    // An outgoing route leaves the stack at once but stays a child of its navigator until its
    // transition is over and it is deleted.
    const core::Navigator* routes = screens();
    // With two routes on the stack and an outgoing one still a child, 3 is compared with 2 and the
    // answer is false.
    return routes &&
           routes->findChildren<core::Route*>(Qt::FindDirectChildrenOnly).size() == routes->routes().size();
}

HomePage* LauncherFixture::homePage() const {
    if (currentRoute() != QStringLiteral("/home"))
        return nullptr;
    // A route name of "/home" already proves that the navigator exists and has a top route.
    QWidget* screen = screens()->currentContext();
    auto* home = qobject_cast<HomePage*>(screen);
    // The home page may be the route's widget itself or sit deeper inside it.
    return home ? home : screen->findChild<HomePage*>();
}

QList<CommonDialog*> LauncherFixture::openDialogs(const QString& titleKey) const {
    QList<CommonDialog*> dialogs;
    for (core::Route* route : frame()->routes()) {
        auto* dialog = qobject_cast<CommonDialog*>(route->page());
        // Routes showing another kind of page fail the cast and are passed over.
        if (dialog && (titleKey.isEmpty() || dialog->titleKey == titleKey))
            dialogs << dialog;
    }
    return dialogs;
}

network::NetworkRepository* LauncherFixture::downloads() const {
    return app->state().networkController()->networkRepository.get();
}

AppInfoRepository* LauncherFixture::versions() const {
    return app->state().launcherAppRepository()->appInfoRepository();
}

} // namespace testing_support
