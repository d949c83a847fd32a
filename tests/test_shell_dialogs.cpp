#include "app/launcher_main.h"
#include "app/my_app.h"
#include "core/base/env.h"
#include "core/ui/navigator.h"
#include "features/dialog/view/common_dialog.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/view/launcher_app_page.h"
#include "features/launcher_app/widget/sidebar_widget.h"
#include "features/update/view/update_page.h"
#include "golbal_variable.h"
#include "support/fake_platform.h"
#include "support/launcher_fixture.h"
#include "support/service_fixture.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using features::dialog::CommonDialog;
using features::dialog::DialogButtonType;
using features::dialog::DialogEvent;
using features::launcher_app::LauncherAppBloc;
using features::launcher_app::LauncherAppCommonDialogEvent;
using features::launcher_app::LauncherAppInternetErrorEvent;
using features::launcher_app::LauncherAppServerErrorEvent;
using features::launcher_app::LauncherAppShowFatalErrorEvent;
using features::launcher_app::LauncherAppUpdatePopupEvent;
using features::update::UpdatePage;

// The shell's dialogs in the real frame: stacking, the click-swallowing backdrop, buttons that
// run their action and nothing else, and the two error dialogs that end the launcher.
class TestShellDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void connectionErrorsStackAndOkEnds();
    void fatalAndServerErrorDialogsEnd_data();
    void fatalAndServerErrorDialogsEnd();
    void backdropSwallowsClicks();
    void cancelClosesOnlyItsDialog();
    void guideOkOpensUpdatePopupAbove();
    void keysUnderTheUpdateDialogOpenNoSecondOne();
    void dialogOutlivesRouteChange();
    void dialogTakesTheFontOfItsPosition();
    void dialogLooksItsTextsUpWhenDrawn();
    void longDialogTextsAreCut();
    void addedDialogsSpeakWithoutTheirKeys_data();
    void addedDialogsSpeakWithoutTheirKeys();

private:
    core::Navigator* frameNavigator() const { return _launcher->frame(); }
    QList<CommonDialog*> openDialogs() const { return _launcher->openDialogs(); }
    // The launcher's update guide, whose OK opens the update dialog.
    void openUpdateGuide();
    std::unique_ptr<testing_support::LauncherFixture> _launcher;
};

void TestShellDialogs::initTestCase() {
    app::initLauncherResources();
}

void TestShellDialogs::init() {
    // A real service answers the start-up sequence that runs beneath the dialogs, so only the
    // dialogs a test raises are open.
    _launcher = std::make_unique<testing_support::LauncherFixture>();
    _launcher->serve();
    _launcher->compose();
    _launcher->show();
}

void TestShellDialogs::cleanup() {
    _launcher.reset();
}

void TestShellDialogs::openUpdateGuide() {
    LauncherAppBloc* bloc = _launcher->app->state().launcherAppBloc();
    bloc->add(LauncherAppCommonDialogEvent{
        app::GlobalVariable::navigatorState.currentContext(),
        QStringLiteral("STR_DOWNLOAD_GUIDE_POPUP_TITLE"),
        QStringLiteral("STR_DOWNLOAD_GUIDE_POPUP_DESC"),
        {DialogEvent{DialogButtonType::OK, [bloc]() {
                         bloc->add(LauncherAppUpdatePopupEvent{
                             app::GlobalVariable::navigatorState.currentContext()});
                     }}}});
}

void TestShellDialogs::connectionErrorsStackAndOkEnds() {
    LauncherAppBloc* bloc = _launcher->app->state().launcherAppBloc();
    QWidget* screen = app::GlobalVariable::navigatorState.currentContext();
    bloc->add(LauncherAppInternetErrorEvent{screen});
    bloc->add(LauncherAppInternetErrorEvent{screen});
    QTRY_COMPARE(openDialogs().size(), 2);
    // The dialogs cover the whole window, frame included, not just the routes' area.
    QCOMPARE(frameNavigator()->top()->geometry(), _launcher->app->rect());
    const QList<CommonDialog*> dialogs = openDialogs();
    QCOMPARE(dialogs[1]->titleKey, QStringLiteral("STR_INTERNET_CONNECTION_ERROR_POPUP_TITLE"));
    QCOMPARE(dialogs[1]->descriptionKey, QStringLiteral("STR_INTERNET_CONNECTION_ERROR_POPUP_DESC"));
    QCOMPARE(dialogs[1]->buttonWidgets().size(), 1);
    QVERIFY(_launcher->exit.codes.isEmpty());
    QTest::mouseClick(dialogs[1]->buttonWidgets()[0], Qt::LeftButton);
    QCOMPARE(_launcher->exit.codes, QList<int>{0});
}

