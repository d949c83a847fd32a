#include "app/launcher_main.h"
#include "app/my_app.h"
#include "core/base/env.h"
#include "core/network/network_controller.h"
#include "core/ui/navigator.h"
#include "core/ui/scope.h"
#include "features/app_info/bloc/app_info_bloc.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/dialog/view/common_dialog.h"
#include "features/home/view/home_page.h"
#include "features/home/widget/button_widget.h"
#include "features/install/bloc/install_bloc.h"
#include "features/install/domain/setup_verification.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/launcher_app/view/launcher_app_page.h"
#include "platform/connectivity.h"
#include "platform/held_setup.h"
#include "platform/platform_services.h"
#include "support/fake_connectivity.h"
#include "support/fake_platform.h"
#include "support/held_download.h"
#include "support/launcher_fixture.h"
#include "support/service_fixture.h"
#include "support/test_support.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QCryptographicHash>
#include <QtTest>

#include <functional>

using features::app_info::AppInfoRepository;
using features::app_info::LoadAppInfoEvent;
using features::app_info::UpdateAppInfoEvent;
using features::dialog::CommonDialog;
using features::home::ButtonWidget;
using features::home::HomePage;
using features::install::buttonText;
using features::install::InstallBloc;
using features::install::InstallExecuteFileInstallEvent;
using features::install::InstallExecuteFileInstallState;
using features::install::InstallState;
using features::install::ratio;

namespace {

using testing_support::FakeCommandInterpreter;

const QStringList kSilent{QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                          QStringLiteral("/NORESTART")};

// Answers `start` from a script (then `result`); a successful start of the setup program can
// play what the real one does, recording Zenthra in the registry.
class SetupInterpreter : public FakeCommandInterpreter {
public:
    QCoro::Task<int> start(QString workingDirectory, QString name, QStringList arguments,
                           Wait wait) override {
        calls.append(Call{QStringLiteral("start"), workingDirectory, name, arguments, wait});
        const int code = startResults.isEmpty() ? result : startResults.takeFirst();
        if (code == 0 && onStarted)
            onStarted();
        co_return code;
    }
    int count(const QString& command) const {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                              [&](const Call& call) { return call.command == command; }));
    }

    // The setup step's start: `ends` first, then `startResults` (0 a program that ended
    // well, anything else one that did not start), then `result`.
    QCoro::Task<ProgramEnd> startAndWait(QString workingDirectory, QString name, QStringList arguments,
                                         quintptr) override {
        calls.append(Call{QStringLiteral("start"), workingDirectory, name, arguments, Wait::forExit});
        if (runsFor.count() > 0)
            co_await QCoro::sleepFor(runsFor);
        ProgramEnd end;
        if (!ends.isEmpty()) {
            end = ends.takeFirst();
        } else {
            const int code = startResults.isEmpty() ? result : startResults.takeFirst();
            if (code != 0)
                end =
                    ProgramEnd{ProgramEnd::Kind::notStarted, code, QStringLiteral("held by another process")};
        }
        if (end.kind == ProgramEnd::Kind::exited && end.code == 0 && onStarted)
            onStarted();
        co_return end;
    }

    QList<int> startResults;
    QList<ProgramEnd> ends;
    std::function<void()> onStarted;
    // How long the setup program runs before it ends.
    std::chrono::milliseconds runsFor{0};
};

using ProgramEnd = platform::CommandInterpreter::ProgramEnd;

using testing_support::HeldDownload;

QString describe(const InstallState& state) {
    static const char* const names[] = {"InstallInitState",       "InstallUpdateRequiredState",
                                        "InstallNotInstallState", "InstallReadyToRunState",
                                        "InstallingState",        "InstallExecuteFileInstallState"};
    return QString::fromLatin1(names[state.index()]) + u' ' + buttonText(state) + u' ' +
           QString::number(ratio(state));
}

// Another program (a virus scanner) has the fresh setup program open in a way that excludes the
// hold, for its first `busyFor` opens: what Windows says then, and Linux never does.
class ScanningHolder : public platform::SetupHolder {
public:
    int busyFor = 0;
    int opens = 0;
    std::unique_ptr<platform::HeldSetup> hold(const QString& path, QString* error, bool* busy) override {
        if (opens++ < busyFor) {
            *busy = true;
            *error = QStringLiteral(
                "The process cannot access the file because it is being used by another process.");
            return nullptr;
        }
        return platform::SetupHolder::hold(path, error, busy);
    }
};

QByteArray catalogueWithZenthraAt(const QString& setupPath) {
    return QStringLiteral(R"({ "zenthra": { "version": "1.2.0", "setupFile": "%1" } })")
        .arg(setupPath)
        .toUtf8();
}

} // namespace

// The install state machine behind the home screen's main button, driven through the real
// launcher (start-up against the in-process service) with fakes only at the platform seam.
class TestInstall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void firstDecisionFollowsAppState_data();
    void firstDecisionFollowsAppState();
    void equalFractionsAreNotRepublished();
    void installsThroughSetupAttempts_data();
    void installsThroughSetupAttempts();
    void downloadEndStartsSetupWhateverItsValue();
    void clicksDuringDownloadAndSetupAreIgnored();
    void runStartsZenthraFromItsFolderAndEnds();
    void failedDownloadOffersTheButtonAgain_data();
    void failedDownloadOffersTheButtonAgain();
    void setupWithoutFileNameTellsTheUser();
    void setupIsCheckedWhereItIsHeld_data();
    void setupIsCheckedWhereItIsHeld();
    void setupIsWatchedToItsEnd();
    void setupEndingBadlyTellsTheUser_data();
    void setupEndingBadlyTellsTheUser();
    void theProgramStartedIsTheOneDownloaded();
    void runThatFailsTellsTheUser_data();
    void runThatFailsTellsTheUser();
    void taskbarFollowsTheInstall_data();
    void taskbarFollowsTheInstall();
    void aScannerHoldingTheSetupIsWaitedFor_data();
    void aScannerHoldingTheSetupIsWaitedFor();

