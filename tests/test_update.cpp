#include "app/launcher_main.h"
#include "app/my_app.h"
#include "core/base/env.h"
#include "core/network/network_controller.h"
#include "core/network/network_repository/network_repository.h"
#include "core/ui/navigator.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/dialog/view/common_dialog.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/launcher_app/view/launcher_app_page.h"
#include "features/update/view/update_page.h"
#include "golbal_variable.h"
#include "platform/connectivity.h"
#include "platform/file_lock.h"
#include "support/fake_connectivity.h"
#include "support/fake_platform.h"
#include "support/held_download.h"
#include "support/launcher_fixture.h"
#include "support/run_task.h"
#include "support/service_fixture.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using features::app_info::AppInfoRepository;
using features::dialog::CommonDialog;
using features::launcher_app::LauncherAppUpdatePopupEvent;
using features::update::UpdateBloc;
using features::update::UpdatePage;
using features::update::UpdateState;
using features::update::UpdateView;

namespace {

using testing_support::FakeCommandInterpreter;

using testing_support::HeldDownload;

const QByteArray kCatalogue = R"({
  "launcher": { "version": "1.0.1", "setupFile": "files/ZenthraLauncherSetup.exe" },
  "zenthra": { "version": "1.2.0", "setupFile": "files/ZenthraSetup.exe" }
})";

} // namespace

// The self-update dialog opened in the real frame, downloading from the in-process service.
class TestUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void downloadsThenHandsOverOnce();
    void pressDuringDownloadDoesNothing();
    void aDownloadThatTellsNothingLeavesNoFlagBehind();
    void unknownInstallFolderStartsNothing();
    void handOverThatCannotStartIsRetried();
    void setupGoneBeforeTheHandOverIsDownloadedAgain();
    void aMovedSetupIsHandedOverAsTheDownloadHeldIt();
    void leftoverSetupIsRemovedUnlessHeld_data();
    void leftoverSetupIsRemovedUnlessHeld();
    void aDeclinedUpdateKeepsItsSetup_data();
    void aDeclinedUpdateKeepsItsSetup();
    void waitsForZenthrasDownload();
    void failedDownloadOffersTheButtonAgain();
    void percentage_data();
    void percentage();

private:
    void startLauncher(bool launcherInstalled);
    void openUpdate();
    // Opens the update dialog with the launcher's download from `held`, held at half its length.
    void openUpdateHalfway(HeldDownload& held);
    void downloadThenMoveTheSetup(HeldDownload& held);
    QString percent() const { return _page->view()->percent()->text(); }
    QString caption() const { return _page->view()->caption()->text(); }
    void press() { QTest::mouseClick(_page->view()->button(), Qt::LeftButton); }
    QList<CommonDialog*> dialogsTitled(const QString& titleKey) const {
        return _launcher->openDialogs(titleKey);
    }
    AppInfoRepository* versions() const { return _launcher->versions(); }

    std::unique_ptr<testing_support::InstalledCommandInterpreter> _commands;
    std::unique_ptr<testing_support::LauncherFixture> _launcher;
    QString _launcherFolder;
    QPointer<UpdatePage> _page;
    QStringList _openedWith;
    QStringList _shown;
};

void TestUpdate::initTestCase() {
    app::initLauncherResources();
}

void TestUpdate::init() {
    _commands = std::make_unique<testing_support::InstalledCommandInterpreter>();
    _launcher = std::make_unique<testing_support::LauncherFixture>();
    _launcher->serve(kCatalogue);
    _openedWith.clear();
    _shown.clear();
}

void TestUpdate::cleanup() {
    _launcher.reset();
    _commands.reset();
}

