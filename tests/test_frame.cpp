#include "app/launcher_main.h"
#include "app/my_app.h"
#include "core/base/env.h"
#include "core/network/network_controller.h"
#include "core/ui/navigator.h"
#include "core/ui/scope.h"
#include "core/ui/window_control.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/dialog/domain/dialog_texts.h"
#include "features/dialog/view/common_dialog.h"
#include "features/home/view/home_page.h"
#include "features/home/widget/button_widget.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/launcher_app/view/launcher_app_page.h"
#include "features/launcher_app/widget/drag_strip.h"
#include "features/launcher_app/widget/license_widget.h"
#include "features/launcher_app/widget/refresh_button.h"
#include "features/launcher_app/widget/right_side.h"
#include "features/launcher_app/widget/sidebar_widget.h"
#include "features/launcher_app/widget/version_widget.h"
#include "features/launcher_app/widget/window_buttons.h"
#include "golbal_variable.h"
#include "platform/connectivity.h"
#include "platform/platform_services.h"
#include "support/fake_connectivity.h"
#include "support/fake_platform.h"
#include "support/launcher_fixture.h"
#include "support/service_fixture.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QtTest>

using features::dialog::CommonDialog;
using features::dialog::DialogButtonType;
using features::home::ButtonWidget;
using features::launcher_app::DragStrip;
using features::launcher_app::LauncherAppRepository;
using features::launcher_app::LicenseWidget;
using features::launcher_app::RefreshButtonState;
using features::launcher_app::VersionWidget;
using features::launcher_app::WindowButtons;

// The launcher frame around the real home screen: version block, refresh, close confirmation,
// licence link and the drag strips.
class TestFrame : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void versionLines_data();
    void versionLines();
    void refreshReloadsOncePerClick();
    void refreshWithoutNetworkTellsAndTurns();
    void closeAsksFirst();
    void keyboardBelongsToTheTopmostDialog();
    void screenReaderHearsEveryButtonAndDialog();
    void tabReachesEveryButton();
    void keyboardFocusIsSeenAndEnterPresses();
    void dialogsAreReadAsDialogs_data();
    void dialogsAreReadAsDialogs();
    void licenceLinkFailureIsLogged();
    void dragStripsCoverTheTitleArea();

private:
    void startLauncher();
    WindowButtons* windowButtons() const {
        return _launcher->app->page()->sidebar()->rightSide()->windowButtons();
    }
    QWidget* home() const { return _launcher->homePage(); }
    QList<CommonDialog*> openDialogs() const { return _launcher->openDialogs(); }

    std::unique_ptr<testing_support::InstalledUrlOpener> _urls;
    std::unique_ptr<testing_support::LauncherFixture> _launcher;
};

