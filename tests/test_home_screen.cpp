/*
 * Exercises the launcher's home screen by starting the whole launcher for each test and then
 * clicking, publishing download progress and reading back what is drawn. Each test calls
 * startLauncher(), which fills _home and _bloc from a callback and counts published states in
 * _published, so tests can wait for state changes instead of sleeping. Progress enters through the
 * download repository or as a bloc event and is observed on the button's caption, the progress bar
 * and the log. Most checks poll the event loop, because a change reaches the widgets only after
 * events are delivered.
 */
#include "app/launcher_main.h"
#include "app/my_app.h"
#include "core/base/env.h"
#include "core/network/network_controller.h"
#include "core/ui/navigator.h"
#include "core/ui/scope.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/dialog/view/common_dialog.h"
#include "features/home/view/home_page.h"
#include "features/home/widget/button_widget.h"
#include "features/home/widget/progress_widget.h"
#include "features/install/bloc/install_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/launcher_app/view/launcher_app_page.h"
#include "platform/connectivity.h"
#include "support/fake_connectivity.h"
#include "support/fake_platform.h"
#include "support/held_download.h"
#include "support/launcher_fixture.h"
#include "support/service_fixture.h"
#include "support/test_support.h"

#include <QLabel>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QtTest>

using features::app_info::AppInfoRepository;
using features::dialog::CommonDialog;
using features::home::ButtonWidget;
using features::home::HomePage;
using features::home::ProgressWidget;
using features::install::InstallBloc;
using features::install::InstallExecuteFileInstallEvent;
using features::install::InstallState;
using features::install::ratio;

namespace {

using testing_support::HeldDownload;

// The caption holds rich text, so it is parsed as HTML first; non-breaking spaces become ordinary
// ones, or a comparison with a plainly typed literal would fail on text that looks the same.
QString plainText(const QLabel* label) {
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText().replace(QChar::Nbsp, u' ');
}

} // namespace

// The home screen clicked offscreen in the real launcher, started against the in-process
// service; fakes only at the platform seam.
class TestHomeScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void captionNamesTheState_data();
    void captionNamesTheState();
    void clickWithoutNetworkOpensDialogEvenDuringDownload();
    void clickStraddlingStateChangesCounts();
    void barFillsItsRatioOfTheWidth();
    void homeIsDrawnInPretendard();

private:
    // With an empty version nothing is written to the registry, which is how a test asks for a
    // machine without an installation.
    void startLauncher(const QString& installedVersion = QString());
    ButtonWidget* buttonWidget() const { return _home->view()->buttonView()->buttonWidget(); }
    network::NetworkRepository* downloads() const { return _launcher->downloads(); }
    QList<CommonDialog*> openDialogs() const { return _launcher->openDialogs(); }

    // Declared before _launcher so that it is also destroyed after it, the same order cleanup()
    // uses.
    std::unique_ptr<testing_support::InstalledCommandInterpreter> _commands;
    std::unique_ptr<testing_support::LauncherFixture> _launcher;
    // Guarded pointers, as the launcher owns both objects: they turn null when it is torn down
    // between tests, so the wait in startLauncher() cannot be met by a stale bloc.
    QPointer<HomePage> _home;
    QPointer<InstallBloc> _bloc;
    // States seen since the listener was attached; the state the bloc already held at that moment
    // is not counted.
    int _published = 0;
};

void TestHomeScreen::initTestCase() {
    app::initLauncherResources();
}

void TestHomeScreen::init() {
    _commands = std::make_unique<testing_support::InstalledCommandInterpreter>();
    _launcher = std::make_unique<testing_support::LauncherFixture>();
    _launcher->serve();
    // One TestHomeScreen object runs every test, so the count left by the previous one must be
    // cleared or the start-up wait would lose its meaning.
    _published = 0;
}

void TestHomeScreen::cleanup() {
    _launcher.reset();
    _commands.reset();
}

void TestHomeScreen::startLauncher(const QString& installedVersion) {
    // The registry entry is made before the launcher is composed and shown, so it is there from
    // the beginning of start-up.
    if (!installedVersion.isEmpty()) {
        _launcher->registry->recordZenthra(installedVersion,
                                           _launcher->directories.root.filePath(QStringLiteral("Zenthra")));
    }
    _launcher->compose();
    // Registered before show(), so the listener is in place when the home screen appears and
    // start-up's own state changes are counted.
    _launcher->whenHomeIsBuilt([this](HomePage* home) {
        _home = home;
        _bloc = core::Scope::lookup<InstallBloc>(home);
        _bloc->listen(_launcher->app.get(), [this](const InstallState&) { ++_published; });
    });
    _launcher->show();
    QTRY_VERIFY_WITH_TIMEOUT(_bloc && _published >= 1, 15000);
}