private:
    void startLauncher();
    void click();
    // OK on the dialog a failure raised closes it, the launcher stays, and the main button
    // starts the download again.
    void okStartsAgain();
    QStringList published() const;
    QStringList attemptLines() const;
    network::NetworkRepository* downloads() const { return _launcher->downloads(); }
    AppInfoRepository* versions() const { return _launcher->versions(); }
    QList<CommonDialog*> openDialogs() const { return _launcher->openDialogs(); }
    void recordZenthra(const QString& version, const QString& path) {
        _launcher->registry->recordZenthra(version, path);
    }

    std::unique_ptr<testing_support::Installed<platform::CommandInterpreter, SetupInterpreter>> _commands;
    std::unique_ptr<testing_support::LauncherFixture> _launcher;
    QPointer<HomePage> _home;
    QPointer<InstallBloc> _bloc;
    QList<InstallState> _states;
    // For each published state: was the setup step running when it was published?
    QList<bool> _installingAt;
};

void TestInstall::initTestCase() {
    app::initLauncherResources();
}

void TestInstall::init() {
    _commands =
        std::make_unique<testing_support::Installed<platform::CommandInterpreter, SetupInterpreter>>();
    _launcher = std::make_unique<testing_support::LauncherFixture>();
    _states.clear();
    _installingAt.clear();
}

void TestInstall::cleanup() {
    _launcher.reset();
    _commands.reset();
}

void TestInstall::startLauncher() {
    _launcher->compose();
    // The home screen creates its InstallBloc while it is built; listening from there on sees
    // every state it publishes, the first decision included.
    _launcher->whenHomeIsBuilt([this](HomePage* home) {
        _home = home;
        _bloc = core::Scope::lookup<InstallBloc>(home);
        _states << _bloc->state();
        _installingAt << downloads()->isInstalling;
        _bloc->listen(_launcher->app.get(), [this](const InstallState& state) {
            _states << state;
            _installingAt << downloads()->isInstalling;
        });
    });
    _launcher->show();
    QTRY_VERIFY_WITH_TIMEOUT(_bloc && _states.size() >= 2, 15000);
}

void TestInstall::click() {
    ButtonWidget* button = _home->view()->buttonView()->buttonWidget();
    QVERIFY(button);
    QTest::mouseClick(button->button(), Qt::LeftButton);
}

void TestInstall::okStartsAgain() {
    QTest::mouseClick(openDialogs().first()->buttonWidgets().first(), Qt::LeftButton);
    QTRY_VERIFY(openDialogs().isEmpty());
    QVERIFY(_launcher->exit.codes.isEmpty());
    const qsizetype count = _states.size();
    click();
    QTRY_VERIFY(_states.size() > count);
    QCOMPARE(describe(_states[count]), QStringLiteral("InstallingState 설치중 0"));
}

QStringList TestInstall::published() const {
    QStringList out;
    for (const InstallState& state : _states)
        out << describe(state);
    return out;
}

QStringList TestInstall::attemptLines() const {
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    return _launcher->log.lines().filter(number);
}

void TestInstall::firstDecisionFollowsAppState_data() {
    QTest::addColumn<QString>("installedVersion"); // empty: Zenthra not in the registry
    QTest::addColumn<QString>("decided");
    QTest::newRow("not installed") << ""
                                   << "InstallNotInstallState 설치 0";
    QTest::newRow("installed, offered again") << "1.0.0"
                                              << "InstallUpdateRequiredState 업데이트 0";
    QTest::newRow("installed, current") << "1.2.0"
                                        << "InstallReadyToRunState 실행 0";
}

void TestInstall::firstDecisionFollowsAppState() {
    QFETCH(QString, installedVersion);
    QFETCH(QString, decided);
    _launcher->serve();
    if (!installedVersion.isEmpty())
        recordZenthra(installedVersion, _launcher->directories.root.filePath(QStringLiteral("Zenthra")));
    startLauncher();
    QTRY_COMPARE(published(), (QStringList{QStringLiteral("InstallInitState 준비중 0"), decided}));

    // An update pass that decides the same state changes nothing on the button.
    const qsizetype decisions =
        _launcher->log.startingWith(QStringLiteral("InstallComfirmationCompleteEvent ")).size();
    _launcher->app->state().launcherAppBloc()->appInfoBloc()->add(LoadAppInfoEvent{});
    QTRY_COMPARE(_launcher->log.startingWith(QStringLiteral("InstallComfirmationCompleteEvent ")).size(),
                 decisions + 1);
    // The decision publishes through the state stream's queue: delivered, nothing new.
    testing_support::deliverQueued();
    QCOMPARE(published(), (QStringList{QStringLiteral("InstallInitState 준비중 0"), decided}));
}

