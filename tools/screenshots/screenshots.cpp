// screenshots OUTDIR — renders the launcher's screens and dialogs offscreen at 1280 x 720, one
// PNG each. The launcher runs its real start-up against the reference service (in this process,
// demo catalogue); states the demo never reaches by itself are brought about with the same
// events the launcher uses.
#include "app/launcher_main.h"
#include "app/my_app.h"
#include "catalogue.h"
#include "core/base/env.h"
#include "core/network/network_controller.h"
#include "core/ui/navigator.h"
#include "core/ui/scope.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/home/view/home_page.h"
#include "features/home/widget/button_widget.h"
#include "features/install/bloc/install_bloc.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/launcher_app/view/launcher_app_page.h"
#include "features/launcher_app/widget/right_side.h"
#include "features/launcher_app/widget/sidebar_widget.h"
#include "features/launcher_app/widget/window_buttons.h"
#include "features/maintenance/bloc/maintenance_bloc.h"
#include "features/update/view/update_page.h"
#include "golbal_variable.h"
#include "launcher_service.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using features::app_info::AppInfoRepository;
using features::app_info::EZenthraAppState;
using features::dialog::DialogButtonType;
using features::dialog::DialogEvent;
using features::home::ButtonWidget;
using features::home::HomePage;
using features::install::InstallBloc;
using features::install::InstallComfirmationCompleteEvent;
using features::install::InstallingRatioUpdateEvent;
using features::launcher_app::LauncherAppBloc;
using features::launcher_app::LauncherAppCommonDialogEvent;
using features::launcher_app::LauncherAppInternetErrorEvent;
using features::launcher_app::LauncherAppServerErrorEvent;
using features::launcher_app::LauncherAppShowFatalErrorEvent;
using features::launcher_app::LauncherAppUpdatePopupEvent;
using features::maintenance::MaintenanceLoadEvent;
using features::update::UpdateDownloadRatioUpdateEvent;
using features::update::UpdatePage;

namespace {

void settle(int ms = 150) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        settle(20);
    return done();
}