// Qt Test runs this before captionNamesTheState() and then calls that test once per row.
void TestHomeScreen::captionNamesTheState_data() {
    QTest::addColumn<QString>("installedVersion");
    QTest::addColumn<QString>("caption");
    QTest::newRow("not installed") << ""
                                   << "Zenthra 설치";
    QTest::newRow("older version") << "1.0.0"
                                   << "Zenthra 업데이트";
    QTest::newRow("current version") << "1.2.0"
                                     << "Zenthra 실행";
}

void TestHomeScreen::captionNamesTheState() {
    QFETCH(QString, installedVersion);
    QFETCH(QString, caption);
    startLauncher(installedVersion);
    QTRY_COMPARE(plainText(buttonWidget()->caption()), caption);
    // Every published state rebuilds the button: one build for the initial state, one per change.
    downloads()->updateDownloadRatio(0.3);
    QTRY_COMPARE(plainText(buttonWidget()->caption()), QStringLiteral("Zenthra 설치중"));
    // If start-up published one state and the ratio another, _published is 2 and three builds are
    // expected. The first check counts lines by prefix, the second whole lines, so together they
    // also rule out a build line with extra text.
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("buttonWidget build")).size(), 1 + _published);
    QCOMPARE(_launcher->log.lines().count(QStringLiteral("buttonWidget build")), 1 + _published);
}

void TestHomeScreen::clickWithoutNetworkOpensDialogEvenDuringDownload() {
    startLauncher();
    HeldDownload held(QByteArray(1000, 'z'));
    AppInfoRepository* versions = _launcher->versions();
    // Changed before the click that starts the download; a checksum already held would not belong
    // to these 1000 bytes.
    versions->zenthraAppInfo.downloadURL = held.url();
    versions->zenthraAppInfo.downloadSha256.clear();
    QTest::mouseClick(buttonWidget()->button(), Qt::LeftButton);
    // Waiting for one half puts the next click in the middle of a running download.
    QTRY_COMPARE(ratio(_bloc->state()), 0.5);

    QVERIFY(_launcher->connectivity.latest);
    _launcher->connectivity.latest->report(platform::ConnectionKind::none);
    // The report has to reach the controller first, or the click could still be handled as if
    // connected.
    QTRY_VERIFY(!_launcher->app->state().networkController()->isConnected());
    QTest::mouseClick(buttonWidget()->button(), Qt::LeftButton);
    QTRY_COMPARE(openDialogs().size(), 1);
    QCOMPARE(openDialogs().first()->titleKey, QStringLiteral("STR_INTERNET_CONNECTION_ERROR_POPUP_TITLE"));
    QVERIFY(_launcher->exit.codes.isEmpty());
    // The download was not disturbed.
    held.finish();
    // Exactly one such event shows that the download ran to its end and that the second click did
    // not start another.
    QTRY_COMPARE(_launcher->log.startingWith(QStringLiteral("InstallRequiredInstallEvent")).size(), 1);
}

// A download publishes fractions continuously while the user clicks: the press lands on one
// state and the release on another, on the same button, and each click still counts (here it
// opens the no-connection dialog, which needs the button it was raised from alive).
void TestHomeScreen::clickStraddlingStateChangesCounts() {
    startLauncher();
    QVERIFY(_launcher->connectivity.latest);
    _launcher->connectivity.latest->report(platform::ConnectionKind::none);
    QTRY_VERIFY(!_launcher->app->state().networkController()->isConnected());
    // Guarded so that the check after the loop can tell whether the button pressed first survived
    // all the rebuilds.
    QPointer<QAbstractButton> button = buttonWidget()->button();

    int step = 0;
    QTimer publisher;
    // The fractions run 0.001, 0.002 up to 0.999 and then start again at 0.0, so 1.0 is never
    // published and the download never appears complete.
    connect(&publisher, &QTimer::timeout, this,
            [this, &step]() { downloads()->updateDownloadRatio((++step % 1000) / 1000.0); });
    publisher.start(2);
    constexpr int clicks = 4;
    for (int i = 0; i < clicks; ++i) {
        QTest::mousePress(button, Qt::LeftButton);
        const int before = _published;
        // At least two states must arrive between press and release, otherwise the click would not
        // straddle a change.
        QTRY_VERIFY(_published >= before + 2);
        // The release goes to whatever button is there now.
        QAbstractButton* target = button ? button.data() : buttonWidget()->button();
        QTest::mouseRelease(target, Qt::LeftButton);
        QTRY_COMPARE(openDialogs().size(), 1);
        QCOMPARE(openDialogs().first()->titleKey,
                 QStringLiteral("STR_INTERNET_CONNECTION_ERROR_POPUP_TITLE"));
        // Closed from here: its own OK would end the launcher.
        QVERIFY(core::Navigator::closeTopDialog(_launcher->frame()));
        // The next round expects exactly one dialog, so this one must be gone first.
        QTRY_VERIFY(openDialogs().isEmpty());
    }
    publisher.stop();
    QVERIFY(button);
    QCOMPARE(buttonWidget()->button(), button.data());
    QVERIFY(plainText(buttonWidget()->caption()).startsWith(QStringLiteral("Zenthra 설치중")));
    QVERIFY(_launcher->exit.codes.isEmpty());
}