void TestShellDialogs::fatalAndServerErrorDialogsEnd_data() {
    QTest::addColumn<bool>("fatal");
    QTest::addColumn<QString>("titleKey");
    QTest::newRow("no usable version") << true << "STR_NO_ENABLE_VERSION_ERROR_POPUP_TITLE";
    QTest::newRow("service error") << false << "STR_SERVER_ERROR_POPUP_TITLE";
}

void TestShellDialogs::fatalAndServerErrorDialogsEnd() {
    QFETCH(bool, fatal);
    QFETCH(QString, titleKey);
    LauncherAppBloc* bloc = _launcher->app->state().launcherAppBloc();
    QWidget* screen = app::GlobalVariable::navigatorState.currentContext();
    if (fatal)
        bloc->add(LauncherAppShowFatalErrorEvent{screen});
    else
        bloc->add(LauncherAppServerErrorEvent{screen});
    QTRY_COMPARE(openDialogs().size(), 1);
    QCOMPARE(openDialogs()[0]->titleKey, titleKey);
    QTest::mouseClick(openDialogs()[0]->buttonWidgets()[0], Qt::LeftButton);
    QCOMPARE(_launcher->exit.codes, QList<int>{0});
}

void TestShellDialogs::backdropSwallowsClicks() {
    int pressed = 0;
    LauncherAppBloc* bloc = _launcher->app->state().launcherAppBloc();
    bloc->add(LauncherAppCommonDialogEvent{app::GlobalVariable::navigatorState.currentContext(),
                                           QStringLiteral("STR_CLOSE_LAUNCHER_CONFIRM_POPUP_TITLE"),
                                           QStringLiteral("STR_CLOSE_LAUNCHER_CONFIRM_POPUP_DESC"),
                                           {DialogEvent{DialogButtonType::OK, [&pressed]() { ++pressed; }}}});
    QTRY_COMPARE(openDialogs().size(), 1);
    core::Route* route = frameNavigator()->top();
    for (const QPoint corner : {QPoint(5, 5), QPoint(1275, 5), QPoint(5, 715), QPoint(1275, 715)}) {
        QWidget* hit = _launcher->app->childAt(corner);
        QCOMPARE(hit, route);
        QTest::mouseClick(hit, Qt::LeftButton, {}, corner);
    }
    QCOMPARE(frameNavigator()->top(), route);
    QCOMPARE(pressed, 0);
    // Pressing the button runs its action and does not close the dialog.
    QTest::mouseClick(openDialogs()[0]->buttonWidgets()[0], Qt::LeftButton);
    QCOMPARE(pressed, 1);
    QCOMPARE(openDialogs().size(), 1);
}

void TestShellDialogs::cancelClosesOnlyItsDialog() {
    // The start-up beneath runs on to the home screen; the screen is taken once it is there, so
    // that what is shown at the end can only have been changed by the dialogs.
    QTRY_COMPARE(_launcher->currentRoute(), QStringLiteral("/home"));
    LauncherAppBloc* bloc = _launcher->app->state().launcherAppBloc();
    QWidget* screen = app::GlobalVariable::navigatorState.currentContext();
    bloc->add(LauncherAppInternetErrorEvent{screen});
    QTRY_COMPARE(openDialogs().size(), 1);
    QPointer<QAbstractButton> cancel;
    bloc->add(LauncherAppCommonDialogEvent{
        screen,
        QStringLiteral("STR_CLOSE_LAUNCHER_CONFIRM_POPUP_TITLE"),
        QStringLiteral("STR_CLOSE_LAUNCHER_CONFIRM_POPUP_DESC"),
        {DialogEvent{DialogButtonType::OK, []() {}},
         DialogEvent{DialogButtonType::CANCEL, [&cancel]() { core::Navigator::closeTopDialog(cancel); }}}});
    QTRY_COMPARE(openDialogs().size(), 2);
    CommonDialog* confirm = openDialogs()[1];
    QCOMPARE(confirm->buttonWidgets().size(), 2);
    // Side by side, left to right, no gap, ending 50 from the dialog's bottom-right corner.
    const QRect ok = confirm->buttonWidgets()[0]->geometry().translated(
        confirm->buttonWidgets()[0]->parentWidget()->pos());
    const QRect no = confirm->buttonWidgets()[1]->geometry().translated(
        confirm->buttonWidgets()[1]->parentWidget()->pos());
    QCOMPARE(ok.right() + 1, no.left());
    QCOMPARE(no.right() + 1, confirm->width() - 50);
    QCOMPARE(no.bottom() + 1, confirm->height() - 50);

    cancel = confirm->buttonWidgets()[1];
    // The dialog's route says when it has been closed: that is when showing it is complete.
    QSignalSpy closed(frameNavigator()->top(), &core::Route::removed);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    QTRY_COMPARE(openDialogs().size(), 1);
    QCOMPARE(openDialogs()[0]->titleKey, QStringLiteral("STR_INTERNET_CONNECTION_ERROR_POPUP_TITLE"));
    QCOMPARE(app::GlobalVariable::navigatorState.currentContext(), screen);
    QVERIFY(_launcher->exit.codes.isEmpty());
}

