// screenshots OUTDIR — renders the launcher's screens and dialogs offscreen, one PNG each.
// Runs against a configuration of its own (no service needed): every screen is put into the
// state it shows, as the launcher would reach it.
#include "app/launcher_main.h"
#include "app/my_app.h"
#include "core/env.h"
#include "core/ui/navigator.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/view/launcher_app_page.h"
#include "features/launcher_app/widget/sidebar_widget.h"
#include "golbal_variable.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace {

void settle(int ms = 120) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void save(QWidget& window, const QDir& out, const QString& name) {
    settle();
    const QString path = out.filePath(name + QStringLiteral(".png"));
    window.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initLauncherResources();
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshots OUTDIR\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath(QStringLiteral("."));
    const QString envPath = QStringLiteral(ZENTHRA_SCREENSHOT_ENV);
    core::Env::load(envPath);

    MyApp root;
    root.compose();
    root.setFixedSize(1280, 720);
    root.show();
    LauncherAppBloc* bloc = root.state().launcherAppBloc();

    save(root, out, QStringLiteral("splash"));

    bloc->add(LauncherAppCommonDialogEvent{
        root.page()->sidebar(),
        QStringLiteral("STR_CLOSE_LAUNCHER_CONFIRM_POPUP_TITLE"),
        QStringLiteral("STR_CLOSE_LAUNCHER_CONFIRM_POPUP_DESC"),
        {DialogEvent{DialogButtonType::OK, []() {}}, DialogEvent{DialogButtonType::CANCEL, []() {}}}});
    save(root, out, QStringLiteral("dialog_close_confirm"));
    root.page()->navigator()->pop();

    bloc->add(LauncherAppInternetErrorEvent{GlobalVariable::navigatorState.currentContext()});
    save(root, out, QStringLiteral("dialog_no_connection"));
    root.page()->navigator()->pop();
    return 0;
}