void TestInstall::equalFractionsAreNotRepublished() {
    _launcher->serve();
    startLauncher();
    for (const double fraction : {0.25, 0.25, 0.5, 0.5, 0.5, 1.0})
        downloads()->updateDownloadRatio(fraction);
    QTRY_COMPARE(published().size(), 5);
    QCOMPARE(published().mid(2), (QStringList{QStringLiteral("InstallingState 설치중 0.25"),
                                              QStringLiteral("InstallingState 설치중 0.5"),
                                              QStringLiteral("InstallingState 설치중 1")}));
}

void TestInstall::installsThroughSetupAttempts_data() {
    QTest::addColumn<QList<int>>("results");
    QTest::newRow("first attempt starts") << QList<int>{0};
    QTest::newRow("third attempt starts") << QList<int>{32, 32, 0};
}

void TestInstall::installsThroughSetupAttempts() {
    QFETCH(QList<int>, results);
    _launcher->serve();
    startLauncher();
    const QString installFolder = _launcher->directories.root.filePath(QStringLiteral("Zenthra"));
    _commands->startResults = results;
    // The setup program records Zenthra once it has been started.
    _commands->onStarted = [this, installFolder]() { recordZenthra(QStringLiteral("1.2.0"), installFolder); };

    click();
    QTRY_COMPARE_WITH_TIMEOUT(_commands->count(QStringLiteral("del")), 1, 10000);
    const QString temp = _launcher->directories.temporaryDirectory();
    QList<FakeCommandInterpreter::Call> expected;
    for (int i = 0; i < results.size(); ++i)
        expected << FakeCommandInterpreter::Call{QStringLiteral("start"), temp,
                                                 QStringLiteral("ZenthraSetup.exe"), kSilent,
                                                 platform::CommandInterpreter::Wait::forExit};
    expected << FakeCommandInterpreter::Call{QStringLiteral("del"),
                                             temp,
                                             QStringLiteral("ZenthraSetup.exe"),
                                             {},
                                             platform::CommandInterpreter::Wait::forStart};
    QCOMPARE(_commands->calls, expected);
    QStringList numbers;
    for (int i = 1; i <= results.size(); ++i)
        numbers << QString::number(i);
    QCOMPARE(attemptLines(), numbers);
    // Each attempt that did not start says why.
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("installProcess : attempt ")).size(),
             results.size() - 1);
    QVERIFY(openDialogs().isEmpty());
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("downloadFinishedStateStream : ")),
             QStringList{QStringLiteral("downloadFinishedStateStream : true")});
    // What was handed to the setup command is the whole program the service offered.
    QFile setup(QDir(temp).filePath(QStringLiteral("ZenthraSetup.exe")));
    QVERIFY(setup.open(QIODevice::ReadOnly));
    QCOMPARE(setup.readAll(), QByteArray("#!/bin/sh\nexit 0\n"));

    // Reloaded versions decide the button: Zenthra is now runnable.
    QTRY_COMPARE(published().last(), QStringLiteral("InstallReadyToRunState 실행 0"));
    QVERIFY(!downloads()->isInstalling && !downloads()->isDownloading);
    const QStringList states = published();
    QCOMPARE(states.mid(0, 3), (QStringList{QStringLiteral("InstallInitState 준비중 0"),
                                            QStringLiteral("InstallNotInstallState 설치 0"),
                                            QStringLiteral("InstallingState 설치중 0")}));
    QVERIFY2(states.contains(QStringLiteral("InstallingState 설치중 1")), qPrintable(states.join(u'\n')));
    // Simulated ticks count up by one thousandth and only while the setup step runs.
    int tick = 0;
    for (qsizetype i = 0; i < _states.size(); ++i) {
        if (!std::holds_alternative<InstallExecuteFileInstallState>(_states[i]))
            continue;
        ++tick;
        QCOMPARE(ratio(_states[i]), tick / 1000.0);
        QVERIFY(_installingAt[i]);
    }
    // Two failed attempts keep the step going for a second: the bar moved meanwhile.
    if (results.size() > 1)
        QVERIFY2(tick >= 1, qPrintable(states.join(u'\n')));

    // A tick that arrives after the step has ended is dropped.
    const qsizetype count = _states.size();
    _bloc->add(InstallExecuteFileInstallEvent{0.5});
    testing_support::deliverQueued();
    QCOMPARE(_states.size(), count);
}

void TestInstall::downloadEndStartsSetupWhateverItsValue() {
    _launcher->serve();
    startLauncher();
    testing_support::writeFile(_launcher->directories.temporaryDirectory(), QStringLiteral("ZenthraSetup.exe"),
                               "#!/bin/sh\nexit 0\n");
    downloads()->downloadFinishedStateStream.add(false);
    QTRY_COMPARE(_commands->count(QStringLiteral("del")), 1);
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("downloadFinishedStateStream : ")),
             QStringList{QStringLiteral("downloadFinishedStateStream : false")});
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("InstallRequiredInstallEvent")).size(), 1);
    QCOMPARE(_commands->count(QStringLiteral("start")), 1);
}

