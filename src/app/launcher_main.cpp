#include "app/launcher_main.h"

#include "app/my_app.h"
#include "app/single_instance.h"
#include "app/startup_probe.h"
#include "core/base/env.h"
#include "core/base/launcher_exception.h"
#include "core/base/log.h"
#include "core/base/task.h"
#include "core/ui/picture_layer.h"
#include "core/ui/text_style.h"
#include "core/ui/window_control.h"
#include "features/dialog/domain/dialog_texts.h"
#include "features/home/widget/button_widget.h"
#include "features/launcher_app/widget/license_widget.h"
#include "features/launcher_app/widget/version_widget.h"
#include "features/maintenance/widget/maintenance_widget.h"
#include "features/update/bloc/update_bloc.h"
#include "golbal_variable.h"
#include "platform/plain_files.h"
#include "platform/platform_services.h"

#include <QApplication>
#include <QFile>

using features::dialog::missingDialogKeys;
using features::home::ButtonWidget;
using features::launcher_app::LicenseWidget;
using features::launcher_app::VersionWidget;
using features::maintenance::MaintenanceWidget;

// Q_INIT_RESOURCE declares the resources' registration functions where it is used; they are
// global, so it must be used from a function at global scope, not from one in a namespace.
static void initAssetResources() {
#ifdef ZENTHRA_HAS_ASSETS
    Q_INIT_RESOURCE(assets);
    Q_INIT_RESOURCE(assets_pixels);
#endif
}

namespace app {

namespace {
constexpr QSize kWindowSize(1280, 720);
} // namespace

void launcherWindowReady() {
    core::WindowControl::setMinimumSize(kWindowSize);
    core::WindowControl::setMaximumSize(kWindowSize);
    core::WindowControl::setSize(kWindowSize);
    core::WindowControl::center();
    core::WindowControl::show();
}

void initLauncherAssets() {
    initAssetResources();
}

void initLauncherResources() {
    initLauncherAssets();
    for (const int weight : {400, 500, 600, 700})
        core::usePretendardFace(weight);
}

namespace {

// The log file support asks a player for, when the publisher names one: in the per-user cache
// folder, whatever the name says (a path in it is refused, not followed).
void startLogFile(const QString& userFolder) {
    const std::optional<QString> configured = core::Env::find(QStringLiteral("LOG_FILE_NAME"));
    const QString name = configured.value_or(QString()).trimmed();
    if (name.isEmpty())
        return;
    // A NUL would end the name where the system reads it: the file opened would not be the one named.
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0)) ||
        name == QStringLiteral(".") || name == QStringLiteral("..")) {
        core::logLine(QStringLiteral("log file not used : LOG_FILE_NAME must be a file name : ") + name);
        return;
    }
    if (userFolder.isEmpty()) {
        core::logLine(QStringLiteral("log file not used : no user folder"));
        return;
    }
    const QString path = userFolder + u'/' + name;
    // Only a plain file of this user's, never through a link or into a FIFO, and open so that it
    // can be moved aside when it is full even while an editor or a scanner holds it too.
    const QString why =
        core::logToFile(path, 5 * 1024 * 1024, [](const QString& at, bool startOver, QString* error) {
            return platform::openPlainFileAsQFile(at, startOver, platform::Sharing::othersReadAndRename,
                                                  error);
        });
    if (!why.isEmpty())
        core::logLine(QStringLiteral("log file not used : ") + path + QStringLiteral(" : ") + why);
}

} // namespace

