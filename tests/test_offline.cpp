/*
 * Runs the whole launcher through its start and its refresh button while the service or the
 * connection fails in different ways, and checks the screen, the version state and the log. A test
 * first prepares the fixture, in the order service and settings, registry, kept notices, kind of
 * outage, and then starts the launcher. The button's caption tells the states apart: 실행 is run,
 * 업데이트 is update and 설치 is install. Changes arrive through the event loop, so they are waited for
 * with the QTRY macros, while plain checks follow once a wait has shown that the step is over.
 */
#include "app/launcher_main.h"
#include "app/my_app.h"
#include "core/network/network_controller.h"
#include "core/ui/scope.h"
#include "features/app_info/bloc/app_info_bloc.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/dialog/view/common_dialog.h"
#include "features/home/view/home_page.h"
#include "features/home/widget/button_widget.h"
#include "features/launcher_app/view/launcher_app_page.h"
#include "features/launcher_app/widget/refresh_button.h"
#include "features/launcher_app/widget/right_side.h"
#include "features/launcher_app/widget/sidebar_widget.h"
#include "features/launcher_app/widget/version_widget.h"
#include "features/launcher_app/widget/window_buttons.h"
#include "features/maintenance/domain/saved_notices.h"
#include "features/maintenance/view/maintenance_view.h"
#include "features/maintenance/widget/maintenance_widget.h"
#include "launcher_service.h"
#include "platform/connectivity.h"
#include "support/fake_platform.h"
#include "support/launcher_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QtTest>

using features::app_info::AppInfoBloc;
using features::app_info::LoadAppInfoEvent;
using features::home::ButtonWidget;
using features::home::HomePage;
using features::launcher_app::RefreshButtonState;
using features::launcher_app::VersionWidget;
using features::maintenance::decodeSavedNotices;
using features::maintenance::encodeSavedNotices;
using features::maintenance::MaintenanceView;
using features::maintenance::MaintenanceWidget;
using features::maintenance::savedNoticesFileName;

namespace {

// Captions are rich text and may hold non-breaking spaces; the tests compare them with plain text
// and ordinary spaces.
QString plainText(const QLabel* label) {
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText().replace(QChar::Nbsp, u' ');
}

// How the service is away when the launcher starts.
enum class Away { serviceStopped, serviceDown, noConnection };

// The newlines at both ends keep the setting on a line of its own, so a test can append another
// one, as silentServiceIsWaitedForBriefly() does with OFFLINE_WAIT_SECONDS=1.
const QString offlineSetting = QStringLiteral("\nOFFLINE_PLAY=true\n");

} // namespace

Q_DECLARE_METATYPE(Away)

// The launcher when the service is away: with offline play allowed and Zenthra installed it
// reaches the home screen and starts Zenthra without the service, and comes back when the
// service answers again; otherwise the dialogs as always. Zenthra recorded but gone counts as
// not installed. The real launcher against the reference service on loopback, stopped or
// switched down; the connection through the platform seam's fake.
class TestOffline : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs initTestCase() once, and init() and cleanup() around each data row, so no row
    // sees the fixture of another. A slot ending in _data fills the rows for the slot of the same
    // name.
    void initTestCase();
    void init();
    void cleanup();
    void offlineStartShowsHomeAndRuns_data();
    void offlineStartShowsHomeAndRuns();
    void withoutOfflinePlayOrInstallTheDialogsStay_data();
    void withoutOfflinePlayOrInstallTheDialogsStay();
    void refreshBringsTheLauncherBack();
    void refreshDuringAnOutage_data();
    void refreshDuringAnOutage();
    void silentServiceIsWaitedForBriefly_data();
    void silentServiceIsWaitedForBriefly();
    void successfulStartKeepsItsNotices();
    void recordedButGoneOffersTheSetup();
    void versionBlockRedrawsWhenVersionsChange();