void TestFrame::initTestCase() {
    app::initLauncherResources();
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestFrame::init() {
    _urls = std::make_unique<testing_support::InstalledUrlOpener>();
    _launcher = std::make_unique<testing_support::LauncherFixture>();
    _launcher->serve();
}

void TestFrame::cleanup() {
    _launcher.reset();
    _urls.reset();
}

void TestFrame::startLauncher() {
    _launcher->compose();
    _launcher->show();
    QTRY_VERIFY_WITH_TIMEOUT(home() != nullptr, 15000);
    // Start-up is over once the home screen's button has been decided.
    QTRY_VERIFY(!_launcher->log.startingWith(QStringLiteral("InstallComfirmationCompleteEvent ")).isEmpty());
}

void TestFrame::versionLines_data() {
    QTest::addColumn<bool>("inRegistry");
    QTest::addColumn<QString>("installedVersion");
    QTest::addColumn<QString>("secondLine");
    QTest::newRow("not installed") << false << ""
                                   << "Zenthra not installed ";
    QTest::newRow("installed") << true << "2.1.0"
                               << "Zenthra 2.1.0 ";
    QTest::newRow("empty version") << true << ""
                                   << "Zenthra  ";
}

void TestFrame::versionLines() {
    QFETCH(bool, inRegistry);
    QFETCH(QString, installedVersion);
    QFETCH(QString, secondLine);
    if (inRegistry) {
        _launcher->registry->recordZenthra(installedVersion,
                                           _launcher->directories.root.filePath(QStringLiteral("Zenthra")));
    }
    startLauncher();
    auto* version = home()->findChild<VersionWidget*>();
    QVERIFY(version);
    QCOMPARE(version->lines(), (QStringList{QStringLiteral("ZenthraLauncher 1.0.0_dev "), secondLine}));
    QCOMPARE(version->geometry().topLeft(), QPoint(0, 0));

    // Drawn from the current values: a repaint after the version changed shows the new one, a
    // repaint of the same values the same picture.
    const QImage before = version->grab().toImage();
    QCOMPARE(version->grab().toImage(), before);
    auto* repository = core::Scope::find<LauncherAppRepository>(version);
    QVERIFY(repository);
    repository->appInfoRepository()->zenthraAppInfo.installedVersion = QStringLiteral("9.9.9-changed");
    QVERIFY(version->grab().toImage() != before);
}

void TestFrame::refreshReloadsOncePerClick() {
    startLauncher();
    const qsizetype notices =
        _launcher->log.startingWith(QStringLiteral("POST /api/Notification 200")).size();
    const qsizetype logins = _launcher->log.startingWith(QStringLiteral("POST /api/Login 200")).size();
    QCOMPARE(notices, 1);
    QCOMPARE(logins, 1);
    RefreshButtonState* refresh = windowButtons()->refreshButton();
    QCOMPARE(refresh->turns(), 0.0);
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTest::mouseClick(refresh, Qt::LeftButton);
    QCOMPARE(refresh->turns(), 2.0);
    QTRY_COMPARE(_launcher->log.startingWith(QStringLiteral("POST /api/Notification 200")).size(),
                 notices + 2);
    QTRY_COMPARE(_launcher->log.startingWith(QStringLiteral("POST /api/Login 200")).size(), logins + 2);
    // The picture comes to rest two whole turns on.
    QTRY_COMPARE_WITH_TIMEOUT(refresh->shownTurns(), 2.0, 3000);
    QVERIFY(openDialogs().isEmpty());
}

void TestFrame::refreshWithoutNetworkTellsAndTurns() {
    startLauncher();
    QVERIFY(_launcher->connectivity.latest);
    _launcher->connectivity.latest->report(platform::ConnectionKind::none);
    QTRY_VERIFY(!_launcher->app->state().networkController()->isConnected());
    const qsizetype requests = _launcher->log.startingWith(QStringLiteral("req : ")).size();
    RefreshButtonState* refresh = windowButtons()->refreshButton();
    QTest::mouseClick(refresh, Qt::LeftButton);
    QCOMPARE(refresh->turns(), 1.0);
    QTRY_COMPARE(openDialogs().size(), 1);
    QCOMPARE(openDialogs().first()->titleKey, QStringLiteral("STR_INTERNET_CONNECTION_ERROR_POPUP_TITLE"));
    // No reload is asked of the service: what the refresh sets off is queued, and delivered.
    testing_support::deliverQueued();
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("req : ")).size(), requests);
    QVERIFY(_launcher->exit.codes.isEmpty());
}