void TestShellDialogs::guideOkOpensUpdatePopupAbove() {
    openUpdateGuide();
    QTRY_COMPARE(openDialogs().size(), 1);
    QTest::mouseClick(openDialogs()[0]->buttonWidgets()[0], Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<UpdatePage*>(frameNavigator()->top()->page()) != nullptr);
    QCOMPARE(openDialogs().size(), 1); // the guide stays beneath
    QCOMPARE(frameNavigator()->routes().size(), 3);
}

// The guide's OK, pressed with the keyboard, opens the update dialog once: the keys that
// follow belong to the update dialog, not to the OK beneath it.
void TestShellDialogs::keysUnderTheUpdateDialogOpenNoSecondOne() {
    openUpdateGuide();
    QTRY_COMPARE(openDialogs().size(), 1);
    QWidget* ok = openDialogs()[0]->buttonWidgets()[0];
    QTRY_COMPARE(_launcher->app->focusWidget(), ok);
    QTest::keyClick(_launcher->app->focusWidget(), Qt::Key_Space);
    QTRY_COMPARE(frameNavigator()->routes().size(), 3);
    auto* update = qobject_cast<UpdatePage*>(frameNavigator()->top()->page());
    QVERIFY(update);
    QTRY_VERIFY(update->isAncestorOf(_launcher->app->focusWidget()));
    const auto updateDialogs = [this]() {
        return std::count_if(frameNavigator()->routes().begin(), frameNavigator()->routes().end(),
                             [](core::Route* route) { return qobject_cast<UpdatePage*>(route->page()); });
    };
    CommonDialog* guide = openDialogs()[0];
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(_launcher->app->focusWidget(), Qt::Key_Tab);
        QTest::keyClick(_launcher->app->focusWidget(), Qt::Key_Space);
        // What a press sets off is queued: delivered, before the focus is looked at.
        testing_support::deliverQueued();
        QVERIFY(!guide->isAncestorOf(_launcher->app->focusWidget()));
    }
    QCOMPARE(updateDialogs(), 1);
    // Closing what lies above the guide gives the keyboard back to the guide's OK.
    while (frameNavigator()->routes().size() > 2)
        QVERIFY(core::Navigator::closeTopDialog(frameNavigator()));
    QTRY_COMPARE(_launcher->app->focusWidget(), ok);
}

void TestShellDialogs::dialogOutlivesRouteChange() {
    LauncherAppBloc* bloc = _launcher->app->state().launcherAppBloc();
    bloc->add(LauncherAppInternetErrorEvent{app::GlobalVariable::navigatorState.currentContext()});
    QTRY_COMPARE(openDialogs().size(), 1);
    const QPointer<core::Route> outgoing = _launcher->screens()->top();
    _launcher->screens()->pushReplacementNamed(QStringLiteral("/loading"));
    // The dialog is still there once the screen it was raised over is gone.
    QTRY_VERIFY(outgoing.isNull());
    QCOMPARE(openDialogs().size(), 1);
}

void TestShellDialogs::dialogTakesTheFontOfItsPosition() {
    LauncherAppBloc* bloc = _launcher->app->state().launcherAppBloc();
    bloc->add(LauncherAppInternetErrorEvent{app::GlobalVariable::navigatorState.currentContext()});
    QTRY_COMPARE(openDialogs().size(), 1);
    QCOMPARE(openDialogs()[0]->font().family(), QStringLiteral("Pretendard"));
    // Raised from the frame itself (outside the routes): the default font.
    bloc->add(LauncherAppInternetErrorEvent{_launcher->app->page()->sidebar()});
    QTRY_COMPARE(openDialogs().size(), 2);
    QVERIFY(openDialogs()[1]->font().family() != QStringLiteral("Pretendard"));
}