private:
    void installZenthra(const QString& version = QStringLiteral("1.2.0"), bool withExecutable = true);
    void keepNotice(const QString& title);
    void makeAway(Away away);
    void startLauncher();
    // Null until the launcher has reached the home screen. button() and notices() go through it
    // without a check, so a test waits for home() before it uses them.
    HomePage* home() const { return _launcher->homePage(); }
    ButtonWidget* button() const { return home()->view()->buttonView()->buttonWidget(); }
    MaintenanceView* notices() const { return home()->view()->maintenancePage()->view(); }
    RefreshButtonState* refreshButton() const {
        return _launcher->app->page()->sidebar()->rightSide()->windowButtons()->refreshButton();
    }
    QStringList noticeTitles() const;
    void setDown(bool down);
    void setHold(bool hold);

    std::unique_ptr<testing_support::InstalledCommandInterpreter> _commands;
    std::unique_ptr<testing_support::LauncherFixture> _launcher;
    QString _zenthraFolder;
};

void TestOffline::initTestCase() {
    app::initLauncherResources();
    // Closing the last window of one test would otherwise ask the application to quit while later
    // tests still need its event loop.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestOffline::init() {
    _commands = std::make_unique<testing_support::InstalledCommandInterpreter>();
    _launcher = std::make_unique<testing_support::LauncherFixture>();
    _zenthraFolder = _launcher->directories.root.filePath(QStringLiteral("Zenthra"));
}

void TestOffline::cleanup() {
    // The reverse of the order in init(), so the launcher goes away while the command interpreter
    // is still in place.
    _launcher.reset();
    _commands.reset();
}

// With withExecutable false the version and the folder are still recorded, but Zenthra.exe is
// absent; the launcher must then treat Zenthra as not installed.
void TestOffline::installZenthra(const QString& version, bool withExecutable) {
    _launcher->registry->recordZenthra(version, _zenthraFolder, withExecutable);
}