void TestFrame::closeAsksFirst() {
    startLauncher();
    // The window control acts on the window it was handed, as in the launcher's start-up.
    core::WindowControl::setWindowReadyAction(app::launcherWindowReady);
    core::WindowControl::attach(_launcher->app.get());
    QTRY_VERIFY(_launcher->app->isVisible());
    // The shown window owns the system's prompts (a setup program's elevation prompt).
    QCOMPARE(platform::promptOwner(), static_cast<quintptr>(_launcher->app->winId()));
    QWidget* screen = app::GlobalVariable::navigatorState.currentContext();

    QTest::mouseClick(windowButtons()->closeButton(), Qt::LeftButton);
    QTRY_COMPARE(openDialogs().size(), 1);
    CommonDialog* confirm = openDialogs().first();
    QCOMPARE(confirm->titleKey, QStringLiteral("STR_CLOSE_LAUNCHER_CONFIRM_POPUP_TITLE"));
    QCOMPARE(confirm->descriptionKey, QStringLiteral("STR_CLOSE_LAUNCHER_CONFIRM_POPUP_DESC"));
    QCOMPARE(confirm->buttonWidgets().size(), 2);
    QVERIFY(confirm->buttons[0].buttonType == DialogButtonType::OK);
    QVERIFY(confirm->buttons[1].buttonType == DialogButtonType::CANCEL);

    QTest::mouseClick(confirm->buttonWidgets()[1], Qt::LeftButton);
    QTRY_VERIFY(openDialogs().isEmpty());
    QVERIFY(_launcher->app->isVisible());
    QCOMPARE(app::GlobalVariable::navigatorState.currentContext(), screen);
    QCOMPARE(_launcher->frame()->routes().size(), 1);

    QTest::mouseClick(windowButtons()->closeButton(), Qt::LeftButton);
    QTRY_COMPARE(openDialogs().size(), 1);
    QTest::mouseClick(openDialogs().first()->buttonWidgets()[0], Qt::LeftButton);
    QTRY_VERIFY(!_launcher->app->isVisible());
}

// Keys go where the window's focus is, as a keyboard's would. While the confirmation shows,
// Tab goes round its two buttons only, focus set beneath comes back, and Space presses the
// dialog's own button, never the close button beneath (which would ask a second time).
void TestFrame::keyboardBelongsToTheTopmostDialog() {
    startLauncher();
    const auto key = [this](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = _launcher->app->focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, k, modifiers);
    };
    QWidget* close = windowButtons()->closeButton();
    close->setFocus();
    QCOMPARE(_launcher->app->focusWidget(), close);
    key(Qt::Key_Space);
    QTRY_COMPARE(openDialogs().size(), 1);
    CommonDialog* confirm = openDialogs().first();
    QTRY_VERIFY(confirm->isAncestorOf(_launcher->app->focusWidget()));
    QCOMPARE(_launcher->app->focusWidget(), confirm->buttonWidgets()[0]);

    QList<QWidget*> visited;
    for (int i = 0; i < 5; ++i) {
        key(Qt::Key_Tab);
        QVERIFY2(confirm->isAncestorOf(_launcher->app->focusWidget()),
                 qPrintable(_launcher->app->focusWidget()->objectName()));
        visited << _launcher->app->focusWidget();
    }
    QCOMPARE(visited.mid(0, 2), (QList<QWidget*>{confirm->buttonWidgets()[1], confirm->buttonWidgets()[0]}));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(confirm->isAncestorOf(_launcher->app->focusWidget()));

    // Focus handed beneath by code comes straight back.
    close->setFocus();
    QTRY_VERIFY(confirm->isAncestorOf(_launcher->app->focusWidget()));
    // A key the dialog's control does not take stops at the dialog.
    key(Qt::Key_Return);
    key(Qt::Key_Enter);
    // What a key sets off is queued: delivered, the dialog stays.
    testing_support::deliverQueued();
    QCOMPARE(openDialogs().size(), 1);
    QVERIFY(_launcher->app->isVisible());

    // Space on CANCEL closes the dialog; the keyboard goes back to the close button.
    while (_launcher->app->focusWidget() != confirm->buttonWidgets()[1])
        key(Qt::Key_Tab);
    key(Qt::Key_Space);
    QTRY_VERIFY(openDialogs().isEmpty());
    QTRY_COMPARE(_launcher->app->focusWidget(), close);
    QVERIFY(_launcher->exit.codes.isEmpty());
}