void TestHomeScreen::barFillsItsRatioOfTheWidth() {
    startLauncher();
    ProgressWidget* bar = _home->view()->progressWidget();
    // Size in logical pixels, the unit of the widget's rectangles, whatever the picture's pixel
    // ratio.
    const QSize filled =
        QPixmap(QStringLiteral(":/assets/images/Progress_Bar.png")).deviceIndependentSize().toSize();
    // A picture that failed to load has an empty size, and the width comparisons below would then
    // prove nothing.
    QVERIFY(!filled.isEmpty());
    QVERIFY(bar->filledRect().isEmpty());
    // Sits on the bottom edge, left-aligned.
    QCOMPARE(bar->geometry().bottomLeft(), QPoint(0, _home->height() - 1));

    // With a picture 1000 wide, 0.25 fills 250 and 0.999 fills 999, one short of full. 1.0 must
    // stay last, since the grab after the loop is kept as the full bar.
    for (const double fraction : {0.25, 0.5, 0.999, 1.0}) {
        downloads()->updateDownloadRatio(fraction);
        QTRY_COMPARE(bar->ratio(), fraction);
        QCOMPARE(bar->filledRect(), QRect(0, 0, qRound(fraction * filled.width()), filled.height()));
    }
    const QImage full = bar->grab().toImage();

    // Simulated progress runs past 1 when the setup program takes long: still exactly the full bar.
    downloads()->isInstalling = true;
    // The flag stays raised until 1.5 has reached the bar, because the event is handled later, not
    // inside add().
    _bloc->add(InstallExecuteFileInstallEvent{1.5});
    QTRY_COMPARE(bar->ratio(), 1.5);
    downloads()->isInstalling = false;
    QCOMPARE(bar->filledRect(), QRect(QPoint(0, 0), filled));
    QCOMPARE(bar->grab().toImage(), full);

    // Going back to one half shows that the grabs do differ with the ratio, which gives the
    // equality above its weight.
    downloads()->updateDownloadRatio(0.5);
    QTRY_COMPARE(bar->ratio(), 0.5);
    QVERIFY(bar->grab().toImage() != full);
}

void TestHomeScreen::homeIsDrawnInPretendard() {
    startLauncher();
    QLabel* caption = buttonWidget()->caption();
    QCOMPARE(caption->font().family(), QStringLiteral("Pretendard"));
    // font() tells what was asked for, QFontInfo what was actually matched; only the second
    // exposes a substituted font.
    QCOMPARE(QFontInfo(caption->font()).family(), QStringLiteral("Pretendard"));
    QCOMPARE(caption->font().pixelSize(), 34);

    const QImage picture = _launcher->app->grab().toImage();
    QSet<QRgb> colours;
    // Every seventh pixel each way is enough to tell a drawn screen from a blank or flat one.
    for (int y = 0; y < picture.height(); y += 7) {
        for (int x = 0; x < picture.width(); x += 7)
            colours.insert(picture.pixel(x, y));
    }
    QVERIFY2(colours.size() > 50, qPrintable(QString::number(colours.size())));
    // The main button is drawn where the layout puts it: 510 from the top, 60 from the right.
    const QRect button(buttonWidget()->button()->mapTo(_launcher->app.get(), QPoint(0, 0)),
                       buttonWidget()->button()->size());
    QCOMPARE(button.top(), 510);
    // QRect::right() is the last column inside the rectangle, hence the extra 1: in a window 1280
    // wide, a button ending at column 1219 leaves 60.
    QCOMPARE(_launcher->app->width() - 1 - button.right(), 60);
}

QTEST_MAIN(TestHomeScreen)
#include "test_home_screen.moc"