// What an earlier start kept of the service's notices.
void TestOffline::keepNotice(const QString& title) {
    velmora::launcher::protocol::MaintenanceData notice;
    notice.set_title(title.toStdString());
    notice.set_description("kept from the last start");
    notice.set_enddatetime(1797732000);
    // Written with the launcher's own encoder and file name, so that it can be read like a file
    // the launcher saved. It is closed when this function returns, before the test starts the
    // launcher.
    QFile file(_launcher->directories.cacheDirectory() + u'/' + savedNoticesFileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(encodeSavedNotices({notice}));
}

void TestOffline::setDown(bool down) {
    // The switches are read, changed in one field and written back whole, so a hold set earlier
    // stays. The fixture must still own its service, which is no longer so after
    // makeAway(Away::serviceStopped).
    ServiceSwitches switches = _launcher->service->service().switches();
    switches.down = down;
    _launcher->service->service().setSwitches(switches);
}

void TestOffline::setHold(bool hold) {
    ServiceSwitches switches = _launcher->service->service().switches();
    switches.hold = hold;
    _launcher->service->service().setSwitches(switches);
}

// Called after serve() and before startLauncher(). For noConnection the service stays up and just
// the reported kind of connection is none; a launcher already running is told through
// connectivity.latest->report() instead.
void TestOffline::makeAway(Away away) {
    switch (away) {
    case Away::serviceStopped:
        // Nothing listens on the service's port any more: the exchanges are refused.
        _launcher->service.reset();
        break;
    case Away::serviceDown:
        setDown(true);
        break;
    case Away::noConnection:
        _launcher->connectivity.initial = platform::ConnectionKind::none;
        break;
    }
}

void TestOffline::startLauncher() {
    _launcher->compose();
    _launcher->show();
}

QStringList TestOffline::noticeTitles() const {
    QStringList titles;
    for (const MaintenanceWidget* notice : notices()->list()->findChildren<MaintenanceWidget*>())
        titles << notice->title()->text();
    return titles;
}

void TestOffline::offlineStartShowsHomeAndRuns_data() {
    QTest::addColumn<Away>("away");
    QTest::newRow("service stopped") << Away::serviceStopped;
    QTest::newRow("service answers 503") << Away::serviceDown;
    QTest::newRow("no connection") << Away::noConnection;
}

void TestOffline::offlineStartShowsHomeAndRuns() {
    QFETCH(Away, away);
    _launcher->serve(testing_support::ServiceFixture::defaultCatalogue(), {}, offlineSetting);
    installZenthra();
    // The title differs from the service's own "Maintenance", so finding it on the screen shows
    // that the kept file was read.
    keepNotice(QStringLiteral("지난 점검"));
    makeAway(away);
    startLauncher();
    QTRY_VERIFY_WITH_TIMEOUT(home() != nullptr, 15000);
    QTRY_COMPARE(plainText(button()->caption()), QStringLiteral("Zenthra 실행"));
    // Checked after the caption has appeared: an empty list of dialogs means little while the
    // start is still going on.
    QVERIFY(_launcher->openDialogs().isEmpty());
    QVERIFY(_launcher->versions()->offline);
    QTRY_VERIFY(notices()->offlineLine());
    QCOMPARE(notices()->offlineLine()->accessibleName(), MaintenanceView::defaultOfflineText);
    QTRY_COMPARE(noticeTitles(), QStringList{QStringLiteral("지난 점검")});
    QVERIFY(_launcher->log.lines().contains(
        QStringLiteral("offline : the launcher service cannot be reached; Zenthra can be started")));

    // Starting Zenthra needs no network, also once the connection is gone.
    _launcher->connectivity.latest->report(platform::ConnectionKind::none);
    // The report has to reach the network controller before the click, or Zenthra might be started
    // while the launcher still counts as connected.
    QTRY_VERIFY(!_launcher->app->state().networkController()->isConnected());
    QTest::mouseClick(button()->button(), Qt::LeftButton);
    QTRY_COMPARE(_launcher->exit.codes, QList<int>{0});
    QVERIFY(_launcher->openDialogs().isEmpty());
    QCOMPARE(_commands->calls.size(), 1);
    QCOMPARE(_commands->calls.first().name, QStringLiteral("Zenthra.exe"));
    QCOMPARE(_commands->calls.first().workingDirectory, _zenthraFolder);
}

void TestOffline::withoutOfflinePlayOrInstallTheDialogsStay_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("installed"); // 0 no record, 1 installed, 2 recorded but the executable gone
    QTest::addColumn<Away>("away");
    QTest::addColumn<QString>("dialog");
    const QString server = QStringLiteral("STR_SERVER_ERROR_POPUP_TITLE");
    const QString internet = QStringLiteral("STR_INTERNET_CONNECTION_ERROR_POPUP_TITLE");
    // Each row lacks one of the two conditions: the first three have Zenthra but no offline play,
    // the last three the reverse. A missing connection leads to the internet dialog, a stopped or
    // failing service to the server dialog.
    QTest::newRow("offline play absent, installed, service down")
        << QString() << 1 << Away::serviceDown << server;
    QTest::newRow("offline play absent, installed, no connection")
        << QString() << 1 << Away::noConnection << internet;
    QTest::newRow("offline play false")
        << QStringLiteral("\nOFFLINE_PLAY=false\n") << 1 << Away::serviceDown << server;
    QTest::newRow("not installed, service down") << offlineSetting << 0 << Away::serviceDown << server;
    QTest::newRow("not installed, no connection") << offlineSetting << 0 << Away::noConnection << internet;
    QTest::newRow("recorded but gone") << offlineSetting << 2 << Away::serviceStopped << server;
}

void TestOffline::withoutOfflinePlayOrInstallTheDialogsStay() {
    QFETCH(QString, settings);
    QFETCH(int, installed);
    QFETCH(Away, away);
    QFETCH(QString, dialog);
    _launcher->serve(testing_support::ServiceFixture::defaultCatalogue(), {}, settings);
    // 0 leaves the registry without a record, 1 gives a full install, and 2 makes installed == 1
    // false, so the record exists without its executable.
    if (installed > 0)
        installZenthra(QStringLiteral("1.2.0"), installed == 1);
    keepNotice(QStringLiteral("지난 점검"));
    makeAway(away);
    startLauncher();
    QTRY_COMPARE_WITH_TIMEOUT(_launcher->openDialogs(dialog).size(), 1, 15000);
    QCOMPARE(_launcher->currentRoute(), QStringLiteral("/loading"));
    QVERIFY(!_launcher->versions()->offline);
    // Its only button ends the launcher, as without offline play.
    QTest::mouseClick(_launcher->openDialogs(dialog).first()->buttonWidgets().first(), Qt::LeftButton);
    QTRY_COMPARE(_launcher->exit.codes, QList<int>{0});
}