void TestUpdate::startLauncher(bool launcherInstalled) {
    testing_support::FakeRegistry& registry = *_launcher->registry;
    registry.recordZenthra(QStringLiteral("1.2.0"),
                           _launcher->directories.root.filePath(QStringLiteral("Zenthra")));
    _launcherFolder = _launcher->directories.root.filePath(QStringLiteral("Zenthra Launcher"));
    if (launcherInstalled)
        registry.recordLauncher(QStringLiteral("1.0.0"), _launcherFolder);
    app::MyApp& app = _launcher->compose();
    core::Navigator* frame = _launcher->frame();
    // What the dialog shows the moment it opens, and every state it shows afterwards.
    connect(frame, &core::Navigator::routesChanged, &app, [this, frame]() {
        auto* page = frame->top() ? qobject_cast<UpdatePage*>(frame->top()->page()) : nullptr;
        if (!page || _page)
            return;
        _page = page;
        _openedWith = {percent(), caption()};
        _page->bloc()->listen(_launcher->app.get(), [this](const UpdateState& state) {
            _shown << UpdateView::formatPercent(state.downloadRatio) + u' ' + state.descText;
        });
    });
    _launcher->show();
    // Start-up ends with the update guide, since the service offers a newer launcher.
    QTRY_VERIFY_WITH_TIMEOUT(!dialogsTitled(QStringLiteral("STR_DOWNLOAD_GUIDE_POPUP_TITLE")).isEmpty(),
                             15000);
}

void TestUpdate::openUpdate() {
    _launcher->app->state().launcherAppBloc()->add(
        LauncherAppUpdatePopupEvent{app::GlobalVariable::navigatorState.currentContext()});
    QTRY_VERIFY(_page);
    QCOMPARE(_page->size(), QSize(600, 192));
}

void TestUpdate::openUpdateHalfway(HeldDownload& held) {
    versions()->launcherAppInfo.downloadURL = held.url();
    versions()->launcherAppInfo.downloadSha256.clear();
    openUpdate();
    QTRY_COMPARE(percent(), QStringLiteral("50%"));
}

void TestUpdate::downloadsThenHandsOverOnce() {
    startLauncher(true);
    openUpdate();
    QCOMPARE(_openedWith, (QStringList{QStringLiteral("0%"), QString()}));
    QTRY_COMPARE(caption(), QStringLiteral("시작하기"));
    QCOMPARE(percent(), QStringLiteral("100%"));
    QCOMPARE(_shown.first(), QStringLiteral("0% 다운로드 중..."));
    QCOMPARE(_shown.last(), QStringLiteral("100% 시작하기"));
    const QString temp = _launcher->directories.temporaryDirectory();
    QVERIFY(QFile::exists(QDir(temp).filePath(QStringLiteral("ZenthraLauncherSetup.exe"))));

    // Two quick presses: one hand-over.
    press();
    press();
    QTRY_COMPARE(_launcher->exit.codes, QList<int>{0});
    // The second press is queued behind the first: delivered, no second hand-over.
    testing_support::deliverQueued();
    QCOMPARE(_launcher->exit.codes, QList<int>{0});
    // The script is handed the setup program's folder, the install folder, the file's name and
    // this launcher's session, and the held file itself.
    QCOMPARE(_commands->calls, (QList<FakeCommandInterpreter::Call>{
                                   {QStringLiteral("script"),
                                    _launcherFolder,
                                    QStringLiteral("run_background.vbs"),
                                    {temp, _launcherFolder, QStringLiteral("ZenthraLauncherSetup.exe"),
                                     QStringLiteral("0")},
                                    platform::CommandInterpreter::Wait::forStart}}));
    QCOMPARE(_commands->held.size(), 1);
    QVERIFY(_commands->held.first() != 0);
}

// A download the controller refuses tells neither an end nor a failure (here its downloads were
// stopped): the page's flag still goes with the task that set it, so the button is not left
// ignoring every press.
void TestUpdate::aDownloadThatTellsNothingLeavesNoFlagBehind() {
    startLauncher(true);
    HeldDownload held(QByteArray(2000, 'l'));
    versions()->launcherAppInfo.downloadURL = held.url();
    _launcher->app->state().networkController()->abort();
    openUpdate();
    QTRY_VERIFY(_launcher->log.lines().contains(
        QStringLiteral("downloadLauncher refused: the launcher's downloads were stopped")));
    QTRY_VERIFY(!_launcher->downloads()->isLauncherDownloading);
    QTRY_COMPARE(caption(), QStringLiteral("시작하기"));
    QCOMPARE(held.requests, 0);
}