class Shooter {
public:
    Shooter(QWidget& window, QDir out) : _window(window), _out(std::move(out)) {}
    void operator()(const QString& name, int settleMs = 150) {
        if (settleMs > 0)
            settle(settleMs);
        const QString path = _out.filePath(name + QStringLiteral(".png"));
        _window.grab().save(path);
        std::printf("%s\n", qPrintable(path));
        std::fflush(stdout);
    }

private:
    QWidget& _window;
    QDir _out;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());
    qputenv("ZENTHRA_LAUNCHER_REGISTRY", home.filePath(QStringLiteral("registry.reg")).toUtf8());
    QApplication app(argc, argv);
    app::initLauncherResources();
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshots OUTDIR\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath(QStringLiteral("."));

    // A machine description in the cache, so start-up goes straight on as on a real machine.
    QDir().mkpath(home.filePath(QStringLiteral("cache/ZenthraLauncher")));
    QFile cache(home.filePath(QStringLiteral("cache/ZenthraLauncher/systemInfo.txt")));
    if (cache.open(QIODevice::WriteOnly))
        cache.write(R"({"memory":"17179869184","cpu":"Demo CPU","gpu":"Demo GPU"})");
    cache.close();

    LauncherService service(Catalogue::load(QStringLiteral(ZENTHRA_DEMO_CATALOGUE)));
    const quint16 port = service.listen(QHostAddress::LocalHost, 0);
    QFile envFile(QStringLiteral(ZENTHRA_SCREENSHOT_ENV));
    if (port == 0 || !envFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot start the demo service or read the demo .env\n");
        return 1;
    }
    // The first occurrence of a key wins: the service's real address goes first.
    const QString endPoint = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    const QByteArray envText = envFile.readAll();
    core::Env::loadFromText(QStringLiteral("END_POINT=%1\nEND_POINT_LIVE=%1\n").arg(endPoint) +
                            QString::fromUtf8(envText));

    app::MyApp root;
    root.compose();
    root.setFixedSize(1280, 720);
    root.show();
    Shooter shoot(root, out);
    LauncherAppBloc* shell = root.state().launcherAppBloc();
    core::Navigator* frame = root.page()->navigator();

    // With the service in this process, the loading screen can be gone again between two polls:
    // it is shot when it is pushed, from the turn after (once it is laid out).
    core::Navigator* screens = app::GlobalVariable::navigatorState.navigator();
    bool loadingShot = false;
    QObject::connect(screens, &core::Navigator::routesChanged, &app, [&]() {
        if (loadingShot || !screens->top() || screens->top()->name() != QStringLiteral("/loading"))
            return;
        loadingShot = true;
        QTimer::singleShot(0, &app, [&shoot]() { shoot(QStringLiteral("loading"), 0); });
    });
    shoot(QStringLiteral("splash"), 0);
    waitFor([&loadingShot] { return loadingShot; });
    settle(50);

    // Start-up ends on /home; the demo service offers a launcher update, so the guide dialog
    // opens over it.
    waitFor([frame] { return frame->routes().size() >= 2; });
    shoot(QStringLiteral("dialog_download_guide"), 400);
    core::Navigator::closeTopDialog(frame);

    auto* homePage =
        qobject_cast<HomePage*>(app::GlobalVariable::navigatorState.currentContext()->findChild<HomePage*>());
    if (!homePage) {
        std::fprintf(stderr, "the home screen did not appear\n");
        return 1;
    }
    auto* install = core::Scope::lookup<InstallBloc>(homePage);
    AppInfoRepository* versions = root.state().launcherAppRepository()->appInfoRepository();
    shoot(QStringLiteral("home_install"));

    versions->zenthraAppInfo.appState = EZenthraAppState::updateRequired;
    install->add(InstallComfirmationCompleteEvent{});
    shoot(QStringLiteral("home_update"));
    versions->zenthraAppInfo.appState = EZenthraAppState::readyToRun;
    install->add(InstallComfirmationCompleteEvent{});
    shoot(QStringLiteral("home_run"));
    {
        // The keyboard's mark, as a player who moves by Tab sees it on the main button.
        QWidget* main = homePage->findChild<ButtonWidget*>()->button();
        root.activateWindow();
        root.page()->sidebar()->rightSide()->windowButtons()->closeButton()->setFocus();
        for (int i = 0; i < 10 && QApplication::focusWidget() && QApplication::focusWidget() != main; ++i) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(QApplication::focusWidget(), &tab);
        }
        shoot(QStringLiteral("home_keyboard_focus"));
        // The other screens as a player with the mouse sees them.
        main->clearFocus();
        root.setAttribute(Qt::WA_KeyboardFocusChange, false);
    }
    {
        // Offline: the notices this start kept, under the offline line; then live again.
        auto* notices = root.state().launcherAppBloc()->maintenanceBloc();
        notices->showOffline();
        shoot(QStringLiteral("home_offline"));
        notices->add(MaintenanceLoadEvent{root.state().networkController()});
        waitFor([notices] { return !notices->state().offline; }, 5000);
    }
    install->add(InstallingRatioUpdateEvent{0.5});
    shoot(QStringLiteral("home_installing_half"));
    versions->zenthraAppInfo.appState = EZenthraAppState::notInstall;
    install->add(InstallComfirmationCompleteEvent{});
    settle();

    // The same screen when the service has no notices: only the notice area's frame and logo.
    {
        LauncherService quiet(Catalogue{});
        const quint16 quietPort = quiet.listen(QHostAddress::LocalHost, 0);
        core::Env::loadFromText(
            QStringLiteral("END_POINT=http://127.0.0.1:%1/\nSERVICE_PHASE=dev\n").arg(quietPort));
        network::NetworkController quietController;
        core::Env::loadFromText(QStringLiteral("END_POINT=%1\nEND_POINT_LIVE=%1\n").arg(endPoint) +
                                QString::fromUtf8(envText));
        auto* notices = root.state().launcherAppBloc()->maintenanceBloc();
        notices->add(MaintenanceLoadEvent{&quietController});
        waitFor([notices] { return notices->state().maintenances.isEmpty(); }, 5000);
        shoot(QStringLiteral("home_no_notices"));
    }

    QWidget* screen = app::GlobalVariable::navigatorState.currentContext();
    const auto dialog = [&](const QString& name, auto event) {
        shell->add(event);
        shoot(name, 250);
        core::Navigator::closeTopDialog(frame);
    };
    dialog(QStringLiteral("dialog_close_confirm"),
           LauncherAppCommonDialogEvent{
               root.page()->sidebar(),
               QStringLiteral("STR_CLOSE_LAUNCHER_CONFIRM_POPUP_TITLE"),
               QStringLiteral("STR_CLOSE_LAUNCHER_CONFIRM_POPUP_DESC"),
               {DialogEvent{DialogButtonType::OK, [] {}}, DialogEvent{DialogButtonType::CANCEL, [] {}}}});
    dialog(QStringLiteral("dialog_no_connection"), LauncherAppInternetErrorEvent{screen});
    dialog(QStringLiteral("dialog_no_version"), LauncherAppShowFatalErrorEvent{screen});
    dialog(QStringLiteral("dialog_server_error"), LauncherAppServerErrorEvent{screen});
    dialog(QStringLiteral("dialog_download_error"),
           LauncherAppCommonDialogEvent{screen,
                                        QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_TITLE"),
                                        QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_DESC"),
                                        {DialogEvent{DialogButtonType::OK, [] {}}}});

    // The update dialog: it starts the real download at once; the states are shown one by one.
    shell->add(LauncherAppUpdatePopupEvent{screen});
    waitFor([frame] { return qobject_cast<UpdatePage*>(frame->top()->page()) != nullptr; });
    auto* update = qobject_cast<UpdatePage*>(frame->top()->page());
    waitFor([update] { return update->bloc()->state().downloadRatio >= 1.0; });
    shoot(QStringLiteral("update_100"));
    update->bloc()->add(UpdateDownloadRatioUpdateEvent{0.5});
    shoot(QStringLiteral("update_50"));
    update->bloc()->add(UpdateDownloadRatioUpdateEvent{0.0});
    shoot(QStringLiteral("update_0"));
    return 0;
}