// Offline while the service is down; refresh while it is still down keeps the launcher offline,
// refresh without a connection asks nothing and ends nothing, and once the service answers a
// refresh brings back the offers (an update, and the launcher's own update guide) and its notices.
void TestOffline::refreshBringsTheLauncherBack() {
    // Both offered versions are above the recorded 1.0.0, so once the service answers there is an
    // update for Zenthra and a guide for the launcher. While offline the older Zenthra 1.0.0 can
    // still be run.
    const QByteArray catalogue = R"({
  "launcher": { "version": "1.1.0", "setupFile": "files/ZenthraLauncherSetup.exe" },
  "zenthra": { "version": "1.2.0", "setupFile": "files/ZenthraSetup.exe" },
  "notices": [ { "title": "Maintenance", "description": "Servers rest", "begin": 0, "end": 86399 } ]
})";
    _launcher->serve(catalogue, {}, offlineSetting);
    installZenthra(QStringLiteral("1.0.0"));
    _launcher->registry->recordLauncher(QStringLiteral("1.0.0"), _launcher->directories.root.path());
    keepNotice(QStringLiteral("지난 점검"));
    makeAway(Away::serviceDown);
    startLauncher();
    QTRY_VERIFY_WITH_TIMEOUT(home() != nullptr, 15000);
    QTRY_COMPARE(plainText(button()->caption()), QStringLiteral("Zenthra 실행"));
    QTRY_VERIFY(notices()->offlineLine());

    const auto logins = [this]() {
        return _launcher->log.startingWith(QStringLiteral("POST /api/Login 503")).size();
    };
    // The start may have logged failed logins of its own, so the refresh is measured as a
    // difference: before + 1 is one new attempt.
    const qsizetype before = logins();
    QTest::mouseClick(refreshButton(), Qt::LeftButton);
    QTRY_COMPARE(logins(), before + 1);
    testing_support::deliverQueued();
    QVERIFY(_launcher->versions()->offline);
    QVERIFY(_launcher->openDialogs().isEmpty());
    QCOMPARE(plainText(button()->caption()), QStringLiteral("Zenthra 실행"));

    _launcher->connectivity.latest->report(platform::ConnectionKind::none);
    QTRY_VERIFY(!_launcher->app->state().networkController()->isConnected());
    // Requests are counted before the click and compared after it; an equal count together with
    // the log line shows that the refresh stopped before anything was sent.
    const qsizetype requests = _launcher->log.startingWith(QStringLiteral("req : ")).size();
    QTest::mouseClick(refreshButton(), Qt::LeftButton);
    testing_support::deliverQueued();
    QVERIFY(_launcher->openDialogs().isEmpty());
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("req : ")).size(), requests);
    QVERIFY(_launcher->log.lines().contains(QStringLiteral("refresh : no connection")));

    _launcher->connectivity.latest->report(platform::ConnectionKind::wifi);
    // Without this wait the click could still find no connection and end like the refresh before
    // it.
    QTRY_VERIFY(_launcher->app->state().networkController()->isConnected());
    setDown(false);
    QTest::mouseClick(refreshButton(), Qt::LeftButton);
    QTRY_COMPARE(plainText(button()->caption()), QStringLiteral("Zenthra 업데이트"));
    QVERIFY(!_launcher->versions()->offline);
    QTRY_COMPARE(_launcher->openDialogs(QStringLiteral("STR_DOWNLOAD_GUIDE_POPUP_TITLE")).size(), 1);
    QTRY_VERIFY(!notices()->offlineLine());
    QTRY_COMPARE(noticeTitles(), QStringList{QStringLiteral("Maintenance")});
    QVERIFY(_launcher->exit.codes.isEmpty());
}

// The service goes away after a good start: with offline play allowed, a refresh shows the offline
// view as a start would (the kept notices, the offline line, run allowed); without it the screen
// stays as it was and the failure is only logged.
void TestOffline::refreshDuringAnOutage_data() {
    QTest::addColumn<bool>("offlinePlay");
    QTest::newRow("offline play allowed") << true;
    QTest::newRow("offline play off") << false;
}