namespace {

// The per-user cache folder the one-launcher rule is keyed on, which also holds the log and the
// crash dumps; empty (said in one line) when the system gives none.
QString userCacheFolder() {
    try {
        return platform::directories().cacheDirectory();
    } catch (const core::LauncherException& error) {
        core::logLine(QStringLiteral("single launcher : no user folder : ") + error.message());
        return QString();
    }
}

// What support reads: the log file, the dumps earlier runs left (named once), and the dialogs
// that would be shown without their text.
void startSupportFiles(const QString& userFolder) {
    startLogFile(userFolder);
    if (!userFolder.isEmpty()) {
        const QString crashes = userFolder + QStringLiteral("/crashes");
        for (const QString& dump : platform::watchForCrashes(crashes))
            core::logLine(QStringLiteral("crash dump of an earlier run : ") + crashes + u'/' + dump);
    }
    for (const QString& key : missingDialogKeys())
        core::logLine(QStringLiteral("missing key : ") + key);
}

// Work for the time the loading screen waits for the service, once the first frame is shown.
void warmUpAfterFirstFrame(const MyApp& root) {
    // The first frame draws no text; the faces the next screens need are registered meanwhile,
    // away from the UI thread, so that their first text does not stall it.
    core::WindowControl::whenFirstFrameShown([]() {
        core::warmUpPretendard();
        // The home screen's styles: its button caption, notices, the versions and the licence
        // link. Made while the loading screen waits for the service, their first text no longer
        // holds up the turn that builds the home screen.
        core::warmUpTextStyles(ButtonWidget::textStyles() + MaintenanceWidget::textStyles() +
                               VersionWidget::textStyles() + LicenseWidget::textStyles());
    });
    // Likewise the home screen's pictures: decoded while the loading screen waits for the
    // service, they cost the home screen's first paint nothing. (On a 1x screen the background
    // is drawn from its stored pixels and needs no decoding.)
    core::WindowControl::whenFirstFrameShown([&root]() {
        core::Pictures::prefetch({QStringLiteral(":/assets/images/Launcher_Home_BG.png"),
                                  QStringLiteral(":/assets/images/Launcher_Character.png"),
                                  QStringLiteral(":/assets/images/Btn_BG.png"),
                                  QStringLiteral(":/assets/images/Notice_Area_BG.png"),
                                  QStringLiteral(":/assets/images/Progress_Bar_BG.png"),
                                  QStringLiteral(":/assets/images/Progress_Bar.png")},
                                 root.devicePixelRatioF());
    });
    // What the last self-update left behind goes once the launcher is up.
    core::WindowControl::whenFirstFrameShown(
        []() { core::detach(features::update::UpdateBloc::removeLeftoverSetup()); });
}

} // namespace

int launcherMain(int argc, char** argv) {
    // 1. The toolkit first: nothing can be read from the resources before it.
    QApplication app(argc, argv);
    platform::attachParentConsole();

    // 2. One launcher per user: a second start hands over to the first before it reads anything.
    const QString userFolder = userCacheFolder();
    // The launcher's own installer waits while any launcher of this session runs, whoever
    // started the installer: it never replaces files of a running launcher.
    platform::announceLauncherRunning();
    SingleInstance instance(userFolder);
    if (!userFolder.isEmpty() && !instance.claim())
        return 0;
    initLauncherAssets();

    // 3. The settings. Without them nothing can be composed, and a launcher that lingers
    //    without a window is worse than one that says why it stopped.
    try {
        core::Env::load(core::Env::defaultPath());
    } catch (const core::LauncherException& error) {
        core::logLine(error.message());
        return 1;
    }
    startSupportFiles(userFolder);

    // 4. The window appears only once its first frame exists.
    core::WindowControl::setWindowReadyAction(launcherWindowReady);

    // 5. The root. It is handed to the window control before it is composed, so that the ready
    //    action and the first frame come before the work the first screens queue (the cache
    //    file read, then the registry and the service); the connectivity monitor waits for the
    //    frame too.
    StartupProbe::installFromEnvironment([]() { return GlobalVariable::navigatorState.navigator(); });
    MyApp root;
    instance.setWindow(&root);
    root.state().setDeferredStart(true);
    core::WindowControl::attach(&root);
    try {
        root.compose();
    } catch (const core::LauncherException& error) {
        core::logLine(error.message());
        return 1;
    }
    warmUpAfterFirstFrame(root);
    return app.exec();
}

} // namespace app