void TestFrame::licenceLinkFailureIsLogged() {
    startLauncher();
    _urls->result = false;
    auto* licence = home()->findChild<LicenseWidget*>();
    QVERIFY(licence);
    QTest::mouseClick(licence->link(), Qt::LeftButton);
    QTRY_COMPARE(_urls->opened, QList<QUrl>{QUrl(core::Env::get(QStringLiteral("LICENSE_URL")))});
    QTRY_COMPARE(_launcher->log.lines().filter(QStringLiteral("Could not launch ")).size(), 1);
}

void TestFrame::dragStripsCoverTheTitleArea() {
    startLauncher();
    const int titleArea = 29 + core::WindowControl::titleBarHeight();
    QCOMPARE(_launcher->app->page()->sidebar()->rightSide()->height(), titleArea);
    core::Navigator* routes = _launcher->screens();
    for (const int y : {0, 14, 28, 29, titleArea - 1}) {
        for (const int x : {0, 200, 640, 1000}) {
            QWidget* hit = _launcher->app->childAt(x, y);
            QVERIFY2(hit, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            QVERIFY2(qobject_cast<DragStrip*>(hit),
                     qPrintable(QStringLiteral("%1,%2 hit %3")
                                    .arg(x)
                                    .arg(y)
                                    .arg(QString::fromLatin1(hit->metaObject()->className()))));
            QVERIFY(!routes->isAncestorOf(hit));
        }
    }
    // The window buttons sit centred on the lower strip's row, 31 from the right edge.
    QWidget* close = windowButtons()->closeButton();
    const QRect closeRect(close->mapTo(_launcher->app.get(), QPoint(0, 0)), close->size());
    QVERIFY2(qAbs((closeRect.top() + closeRect.bottom()) - (29 + titleArea - 1)) <= 1,
             qPrintable(QStringLiteral("%1..%2").arg(closeRect.top()).arg(closeRect.bottom())));
    QCOMPARE(_launcher->app->childAt(closeRect.center()), close);
    QCOMPARE(_launcher->app->width() - 1 - closeRect.right(), 31);
    // Beneath the title area the screen takes the mouse again.
    QWidget* below = _launcher->app->childAt(640, titleArea + 5);
    QVERIFY(below && routes->isAncestorOf(below));
}

namespace {

QString accessibleText(QObject* object, QAccessible::Text text) {
    QAccessibleInterface* found = QAccessible::queryAccessibleInterface(object);
    return found ? found->text(text) : QStringLiteral("<no interface>");
}

} // namespace

// Every picture button has a name and a description a screen reader reads; the main button's
// follow its caption; a dialog is announced with its title and text, and its buttons named by
// their captions; Enter presses a focused picture button.
void TestFrame::screenReaderHearsEveryButtonAndDialog() {
    _launcher->registry->recordZenthra(QStringLiteral("1.2.0"),
                                       _launcher->directories.root.filePath(QStringLiteral("Zenthra")));
    startLauncher();
    auto* main = home()->findChild<ButtonWidget*>()->button();
    QTRY_COMPARE(accessibleText(main, QAccessible::Name), QStringLiteral("Zenthra 실행"));
    QCOMPARE(accessibleText(main, QAccessible::Description),
             QStringLiteral("Zenthra를 실행하고 런처를 닫습니다"));
    QCOMPARE(QAccessible::queryAccessibleInterface(main)->role(), QAccessible::Button);
    const QList<std::pair<QObject*, QString>> named = {
        {windowButtons()->refreshButton(), QStringLiteral("새로 고침")},
        {windowButtons()->minimizeButton(), QStringLiteral("최소화")},
        {windowButtons()->closeButton(), QStringLiteral("닫기")},
        {home()->findChild<LicenseWidget*>()->link(), QStringLiteral("오픈소스 라이선스")},
    };
    for (const auto& [object, name] : named) {
        QCOMPARE(accessibleText(object, QAccessible::Name), name);
        QVERIFY2(!accessibleText(object, QAccessible::Description).isEmpty(), qPrintable(name));
    }

    QTest::mouseClick(windowButtons()->closeButton(), Qt::LeftButton);
    QTRY_COMPARE(openDialogs().size(), 1);
    CommonDialog* dialog = openDialogs().first();
    // (The alert it raises reaches an accessibility bridge; offscreen there is none to hear it.)
    QCOMPARE(accessibleText(dialog, QAccessible::Name), QStringLiteral("Close"));
    QCOMPARE(accessibleText(dialog, QAccessible::Description), QStringLiteral("Close the launcher?"));
    QCOMPARE(accessibleText(dialog->buttonWidgets()[0], QAccessible::Name), QStringLiteral("확인"));
    QCOMPARE(accessibleText(dialog->buttonWidgets()[1], QAccessible::Name), QStringLiteral("취소"));
    dialog->buttonWidgets()[1]->setFocus();
    QTest::keyClick(dialog->buttonWidgets()[1], Qt::Key_Return);
    QTRY_VERIFY(openDialogs().isEmpty());
    QVERIFY(_launcher->app->isVisible());
}

// What a screen reader says when the launcher comes up: a window with the launcher's name.
// Dialogs: a dialog (an alert for a failure) named by its title and described by its text; the
// keyboard goes onto its first button when it opens, and back where it was when it closes.
void TestFrame::dialogsAreReadAsDialogs_data() {
    QTest::addColumn<QString>("titleKey");
    QTest::addColumn<int>("role");
    QTest::newRow("close confirmation")
        << "STR_CLOSE_LAUNCHER_CONFIRM_POPUP_TITLE" << int(QAccessible::Dialog);
    QTest::newRow("launcher update guide") << "STR_DOWNLOAD_GUIDE_POPUP_TITLE" << int(QAccessible::Dialog);
    QTest::newRow("server error") << "STR_SERVER_ERROR_POPUP_TITLE" << int(QAccessible::AlertMessage);
    QTest::newRow("no connection") << "STR_INTERNET_CONNECTION_ERROR_POPUP_TITLE"
                                   << int(QAccessible::AlertMessage);
}

void TestFrame::dialogsAreReadAsDialogs() {
    QFETCH(QString, titleKey);
    QFETCH(int, role);
    startLauncher();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(_launcher->app.get());
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Zenthra Launcher"));

    QWidget* close = windowButtons()->closeButton();
    close->setFocus();
    QTRY_COMPARE(_launcher->app->focusWidget(), close);
    const QString descriptionKey =
        QString(titleKey).replace(QStringLiteral("_TITLE"), QStringLiteral("_DESC"));
    core::Scope::find<features::launcher_app::LauncherAppBloc>(close)->add(
        features::launcher_app::LauncherAppCommonDialogEvent{
            close,
            titleKey,
            descriptionKey,
            {features::dialog::DialogEvent{DialogButtonType::OK,
                                           [close]() { core::Navigator::closeTopDialog(close); }},
             features::dialog::DialogEvent{DialogButtonType::CANCEL, {}}}});
    QTRY_COMPARE(openDialogs().size(), 1);
    CommonDialog* dialog = openDialogs().first();
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(dialog);
    QCOMPARE(int(read->role()), role);
    QVERIFY(!read->text(QAccessible::Name).isEmpty());
    QCOMPARE(read->text(QAccessible::Name), features::dialog::dialogText(titleKey).value_or(QString()));
    QCOMPARE(read->text(QAccessible::Description),
             features::dialog::dialogText(descriptionKey).value_or(QString()));
    QTRY_COMPARE(_launcher->app->focusWidget(), dialog->buttonWidgets()[0]);
    QVERIFY(QAccessible::queryAccessibleInterface(dialog->buttonWidgets()[0])->state().focused);

    QTest::keyClick(dialog->buttonWidgets()[0], Qt::Key_Space);
    QTRY_VERIFY(openDialogs().isEmpty());
    QTRY_COMPARE(_launcher->app->focusWidget(), close);
}

// Tab goes round every button of the window: the title-bar row in its order, then the home
// screen's main button and licence link, and back.
void TestFrame::tabReachesEveryButton() {
    startLauncher();
    QWidget* refresh = windowButtons()->refreshButton();
    QWidget* main = home()->findChild<ButtonWidget*>()->button();
    QWidget* licence = home()->findChild<LicenseWidget*>()->link();
    refresh->setFocus();
    QTRY_COMPARE(_launcher->app->focusWidget(), refresh);
    QList<QWidget*> visited;
    for (int i = 0; i < 12 && !visited.contains(_launcher->app->focusWidget()); ++i) {
        visited << _launcher->app->focusWidget();
        QTest::keyClick(_launcher->app->focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(_launcher->app->focusWidget(), refresh); // round and back
    const QList<QWidget*> buttons = {refresh, windowButtons()->minimizeButton(),
                                     windowButtons()->closeButton(), main, licence};
    qsizetype last = -1;
    for (QWidget* button : buttons) {
        const qsizetype at = visited.indexOf(button);
        QVERIFY2(at > last, qPrintable(button->accessibleName()));
        last = at;
    }
}

// Tab shows where the keyboard is on every control (the launcher's pictures draw no system focus
// frame), a click does not; Enter and Space press the refresh button and the licence link as they
// press the picture buttons.
void TestFrame::keyboardFocusIsSeenAndEnterPresses() {
    startLauncher();
    QWidget* refresh = windowButtons()->refreshButton();
    QWidget* licence = home()->findChild<LicenseWidget*>()->link();
    const QList<QWidget*> controls = {refresh, windowButtons()->minimizeButton(),
                                      windowButtons()->closeButton(),
                                      home()->findChild<ButtonWidget*>()->button(), licence};
    QHash<QWidget*, QImage> unfocused;
    for (QWidget* control : controls)
        unfocused[control] = control->grab().toImage();
    refresh->setFocus();
    QTRY_COMPARE(_launcher->app->focusWidget(), refresh);
    // Put there by code, not by the keyboard: no mark yet.
    QCOMPARE(refresh->grab().toImage(), unfocused[refresh]);
    QTest::keyClick(refresh, Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(_launcher->app->focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(_launcher->app->focusWidget(), refresh);
    for (QWidget* control : controls) {
        while (_launcher->app->focusWidget() != control)
            QTest::keyClick(_launcher->app->focusWidget(), Qt::Key_Tab);
        const QImage marked = control->grab().toImage();
        qsizetype changed = 0;
        for (int y = 0; y < marked.height(); ++y) {
            for (int x = 0; x < marked.width(); ++x)
                changed += marked.pixel(x, y) != unfocused[control].pixel(x, y);
        }
        QVERIFY2(
            changed >= 20,
            qPrintable(QStringLiteral("%1: %2 pixels changed").arg(control->accessibleName()).arg(changed)));
    }
    // Focus gone elsewhere: the mark goes with it.
    QTest::keyClick(_launcher->app->focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(licence->grab().toImage(), unfocused[licence]);

    for (QWidget* control : {refresh, licence}) {
        QSignalSpy pressed(static_cast<QAbstractButton*>(control), &QAbstractButton::clicked);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Return);
        QTRY_COMPARE(pressed.size(), 1);
        QTest::keyClick(control, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(pressed.size(), 2);
        QTest::keyClick(control, Qt::Key_Space);
        QTRY_COMPARE(pressed.size(), 3);
    }
    QTRY_COMPARE(_urls->opened.size(), 3);
}

QTEST_MAIN(TestFrame)
#include "test_frame.moc"