void TestInstall::clicksDuringDownloadAndSetupAreIgnored() {
    _launcher->serve();
    startLauncher();
    HeldDownload held(QByteArray(1000, 'z'));
    versions()->zenthraAppInfo.downloadURL = held.url();
    versions()->zenthraAppInfo.downloadSha256.clear();
    _commands->startResults = {32, 0};

    click();
    QTRY_COMPARE(published().last(), QStringLiteral("InstallingState 설치중 0.5"));
    click();
    click();
    // No second download may start: a wait for what does not happen, as long as a transfer's
    // thread takes to reach a loopback server.
    QTest::qWait(50);
    QCOMPARE(held.requests, 1);
    QCOMPARE(published().last(), QStringLiteral("InstallingState 설치중 0.5"));
    QVERIFY(_launcher->log.startingWith(QStringLiteral("다운로드 중")).isEmpty());

    // An update pass meanwhile shows the decided word; the download goes on regardless.
    _launcher->app->state().launcherAppBloc()->appInfoBloc()->add(UpdateAppInfoEvent{});
    QTRY_COMPARE(published().last(), QStringLiteral("InstallNotInstallState 설치 0"));
    QVERIFY(downloads()->isDownloading);

    held.finish();
    QTRY_COMPARE(_launcher->log.startingWith(QStringLiteral("InstallRequiredInstallEvent")).size(), 1);
    QVERIFY(published().contains(QStringLiteral("InstallingState 설치중 1")));
    // During the setup step's first wait and between its attempts.
    click();
    QTRY_COMPARE(attemptLines().size(), 1);
    click();
    QTRY_COMPARE(_commands->count(QStringLiteral("del")), 1);
    click();
    QCOMPARE(_commands->count(QStringLiteral("start")), 2);
    QCOMPARE(held.requests, 1);
    QVERIFY(_launcher->log.startingWith(QStringLiteral("InstallZenthraRunEvent")).isEmpty());
    QVERIFY(_launcher->log.startingWith(QStringLiteral("다운로드 중")).isEmpty());
}

void TestInstall::runStartsZenthraFromItsFolderAndEnds() {
    _launcher->serve();
    const QString folder = _launcher->directories.root.filePath(QStringLiteral("Zenthra Games"));
    recordZenthra(QStringLiteral("1.2.0"), folder);
    startLauncher();
    QCOMPARE(published().last(), QStringLiteral("InstallReadyToRunState 실행 0"));
    click();
    QTRY_COMPARE(_launcher->exit.codes, QList<int>{0});
    QCOMPARE(_commands->calls,
             (QList<FakeCommandInterpreter::Call>{{QStringLiteral("start"),
                                                   folder,
                                                   QStringLiteral("Zenthra.exe"),
                                                   {},
                                                   platform::CommandInterpreter::Wait::forStart}}));
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("InstallZenthraRunEvent")).size(), 1);
}

void TestInstall::failedDownloadOffersTheButtonAgain_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("service answers 404") << "missing";
    QTest::newRow("transfer cut short") << "cut";
    QTest::newRow("checksum differs") << "tampered";
}