void TestUpdate::pressDuringDownloadDoesNothing() {
    startLauncher(true);
    HeldDownload held(QByteArray(2000, 'l'));
    openUpdateHalfway(held);
    QCOMPARE(caption(), QStringLiteral("다운로드 중..."));
    press();
    // Nothing may start: a wait for what does not happen, as long as a transfer's thread takes
    // to reach a loopback server.
    QTest::qWait(50);
    QVERIFY(_commands->calls.isEmpty());
    QVERIFY(_launcher->exit.codes.isEmpty());
    QCOMPARE(held.requests, 1);
    // Nothing but the hand-over leads out of the dialog: neither Escape nor a click beside it.
    core::Navigator* frame = _launcher->frame();
    core::Route* dialog = frame->top();
    QTest::keyClick(dialog->page(), Qt::Key_Escape);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(frame->top(), dialog);
    QVERIFY(qobject_cast<UpdatePage*>(dialog->page()));

    held.finish();
    QTRY_COMPARE(caption(), QStringLiteral("시작하기"));
    QCOMPARE(percent(), QStringLiteral("100%"));
    press();
    QTRY_COMPARE(_launcher->exit.codes, QList<int>{0});
    QCOMPARE(_commands->calls.size(), 1);
    QCOMPARE(_commands->calls.first().name, QStringLiteral("run_background.vbs"));
}

void TestUpdate::unknownInstallFolderStartsNothing() {
    startLauncher(false);
    openUpdate();
    QTRY_COMPARE(caption(), QStringLiteral("시작하기"));
    press();
    QTRY_COMPARE(dialogsTitled(QStringLiteral("STR_UPDATE_ERROR_POPUP_TITLE")).size(), 1);
    CommonDialog* dialog = dialogsTitled(QStringLiteral("STR_UPDATE_ERROR_POPUP_TITLE")).first();
    QCOMPARE(dialog->descriptionKey, QStringLiteral("STR_UPDATE_ERROR_POPUP_DESC"));
    QVERIFY(_commands->calls.isEmpty());
    QVERIFY(_launcher->exit.codes.isEmpty());
    // Nothing in the launcher can find the folder: the OK is the way out, not a dead end.
    QTest::mouseClick(dialog->buttonWidgets().first(), Qt::LeftButton);
    QTRY_COMPARE(_launcher->exit.codes, QList<int>{0});
    QVERIFY(_commands->calls.isEmpty());
}

// A hand-over that cannot start clears its flag and says so; the dialog's OK tries again.
void TestUpdate::handOverThatCannotStartIsRetried() {
    startLauncher(true);
    openUpdate();
    QTRY_COMPARE(caption(), QStringLiteral("시작하기"));
    _commands->result = 2; // the script is missing
    press();
    QTRY_COMPARE(dialogsTitled(QStringLiteral("STR_UPDATE_START_ERROR_POPUP_TITLE")).size(), 1);
    CommonDialog* dialog = dialogsTitled(QStringLiteral("STR_UPDATE_START_ERROR_POPUP_TITLE")).first();
    QCOMPARE(dialog->descriptionKey, QStringLiteral("STR_UPDATE_START_ERROR_POPUP_DESC"));
    QVERIFY(!_launcher->downloads()->isLauncherInstalling);
    QVERIFY(_launcher->exit.codes.isEmpty());
    QCOMPARE(_commands->calls.size(), 1);
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("launcher hand-over failed : ")),
             QStringList{QStringLiteral("launcher hand-over failed : the update script refused its arguments "
                                        "(exit code 2)")});

    _commands->result = 0;
    QTest::mouseClick(dialog->buttonWidgets().first(), Qt::LeftButton);
    QTRY_COMPARE(_launcher->exit.codes, QList<int>{0});
    QCOMPARE(_commands->calls.size(), 2);
    QCOMPARE(_commands->calls.last().name, QStringLiteral("run_background.vbs"));
    QVERIFY(dialogsTitled(QStringLiteral("STR_UPDATE_START_ERROR_POPUP_TITLE")).isEmpty());
}

// The update page downloads the launcher's setup program, then another program moves it away
// from its name (a scanner).
void TestUpdate::downloadThenMoveTheSetup(HeldDownload& held) {
    openUpdateHalfway(held);
    held.finish();
    QTRY_COMPARE(caption(), QStringLiteral("시작하기"));
    const QString setup = QDir(_launcher->directories.temporaryDirectory())
                              .filePath(QStringLiteral("ZenthraLauncherSetup.exe"));
    QVERIFY(QFile::rename(setup, setup + QStringLiteral(".moved")));
}