void TestShellDialogs::dialogLooksItsTextsUpWhenDrawn() {
    LauncherAppBloc* bloc = _launcher->app->state().launcherAppBloc();
    bloc->add(LauncherAppInternetErrorEvent{app::GlobalVariable::navigatorState.currentContext()});
    QTRY_COMPARE(openDialogs().size(), 1);
    CommonDialog* dialog = openDialogs()[0];
    const QImage before = dialog->grab().toImage();

    // The dialog keeps keys, not texts: a new value shows at the next drawing.
    testing_support::loadEnv(
        QStringLiteral("STR_INTERNET_CONNECTION_ERROR_POPUP_TITLE=Something else entirely\n") +
        testing_support::demoEnv(_launcher->service->endPoint()));
    const QImage after = dialog->grab().toImage();
    QVERIFY(before != after);

    // Without its texts the dialog says why in the log and still offers its button.
    testing_support::LogLines log;
    testing_support::loadEnv(QStringLiteral("SERVICE_PHASE=dev\n"));
    const QImage bare = dialog->grab().toImage();
    QVERIFY(bare != after);
    QVERIFY(!log.startingWith(QStringLiteral("STR_INTERNET_CONNECTION_ERROR_POPUP_TITLE variable not found"))
                 .isEmpty());
    QCOMPARE(dialog->buttonWidgets().size(), 1);
    testing_support::loadEnv(testing_support::demoEnv(_launcher->service->endPoint()));
}

// A dialog text from the environment file can be any length: it is drawn cut to the panel and
// to the room above the buttons, an ellipsis marking the cut; short texts are drawn whole.
void TestShellDialogs::longDialogTextsAreCut() {
    CommonDialog dialog(QStringLiteral("T"), QStringLiteral("D"),
                        {DialogEvent{DialogButtonType::OK, nullptr}});
    const QFont font = dialog.font();
    QCOMPARE(dialog.shownDescription(QStringLiteral("one\ntwo"), font),
             (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    QString huge;
    while (huge.size() < 1024 * 1024)
        huge += QStringLiteral("인터넷에 연결되어 있지 않습니다. ");
    huge += QStringLiteral("\nsecond line");
    const QStringList lines = dialog.shownDescription(huge, font);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(QStringLiteral("…")));
    QVERIFY(QFontMetrics(font).horizontalAdvance(lines.first()) <= dialog.width() - 160);
    QString many;
    for (int i = 0; i < 50; ++i)
        many += QStringLiteral("line %1\n").arg(i);
    const QStringList cut = dialog.shownDescription(many, font);
    QVERIFY(cut.size() < 10);
    QVERIFY(cut.last().endsWith(QStringLiteral("…")));
    // Drawn with such texts in place, the dialog paints at once.
    testing_support::loadEnv(testing_support::demoEnv(_launcher->service->endPoint()) + QStringLiteral("T=") +
                             huge.left(100000) + QStringLiteral("\nD=") + huge.left(200000) + u'\n');
    QVERIFY(!dialog.grab().isNull());
}

void TestShellDialogs::addedDialogsSpeakWithoutTheirKeys_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("builtIn");
    QTest::newRow("verify error, added by the launcher") << "STR_VERIFY_ERROR_POPUP" << true;
    QTest::newRow("install error, added by the launcher") << "STR_INSTALL_ERROR_POPUP" << true;
    QTest::newRow("no connection, the contract's own") << "STR_INTERNET_CONNECTION_ERROR_POPUP" << false;
}

// A .env without one of the launcher's own dialog keys still shows that dialog's text, the same
// as the demo configuration's; a contract key stays required.
void TestShellDialogs::addedDialogsSpeakWithoutTheirKeys() {
    QFETCH(QString, prefix);
    QFETCH(bool, builtIn);
    const QString title = prefix + QStringLiteral("_TITLE");
    const QString description = prefix + QStringLiteral("_DESC");
    CommonDialog dialog(title, description, {DialogEvent{DialogButtonType::OK, nullptr}});
    dialog.resize(640, 340);
    QStringList kept;
    for (const QString& line : testing_support::demoEnv(_launcher->service->endPoint()).split(u'\n')) {
        if (!line.startsWith(prefix))
            kept << line;
    }
    testing_support::loadEnv(kept.join(u'\n'));
    testing_support::LogLines log;
    const QImage without = dialog.grab().toImage();
    QCOMPARE(log.startingWith(title + QStringLiteral(" variable not found")).isEmpty(), builtIn);

    QFile demo(QStringLiteral(ZENTHRA_SOURCE_DIR "/config/demo.env"));
    QVERIFY(demo.open(QIODevice::ReadOnly));
    const QHash<QString, QString> demoTexts = core::Env::parse(QString::fromUtf8(demo.readAll()));
    testing_support::loadEnv(
        kept.join(u'\n') + u'\n' + title + QStringLiteral("=\"") + demoTexts.value(title) +
        QStringLiteral("\"\n") + description + QStringLiteral("=\"") +
        QString(demoTexts.value(description)).replace(u'\n', QStringLiteral("\\n")) + QStringLiteral("\"\n"));
    const QImage withDemoTexts = dialog.grab().toImage();
    QCOMPARE(without == withDemoTexts, builtIn);
    testing_support::loadEnv(testing_support::demoEnv(_launcher->service->endPoint()));
}

QTEST_MAIN(TestShellDialogs)
#include "test_shell_dialogs.moc"