void TestInstall::failedDownloadOffersTheButtonAgain() {
    QFETCH(QString, fault);
    QTemporaryDir files;
    const QString setupPath =
        testing_support::writeFile(files.path(), QStringLiteral("ZenthraSetup.exe"), "#!/bin/sh\nexit 0\n");
    _launcher->serve(catalogueWithZenthraAt(setupPath));
    startLauncher();
    QCOMPARE(published().last(), QStringLiteral("InstallNotInstallState 설치 0"));

    HeldDownload held(QByteArray(1000, 'z'));
    if (fault == QStringLiteral("missing")) {
        QVERIFY(QFile::remove(setupPath));
    } else if (fault == QStringLiteral("tampered")) {
        // Same length, other bytes: only the checksum from the login answer tells.
        testing_support::writeFile(files.path(), QStringLiteral("ZenthraSetup.exe"), "#!/bin/sh\nexit 1\n");
    } else {
        versions()->zenthraAppInfo.downloadURL = held.url();
        versions()->zenthraAppInfo.downloadSha256.clear();
    }

    click();
    if (fault == QStringLiteral("cut")) {
        QTRY_COMPARE(published().last(), QStringLiteral("InstallingState 설치중 0.5"));
        held.cut();
    }
    QTRY_COMPARE(openDialogs().size(), 1);
    CommonDialog* dialog = openDialogs().first();
    QCOMPARE(dialog->titleKey, QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_TITLE"));
    QCOMPARE(dialog->descriptionKey, QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_DESC"));
    QCOMPARE(published().last(), QStringLiteral("InstallNotInstallState 설치 0"));
    QVERIFY(!downloads()->isDownloading && !downloads()->isInstalling);
    QVERIFY(!QFile::exists(
        QDir(_launcher->directories.temporaryDirectory()).filePath(QStringLiteral("ZenthraSetup.exe"))));
    QVERIFY(_commands->calls.isEmpty());

    QCOMPARE(dialog->buttonWidgets().size(), 1);
    okStartsAgain();
}

void TestInstall::setupWithoutFileNameTellsTheUser() {
    _launcher->serve();
    startLauncher();
    QString env = testing_support::demoEnv(_launcher->service->endPoint());
    env.remove(QRegularExpression(QStringLiteral("ZENTHRA_SETUP_FILE_NAME=[^\n]*\n")));
    testing_support::loadEnv(env);

    downloads()->updateDownloadFinishedState();
    QTRY_COMPARE_WITH_TIMEOUT(openDialogs().size(), 1, 5000);
    // The download went well: the dialog speaks of the installation, not of the network.
    QCOMPARE(openDialogs().first()->titleKey, QStringLiteral("STR_INSTALL_ERROR_POPUP_TITLE"));
    QCOMPARE(openDialogs().first()->descriptionKey, QStringLiteral("STR_INSTALL_ERROR_POPUP_DESC"));
    QVERIFY(!downloads()->isInstalling);
    QVERIFY(_commands->calls.isEmpty());
    // No simulated progress runs on: a wait for what does not happen, one tick (200 ms) and a
    // little more.
    QTest::qWait(250);
    for (const InstallState& state : _states)
        QVERIFY(!std::holds_alternative<InstallExecuteFileInstallState>(state));
    QCOMPARE(published().last(), QStringLiteral("InstallNotInstallState 설치 0"));
}

// The setup step opens the file once and checks what it opened against the offered checksum
// before anything starts: a file changed after its download is refused and deleted, one that
// cannot be opened as a plain file is an install error and is left alone.
void TestInstall::setupIsCheckedWhereItIsHeld_data() {
    QTest::addColumn<QString>("setup"); // what stands under the setup's name
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("logged");
    QTest::newRow("as offered") << "offered" << true << QString() << "setup program held, SHA-256 as offered";
    QTest::newRow("changed after its download")
        << "changed" << false << "STR_VERIFY_ERROR_POPUP_TITLE"
        << "setup program refused : %1 : its SHA-256 is %2, not the offered %3: it changed after its download";
    QTest::newRow("missing") << "missing" << false << "STR_INSTALL_ERROR_POPUP_TITLE"
                             << "setup program cannot be opened : %1 : The system cannot find the file specified.";
    QTest::newRow("a folder") << "folder" << false << "STR_INSTALL_ERROR_POPUP_TITLE"
                              << "setup program cannot be opened : %1 : not a plain file";
    QTest::newRow("a link to the offered file")
        << "link" << false << "STR_INSTALL_ERROR_POPUP_TITLE" << "setup program cannot be opened : %1 : ";
}

void TestInstall::setupIsCheckedWhereItIsHeld() {
    QFETCH(QString, setup);
    QFETCH(bool, started);
    QFETCH(QString, dialog);
    QFETCH(QString, logged);
    _launcher->serve();
    startLauncher();
    const QByteArray offered = "#!/bin/sh\nexit 0\n";
    const QByteArray changed = "#!/bin/sh\nexit 7\n";
    const auto hex = [](const QByteArray& bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    };
    const QString temp = _launcher->directories.temporaryDirectory();
    const QString path = QDir(temp).filePath(QStringLiteral("ZenthraSetup.exe"));
    QTemporaryDir elsewhere;
    if (setup == QStringLiteral("offered"))
        testing_support::writeFile(temp, QStringLiteral("ZenthraSetup.exe"), offered);
    else if (setup == QStringLiteral("changed"))
        testing_support::writeFile(temp, QStringLiteral("ZenthraSetup.exe"), changed);
    else if (setup == QStringLiteral("folder"))
        QVERIFY(QDir(temp).mkdir(QStringLiteral("ZenthraSetup.exe")));
    else if (setup == QStringLiteral("link"))
        QVERIFY(QFile::link(testing_support::writeFile(elsewhere.path(), QStringLiteral("real.exe"), offered), path));
    versions()->zenthraAppInfo.downloadSha256 = hex(offered).toUpper(); // as a service may write it

    downloads()->updateDownloadFinishedState();
    if (started) {
        QTRY_COMPARE_WITH_TIMEOUT(_commands->count(QStringLiteral("del")), 1, 5000);
        QCOMPARE(_commands->count(QStringLiteral("start")), 1);
        QVERIFY(openDialogs().isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(openDialogs().size(), 1, 5000);
        QCOMPARE(openDialogs().first()->titleKey, dialog);
        QVERIFY(_commands->calls.isEmpty());
        QVERIFY(!downloads()->isInstalling);
    }
    const QString line = logged.arg(path, hex(changed), hex(offered));
    QVERIFY2(!_launcher->log.startingWith(line).isEmpty(), qPrintable(_launcher->log.lines().join(u'\n')));
    // A refused file is gone; a file that could not be opened is not the launcher's to remove.
    if (setup == QStringLiteral("changed"))
        QVERIFY(!QFileInfo::exists(path));
    if (setup == QStringLiteral("folder") || setup == QStringLiteral("link"))
        QVERIFY(QFileInfo(path).isDir() || QFileInfo(path).isSymLink());
}

// A real setup program, run by the platform's own interpreter, that waits for the test's word:
// the step waits for it, the bar keeps moving meanwhile, a click cannot start a second one,
// and once it has ended the file is deleted and the button shows "실행" without a refresh.
void TestInstall::setupIsWatchedToItsEnd() {
    QTemporaryDir files;
    const QString runs = files.filePath(QStringLiteral("runs"));
    const QString go = files.filePath(QStringLiteral("go"));
    const QString setupPath = testing_support::writeFile(
        files.path(), QStringLiteral("ZenthraSetup.exe"),
        QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\nwhile [ ! -f '%2' ]; do sleep 0.05; done\nexit 0\n")
            .arg(runs, go)
            .toUtf8());
    _launcher->serve(catalogueWithZenthraAt(setupPath));
    _commands.reset(); // the system's own interpreter
    startLauncher();
    QCOMPARE(published().last(), QStringLiteral("InstallNotInstallState 설치 0"));

    click();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(runs), 10000);
    const auto ticks = [this]() {
        return std::count_if(_states.begin(), _states.end(), [](const InstallState& state) {
            return std::holds_alternative<InstallExecuteFileInstallState>(state);
        });
    };
    const qsizetype ticksAtStart = ticks();
    QTRY_VERIFY_WITH_TIMEOUT(ticks() >= ticksAtStart + 3, 10000);
    click();
    click();
    // The clicks are queued ahead of the next tick: once it is in, they were handled, and the
    // step goes on.
    const qsizetype ticksAtClicks = ticks();
    QTRY_VERIFY_WITH_TIMEOUT(ticks() > ticksAtClicks, 5000);
    QVERIFY(downloads()->isInstalling);
    QVERIFY(QFile::exists(
        QDir(_launcher->directories.temporaryDirectory()).filePath(QStringLiteral("ZenthraSetup.exe"))));
    QVERIFY(std::holds_alternative<InstallExecuteFileInstallState>(_states.last()));

    // What the setup program records before it ends.
    recordZenthra(QStringLiteral("1.2.0"), files.filePath(QStringLiteral("Zenthra")));
    QVERIFY(testing_support::writeFile(files.path(), QStringLiteral("go"), "go").size() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(published().last(), QStringLiteral("InstallReadyToRunState 실행 0"), 10000);
    QVERIFY(!downloads()->isInstalling);
    QVERIFY(!QFile::exists(
        QDir(_launcher->directories.temporaryDirectory()).filePath(QStringLiteral("ZenthraSetup.exe"))));
    QFile record(runs);
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(record.readAll(), QByteArray("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART\n"));
    QCOMPARE(attemptLines(), QStringList{QStringLiteral("1")});
    QVERIFY(openDialogs().isEmpty());
    // Every tick was drawn while the program ran, and none reached the end.
    for (qsizetype i = 0; i < _states.size(); ++i) {
        if (std::holds_alternative<InstallExecuteFileInstallState>(_states[i])) {
            QVERIFY(_installingAt[i]);
            QVERIFY(ratio(_states[i]) < 1.0);
        }
    }
}

void TestInstall::setupEndingBadlyTellsTheUser_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("logged");
    QTest::newRow("setup program exits with 3")
        << "exit 3"
        << "installProcess : the setup program ended with exit code 3";
    QTest::newRow("elevation declined")
        << "declined"
        << "installProcess : the setup program was declined : The operation was canceled by the user.";
    // A corrupt program is told at once, not tried for minutes.
    QTest::newRow("not a valid program")
        << "bad format"
        << "installProcess : the setup program is not a valid Windows program : "
           "%1 is not a valid Win32 application.";
}

// A setup program that ran and failed, or that the user would not let run, is not run again:
// the user is told, the file is deleted and the button offers the installation again.
void TestInstall::setupEndingBadlyTellsTheUser() {
    QFETCH(QString, ending);
    QFETCH(QString, logged);
    QTemporaryDir files;
    const QString setupPath =
        testing_support::writeFile(files.path(), QStringLiteral("ZenthraSetup.exe"), "#!/bin/sh\nexit 3\n");
    _launcher->serve(catalogueWithZenthraAt(setupPath));
    if (ending == QStringLiteral("exit 3"))
        _commands.reset(); // a real program, through the system's own interpreter
    else if (ending == QStringLiteral("bad format"))
        _commands->ends = {ProgramEnd{ProgramEnd::Kind::notStarted, 193,
                                      QStringLiteral("%1 is not a valid Win32 application.")}};
    else
        _commands->ends = {ProgramEnd{ProgramEnd::Kind::declined, 1223,
                                      QStringLiteral("The operation was canceled by the user.")}};
    startLauncher();

    click();
    QTRY_COMPARE_WITH_TIMEOUT(openDialogs().size(), 1, 10000);
    QCOMPARE(openDialogs().first()->titleKey, QStringLiteral("STR_INSTALL_ERROR_POPUP_TITLE"));
    QCOMPARE(openDialogs().first()->descriptionKey, QStringLiteral("STR_INSTALL_ERROR_POPUP_DESC"));
    QCOMPARE(attemptLines(), QStringList{QStringLiteral("1")});
    QVERIFY2(_launcher->log.lines().contains(logged), qPrintable(_launcher->log.lines().join(u'\n')));
    QCOMPARE(published().last(), QStringLiteral("InstallNotInstallState 설치 0"));
    QVERIFY(!downloads()->isInstalling);
    if (ending == QStringLiteral("declined")) {
        // Declined, the checked file is kept: the next click starts it again, without a second
        // download.
        QCOMPARE(_commands->count(QStringLiteral("start")), 1);
        QCOMPARE(_commands->count(QStringLiteral("del")), 0);
        QTest::mouseClick(openDialogs().first()->buttonWidgets().first(), Qt::LeftButton);
        QTRY_VERIFY(openDialogs().isEmpty());
        _commands->ends = {ProgramEnd{ProgramEnd::Kind::exited, 0, QString()}};
        const int downloadsBefore = _launcher->log.startingWith(QStringLiteral("downloadZenthra url ")).size();
        click();
        QTRY_COMPARE_WITH_TIMEOUT(_commands->count(QStringLiteral("start")), 2, 10000);
        QTRY_COMPARE(_commands->count(QStringLiteral("del")), 1);
        QCOMPARE(_launcher->log.startingWith(QStringLiteral("downloadZenthra url ")).size(), downloadsBefore);
        QVERIFY(_launcher->log.lines().contains(
            QStringLiteral("installProcess : the kept setup program is started again")));
        return;
    }
    if (_commands) {
        QCOMPARE(_commands->count(QStringLiteral("start")), 1);
        QCOMPARE(_commands->count(QStringLiteral("del")), 1);
    } else {
        QVERIFY(!QFile::exists(
            QDir(_launcher->directories.temporaryDirectory()).filePath(QStringLiteral("ZenthraSetup.exe"))));
    }
    // No second attempt follows: a wait for what does not happen, just over the 500 ms between
    // attempts.
    QTest::qWait(600);
    QCOMPARE(attemptLines().size(), 1);

    okStartsAgain();
}

// The setup program a download finished is started from the file the download held: nothing
// opens it again by name, so a scanner holding the name changes nothing. One kept from an
// earlier step (declined at the prompt) is opened again: a scanner that holds it for a moment is
// waited for; one that holds it past every attempt (about ten seconds) is told, and the file
// kept: the next click starts it without downloading it again.
void TestInstall::aScannerHoldingTheSetupIsWaitedFor_data() {
    QTest::addColumn<int>("busyFor");
    QTest::addColumn<bool>("kept");
    QTest::newRow("a fresh download, the name held throughout") << 1000 << false;
    QTest::newRow("kept, let go after a moment") << 3 << true;
    QTest::newRow("kept, held past every attempt") << 1000 << true;
}

void TestInstall::aScannerHoldingTheSetupIsWaitedFor() {
    QFETCH(int, busyFor);
    QFETCH(bool, kept);
    ScanningHolder scanner;
    const platform::ScopedService<platform::SetupHolder> installed(scanner);
    _launcher->serve();
    startLauncher();
    const auto downloadsAsked = [this]() {
        return _launcher->log.startingWith(QStringLiteral("downloadZenthra url ")).size();
    };
    const QString lock =
        QDir(_launcher->directories.temporaryDirectory()).filePath(QStringLiteral("ZenthraSetup.exe.lock"));
    if (kept) {
        _commands->ends = {ProgramEnd{ProgramEnd::Kind::declined, 1223,
                                      QStringLiteral("The operation was canceled by the user.")}};
        click();
        QTRY_COMPARE_WITH_TIMEOUT(openDialogs().size(), 1, 10000);
        QTest::mouseClick(openDialogs().first()->buttonWidgets().first(), Qt::LeftButton);
        QTRY_VERIFY(openDialogs().isEmpty());
        _commands->ends.clear();
        _commands->calls.clear();
    }
    scanner.busyFor = busyFor;
    click();
    if (!kept || busyFor < features::install::busyAttempts) {
        QTRY_COMPARE_WITH_TIMEOUT(_commands->count(QStringLiteral("start")), 1, 15000);
        QCOMPARE(scanner.opens, kept ? busyFor + 1 : 0);
        QVERIFY(openDialogs().isEmpty());
        QCOMPARE(_launcher->log
                     .startingWith(QStringLiteral("setup program in use by another program, trying again : "))
                     .size(),
                 kept ? 1 : 0);
        QCOMPARE(downloadsAsked(), 1);
        // The download's lock goes with the step, not with the launcher.
        QTRY_VERIFY(!QFileInfo::exists(lock));
        QVERIFY(!downloads()->isInstalling);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(openDialogs().size(), 1, 20000);
    QCOMPARE(openDialogs().first()->titleKey, QStringLiteral("STR_INSTALL_ERROR_POPUP_TITLE"));
    QCOMPARE(scanner.opens, features::install::busyAttempts);
    QCOMPARE(_commands->count(QStringLiteral("start")), 0);
    const QString path =
        QDir(_launcher->directories.temporaryDirectory()).filePath(QStringLiteral("ZenthraSetup.exe"));
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(downloadsAsked(), 1);

    scanner.busyFor = 0;
    QTest::mouseClick(openDialogs().first()->buttonWidgets().first(), Qt::LeftButton);
    QTRY_VERIFY(openDialogs().isEmpty());
    click();
    QTRY_COMPARE_WITH_TIMEOUT(_commands->count(QStringLiteral("start")), 1, 10000);
    QCOMPARE(downloadsAsked(), 1);
    QVERIFY(_launcher->log.lines().contains(
        QStringLiteral("installProcess : the kept setup program is started again")));
}

// The setup program started is the one downloaded, even when another file is put under its name
// between the download and the start: it is started from the file the download held, through
// the system's own interpreter.
void TestInstall::theProgramStartedIsTheOneDownloaded() {
    QTemporaryDir files;
    const QString marker = QDir(files.path()).filePath(QStringLiteral("ran"));
    const QString setupPath =
        testing_support::writeFile(files.path(), QStringLiteral("ZenthraSetup.exe"),
                                   "#!/bin/sh\necho downloaded > '" + QFile::encodeName(marker) + "'\n");
    const QString impostor =
        testing_support::writeFile(files.path(), QStringLiteral("impostor"),
                                   "#!/bin/sh\necho impostor > '" + QFile::encodeName(marker) + "'\n");
    _launcher->serve(catalogueWithZenthraAt(setupPath));
    _commands.reset(); // a real program, through the system's own interpreter
    startLauncher();
    click();
    // The step waits half a second before it starts the program: the name changes hands then.
    QTRY_VERIFY_WITH_TIMEOUT(
        _launcher->log.lines().contains(QStringLiteral("downloadFinishedStateStream : true")), 10000);
    const QString downloaded =
        QDir(_launcher->directories.temporaryDirectory()).filePath(QStringLiteral("ZenthraSetup.exe"));
    QVERIFY(QFile::remove(downloaded));
    QVERIFY(QFile::rename(impostor, downloaded));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
    QFile ran(marker);
    QVERIFY(ran.open(QIODevice::ReadOnly));
    QCOMPARE(ran.readAll(), QByteArray("downloaded\n"));
}

void TestInstall::runThatFailsTellsTheUser_data() {
    QTest::addColumn<bool>("withoutName");
    QTest::newRow("Zenthra does not start") << false;
    QTest::newRow("no executable name configured") << true;
}

// Starting Zenthra that fails keeps the launcher open and says so; the button stays on "실행".
void TestInstall::runThatFailsTellsTheUser() {
    QFETCH(bool, withoutName);
    _launcher->serve();
    recordZenthra(QStringLiteral("1.2.0"), _launcher->directories.root.filePath(QStringLiteral("Zenthra")));
    startLauncher();
    QCOMPARE(published().last(), QStringLiteral("InstallReadyToRunState 실행 0"));
    if (withoutName) {
        QString env = testing_support::demoEnv(_launcher->service->endPoint());
        env.remove(QRegularExpression(QStringLiteral("ZENTHRA_EXE_FILE_NAME=[^\n]*\n")));
        testing_support::loadEnv(env);
    } else {
        _commands->result = 2;
    }
    click();
    QTRY_COMPARE(openDialogs().size(), 1);
    QCOMPARE(openDialogs().first()->titleKey, QStringLiteral("STR_RUN_ERROR_POPUP_TITLE"));
    QCOMPARE(openDialogs().first()->descriptionKey, QStringLiteral("STR_RUN_ERROR_POPUP_DESC"));
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("run failed : ")).size(), 1);
    // The run has ended in the failure; only something it queued could still end the launcher.
    testing_support::deliverQueued();
    QVERIFY(_launcher->exit.codes.isEmpty());
    QTest::mouseClick(openDialogs().first()->buttonWidgets().first(), Qt::LeftButton);
    QTRY_VERIFY(openDialogs().isEmpty());
    QVERIFY(_launcher->exit.codes.isEmpty());
    QCOMPARE(published().last(), QStringLiteral("InstallReadyToRunState 실행 0"));
}

void TestInstall::taskbarFollowsTheInstall_data() {
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("setupFails");
    QTest::newRow("in front") << false << false;
    QTest::newRow("minimised: the button flashes") << true << false;
    QTest::newRow("setup fails: the error colour") << false << true;
}

// The taskbar button shows the download's ratio, the setup as under way, then nothing; it
// flashes when the install ends behind a minimised window, and turns to the error colour when
// the user is told of a failure, until the user closes what told it. All on the launcher's own
// window.
void TestInstall::taskbarFollowsTheInstall() {
    QFETCH(bool, minimised);
    QFETCH(bool, setupFails);
    testing_support::InstalledTaskbar taskbar;
    _launcher->serve();
    startLauncher();
    const QString installFolder = _launcher->directories.root.filePath(QStringLiteral("Zenthra"));
    if (setupFails)
        _commands->ends = {ProgramEnd{ProgramEnd::Kind::exited, 3, QString()}};
    else
        _commands->onStarted = [this, installFolder]() {
            recordZenthra(QStringLiteral("1.2.0"), installFolder);
        };
    _commands->runsFor = std::chrono::milliseconds(700); // long enough to be seen under way
    if (minimised)
        _launcher->app->setWindowState(Qt::WindowMinimized);
    click();
    using Progress = platform::Taskbar::Progress;
    if (setupFails) {
        QTRY_COMPARE_WITH_TIMEOUT(openDialogs().size(), 1, 10000);
        QTRY_VERIFY(!taskbar.calls.isEmpty() && taskbar.calls.last().progress == Progress::error);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(published().last(), QStringLiteral("InstallReadyToRunState 실행 0"), 10000);
        QTRY_VERIFY(!taskbar.calls.isEmpty() &&
                    taskbar.calls.last().what == (minimised ? "flash" : "progress"));
    }
    QStringList seen;
    double lastRatio = -1;
    for (const auto& call : taskbar.calls) {
        if (call.progress == Progress::normal) {
            QVERIFY(call.ratio >= lastRatio && call.ratio <= 1.0);
            lastRatio = call.ratio;
        }
        const QString kind = call.what == QStringLiteral("flash")       ? QStringLiteral("flash")
                             : call.progress == Progress::normal        ? QStringLiteral("normal")
                             : call.progress == Progress::indeterminate ? QStringLiteral("indeterminate")
                             : call.progress == Progress::error         ? QStringLiteral("error")
                                                                        : QStringLiteral("none");
        if (seen.isEmpty() || seen.last() != kind)
            seen << kind;
    }
    QCOMPARE(seen.first(), QStringLiteral("normal"));
    QVERIFY2(seen.contains(QStringLiteral("indeterminate")), qPrintable(seen.join(u' ')));
    if (setupFails) {
        QCOMPARE(seen.last(), QStringLiteral("error"));
        QTest::mouseClick(openDialogs().first()->buttonWidgets().first(), Qt::LeftButton);
        QTRY_VERIFY(openDialogs().isEmpty());
        QTRY_COMPARE(taskbar.calls.last().progress, Progress::none);
    } else if (minimised)
        QCOMPARE(seen.mid(seen.size() - 2), (QStringList{QStringLiteral("none"), QStringLiteral("flash")}));
    else
        QCOMPARE(seen.last(), QStringLiteral("none"));
    for (const quintptr window : taskbar.windows)
        QCOMPARE(window, _launcher->app->winId());
}

QTEST_MAIN(TestInstall)
#include "test_install.moc"