// The setup program the download finished is handed over as the download held it: a name
// taken away after the download (a scanner moving it) changes nothing; the host gets the held
// file. One that cannot be held any more (no download to hand on: here the hold let go, as after
// a launcher's restart) is told, and the button downloads it again.
void TestUpdate::setupGoneBeforeTheHandOverIsDownloadedAgain() {
    startLauncher(true);
    HeldDownload held(QByteArray(2000, 'l'));
    downloadThenMoveTheSetup(held);
    if (QTest::currentTestFailed())
        return;
    _launcher->app->state().networkController()->releaseDownloadedFile(
        QStringLiteral("LAUNCHER_SETUP_FILE_NAME"));
    press();
    QTRY_COMPARE(dialogsTitled(QStringLiteral("STR_UPDATE_START_ERROR_POPUP_TITLE")).size(), 1);
    QCOMPARE(caption(), UpdateBloc::failedText);
    QVERIFY(_commands->calls.isEmpty());
    QVERIFY(_launcher->exit.codes.isEmpty());
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("launcher hand-over failed : the setup program cannot be "
                                                         "opened : ")).size(),
             1);
    CommonDialog* dialog = dialogsTitled(QStringLiteral("STR_UPDATE_START_ERROR_POPUP_TITLE")).first();
    QTest::mouseClick(dialog->buttonWidgets().first(), Qt::LeftButton);
    QTRY_VERIFY(dialogsTitled(QStringLiteral("STR_UPDATE_START_ERROR_POPUP_TITLE")).isEmpty());
    // The dialog's OK only closed it; the button downloads again.
    QVERIFY(_commands->calls.isEmpty());
    press();
    QTRY_COMPARE(held.requests, 2);
}

void TestUpdate::aMovedSetupIsHandedOverAsTheDownloadHeldIt() {
    startLauncher(true);
    HeldDownload held(QByteArray(2000, 'l'));
    downloadThenMoveTheSetup(held);
    if (QTest::currentTestFailed())
        return;
    press();
    QTRY_COMPARE(_launcher->exit.codes, QList<int>{0});
    QCOMPARE(_commands->calls.last().name, QStringLiteral("run_background.vbs"));
    QVERIFY(!_commands->held.isEmpty() && _commands->held.last() != 0);
    QVERIFY(dialogsTitled(QStringLiteral("STR_UPDATE_START_ERROR_POPUP_TITLE")).isEmpty());
}

// The setup program a finished update left (its script could not delete what it held) goes
// at the next start, unless a launcher holds its download lock.
void TestUpdate::leftoverSetupIsRemovedUnlessHeld_data() {
    QTest::addColumn<bool>("held");
    QTest::newRow("left behind") << false;
    QTest::newRow("held by a launcher") << true;
}

void TestUpdate::leftoverSetupIsRemovedUnlessHeld() {
    QFETCH(bool, held);
    startLauncher(true);
    const QString temp = _launcher->directories.temporaryDirectory();
    const QString setup = testing_support::writeFile(temp, QStringLiteral("ZenthraLauncherSetup.exe"), "MZ");
    QString error;
    bool busy = false;
    std::unique_ptr<platform::FileLock> lock;
    if (held)
        QVERIFY(lock = platform::tryLockFile(setup + QStringLiteral(".lock"), &error, &busy));
    QVERIFY(testing_support::runTask(UpdateBloc::removeLeftoverSetup(), nullptr, 5000));
    QCOMPARE(QFile::exists(setup), held);
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("leftover launcher setup removed : ")).size(), held ? 0 : 1);
}

// The player declined the setup program's elevation prompt: the update script leaves it with its
// mark, the next start keeps it, and the next update starts from it without a download when it
// still is what the service offers; otherwise it goes and the setup is downloaded.
void TestUpdate::aDeclinedUpdateKeepsItsSetup_data() {
    QTest::addColumn<bool>("stillOffered");
    QTest::newRow("still offered") << true;
    QTest::newRow("another one offered now") << false;
}