void TestOffline::refreshDuringAnOutage() {
    QFETCH(bool, offlinePlay);
    _launcher->serve(testing_support::ServiceFixture::defaultCatalogue(), {},
                     offlinePlay ? offlineSetting : QString());
    installZenthra(QStringLiteral("1.2.0"));
    // No notice is kept by hand here, so the offline view later has to show what this good start
    // saved.
    startLauncher();
    QTRY_VERIFY_WITH_TIMEOUT(home() != nullptr, 15000);
    QTRY_COMPARE(plainText(button()->caption()), QStringLiteral("Zenthra 실행"));
    QTRY_COMPARE(noticeTitles(), QStringList{QStringLiteral("Maintenance")});
    QVERIFY(!notices()->offlineLine());

    setDown(true);
    const auto logins = [this]() {
        return _launcher->log.startingWith(QStringLiteral("POST /api/Login 503")).size();
    };
    QTest::mouseClick(refreshButton(), Qt::LeftButton);
    // The start succeeded, so no login had failed before the click and the count can be compared
    // with 1 directly.
    QTRY_COMPARE(logins(), 1);
    if (offlinePlay) {
        QTRY_VERIFY(notices()->offlineLine());
        QVERIFY(_launcher->versions()->offline);
    } else {
        // With offline play off nothing is expected to change, so there is nothing to wait for.
        // The queue is emptied and 200 ms pass so that a late switch to the offline view would be
        // caught.
        testing_support::deliverQueued();
        QTest::qWait(200);
        QVERIFY(!notices()->offlineLine());
        QVERIFY(!_launcher->versions()->offline);
    }
    QCOMPARE(noticeTitles(), QStringList{QStringLiteral("Maintenance")});
    QCOMPARE(plainText(button()->caption()), QStringLiteral("Zenthra 실행"));
    QVERIFY(_launcher->openDialogs().isEmpty());
    QVERIFY(_launcher->exit.codes.isEmpty());
}

// A service that takes the connection and does not answer: with offline play allowed and
// Zenthra installed, the offline view after OFFLINE_WAIT_SECONDS instead of the request's full
// time-out, and the answer, when it comes, brings the normal state back. Without Zenthra there
// is nothing to play: the loading screen waits for the answer, as without offline play.
void TestOffline::silentServiceIsWaitedForBriefly_data() {
    QTest::addColumn<bool>("installed");
    QTest::newRow("Zenthra installed") << true;
    QTest::newRow("nothing installed") << false;
}

void TestOffline::silentServiceIsWaitedForBriefly() {
    QFETCH(bool, installed);
    _launcher->serve(testing_support::ServiceFixture::defaultCatalogue(), {},
                     offlineSetting + QStringLiteral("OFFLINE_WAIT_SECONDS=1\n"));
    if (installed)
        installZenthra(QStringLiteral("1.0.0"));
    setHold(true);
    startLauncher();
    // Waits until a request is known to be held, so the checks below concern a service that took
    // the connection, not a launcher that has yet to ask.
    QTRY_VERIFY_WITH_TIMEOUT(
        !_launcher->log.startingWith(QStringLiteral("POST /api/Notification held")).isEmpty(), 15000);
    if (installed) {
        QTRY_VERIFY_WITH_TIMEOUT(home() != nullptr, 10000);
        QTRY_COMPARE(plainText(button()->caption()), QStringLiteral("Zenthra 실행"));
        QTRY_VERIFY(notices()->offlineLine());
        QVERIFY(_launcher->versions()->offline);
    } else {
        // Well past the wait: still loading, nothing said yet.
        QTest::qWait(2500);
        QVERIFY(home() == nullptr);
    }
    QVERIFY(_launcher->openDialogs().isEmpty());

    // No refresh is clicked: letting the held request go must be enough to bring the normal state.
    // The installed 1.0.0 then becomes an update, and the empty registry an install.
    setHold(false);
    QTRY_VERIFY_WITH_TIMEOUT(home() != nullptr, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(plainText(button()->caption()),
                              installed ? QStringLiteral("Zenthra 업데이트") : QStringLiteral("Zenthra 설치"),
                              15000);
    QTRY_VERIFY(!_launcher->versions()->offline);
    QTRY_VERIFY(!notices()->offlineLine());
    QTRY_COMPARE(noticeTitles(), QStringList{QStringLiteral("Maintenance")});
    QVERIFY(_launcher->openDialogs().isEmpty());
    QVERIFY(_launcher->exit.codes.isEmpty());
}

void TestOffline::successfulStartKeepsItsNotices() {
    _launcher->serve();
    startLauncher();
    QTRY_VERIFY_WITH_TIMEOUT(home() != nullptr, 15000);
    QFile file(_launcher->directories.cacheDirectory() + u'/' + savedNoticesFileName);
    // The save may end after the home page appears, so its file is waited for. It is opened as
    // soon as it exists, which relies on it appearing complete.
    QTRY_VERIFY(file.exists());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString why;
    const auto kept = decodeSavedNotices(file.readAll(), 3, &why);
    QVERIFY2(kept, qPrintable(why));
    QCOMPARE(kept->size(), 1);
    QCOMPARE(QString::fromStdString(kept->first().title()), QStringLiteral("Maintenance"));
    QVERIFY(!notices()->offlineLine());
    // Written whole: nothing of the write is left beside it.
    QCOMPARE(QDir(_launcher->directories.cacheDirectory())
                 .entryList({savedNoticesFileName + QStringLiteral(".*")}, QDir::Files | QDir::Hidden),
             QStringList());
}

void TestOffline::recordedButGoneOffersTheSetup() {
    _launcher->serve();
    installZenthra(QStringLiteral("1.2.0"), false);
    startLauncher();
    QTRY_VERIFY_WITH_TIMEOUT(home() != nullptr, 15000);
    QTRY_COMPARE(plainText(button()->caption()), QStringLiteral("Zenthra 설치"));
    QVERIFY(_launcher->log.lines().contains(
        QStringLiteral("zenthra not installed : Zenthra.exe not found in ") + _zenthraFolder));
    // The login reported no Zenthra, so the service offered its setup.
    const QStringList requests = _launcher->log.startingWith(QStringLiteral("req : "));
    // An empty list would let the loop below pass without checking anything.
    QVERIFY(!requests.isEmpty());
    for (const QString& request : requests)
        QVERIFY2(!request.contains(QStringLiteral("playServiceVersion")), qPrintable(request));
    // The registry still records 1.2.0; the missing executable must keep that version out of the
    // launcher's state, while the download address of the setup is filled in.
    QVERIFY(!_launcher->versions()->zenthraAppInfo.installedVersion);
    QVERIFY(!_launcher->versions()->zenthraAppInfo.downloadURL.isEmpty());
}

// The version block shows what the registry says after a reload, drawn by itself: the reload
// an install ends with (registry and login again) repaints nothing else over it.
void TestOffline::versionBlockRedrawsWhenVersionsChange() {
    _launcher->serve();
    startLauncher();
    QTRY_VERIFY_WITH_TIMEOUT(home() != nullptr, 15000);
    auto* version = home()->findChild<VersionWidget*>();
    QVERIFY(version);
    // value(1) is the second drawn line and gives an empty string while fewer lines exist, so the
    // check simply retries. The trailing space is part of the drawn text.
    QTRY_COMPARE(version->drawnLines().value(1), QStringLiteral("Zenthra not installed "));
    // Repaints left over from the start must be done first; one of them could draw the new version
    // and hide that the block does not redraw by itself.
    QTRY_VERIFY(_launcher->screensSettled());
    installZenthra(QStringLiteral("1.2.0"));
    core::Scope::lookup<AppInfoBloc>(home())->add(LoadAppInfoEvent{});
    QTRY_COMPARE(plainText(button()->caption()), QStringLiteral("Zenthra 실행"));
    QTRY_COMPARE(version->drawnLines().value(1), QStringLiteral("Zenthra 1.2.0 "));
}

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after it
// for the program to link.
QTEST_MAIN(TestOffline)
#include "test_offline.moc"