void TestUpdate::aDeclinedUpdateKeepsItsSetup() {
    QFETCH(bool, stillOffered);
    startLauncher(true);
    const QString temp = _launcher->directories.temporaryDirectory();
    const QByteArray bytes = "MZ kept launcher setup";
    const QString setup = testing_support::writeFile(temp, QStringLiteral("ZenthraLauncherSetup.exe"), bytes);
    testing_support::writeFile(temp, QStringLiteral("ZenthraLauncherSetup.exe") + UpdateBloc::declinedMark,
                               "");
    QVERIFY(testing_support::runTask(UpdateBloc::removeLeftoverSetup(), nullptr, 5000));
    QVERIFY(QFile::exists(setup));

    const QString downloads = QStringLiteral("downloadLauncher url ");
    const qsizetype before = _launcher->log.startingWith(downloads).size();
    if (stillOffered)
        versions()->launcherAppInfo.downloadSha256 =
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    openUpdate();
    QTRY_COMPARE(caption(), QStringLiteral("시작하기"));
    QCOMPARE(percent(), QStringLiteral("100%"));
    QCOMPARE(_launcher->log.startingWith(downloads).size(), before + (stillOffered ? 0 : 1));
    QFile file(setup);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll() == bytes, stillOffered);
    QVERIFY(!QFile::exists(setup + UpdateBloc::declinedMark));
}

// Needed while Zenthra's download runs, the launcher's own download waits for it and then
// starts by itself; the dialog says it is waiting meanwhile.
void TestUpdate::waitsForZenthrasDownload() {
    startLauncher(true);
    network::NetworkRepository* downloads = _launcher->downloads();
    downloads->isDownloading = true;
    openUpdate();
    QTRY_COMPARE(caption(), UpdateBloc::waitingText);
    QCOMPARE(percent(), QStringLiteral("0%"));
    press();
    // Still waiting after two of the wait's 250 ms looks: a wait for what does not happen.
    QTest::qWait(600);
    QCOMPARE(caption(), UpdateBloc::waitingText);
    QVERIFY(_commands->calls.isEmpty());
    QVERIFY(!QFile::exists(QDir(_launcher->directories.temporaryDirectory())
                               .filePath(QStringLiteral("ZenthraLauncherSetup.exe"))));

    downloads->isDownloading = false;
    QTRY_COMPARE(caption(), QStringLiteral("시작하기"));
    QCOMPARE(percent(), QStringLiteral("100%"));
    QVERIFY(_shown.contains(QStringLiteral("0% 다운로드 중...")));
    press();
    QTRY_COMPARE(_launcher->exit.codes, QList<int>{0});
}

void TestUpdate::failedDownloadOffersTheButtonAgain() {
    startLauncher(true);
    HeldDownload held(QByteArray(2000, 'l'));
    openUpdateHalfway(held);
    held.cut();
    QTRY_COMPARE(dialogsTitled(QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_TITLE")).size(), 1);
    // The dialog itself says that the download failed and that its button tries again.
    QCOMPARE(caption(), UpdateBloc::failedText);
    QVERIFY(!_shown.contains(QStringLiteral("0% 시작하기")));
    CommonDialog* dialog = dialogsTitled(QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_TITLE")).first();
    QTest::mouseClick(dialog->buttonWidgets().first(), Qt::LeftButton);
    QTRY_VERIFY(dialogsTitled(QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_TITLE")).isEmpty());
    QVERIFY(_page);
    QVERIFY(!QFile::exists(QDir(_launcher->directories.temporaryDirectory())
                               .filePath(QStringLiteral("ZenthraLauncherSetup.exe"))));

    // The button downloads again instead of handing over a file that is not there.
    press();
    QTRY_COMPARE(held.requests, 2);
    QTRY_COMPARE(caption(), QStringLiteral("다운로드 중..."));
    QVERIFY(_commands->calls.isEmpty());
    QVERIFY(_launcher->exit.codes.isEmpty());
}

void TestUpdate::percentage_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0.0 << "0%";
    QTest::newRow("half") << 0.5 << "50%";
    QTest::newRow("all") << 1.0 << "100%";
    QTest::newRow("rounds down") << 0.004 << "0%";
    QTest::newRow("rounds up") << 0.995 << "100%";
    QTest::newRow("no grouping") << 12.5 << "1250%";
}

void TestUpdate::percentage() {
    QFETCH(double, ratio);
    QFETCH(QString, text);
    QCOMPARE(UpdateView::formatPercent(ratio), text);
}

QTEST_MAIN(TestUpdate)
#include "test_update.moc"
