// The launcher's decisions as tables: each is a plain function of what is known, so these
// tests link the domain layer alone and start no application. The screens' tests keep one
// run through the whole launcher per behaviour.
#include "core/network/answer_decisions.h"
#include "core/network/download/transfer_decisions.h"
#include "features/app_info/domain/app_info_decisions.h"
#include "features/install/domain/install_decisions.h"
#include "features/loading/domain/loading_steps.h"
#include "features/maintenance/domain/notice_date.h"
#include "features/maintenance/domain/saved_notices.h"
#include "features/update/domain/update_decisions.h"

#include <QNetworkReply>
#include <QSet>
#include <QtTest>

#include <curl/curl.h>

#include <limits>
#include <optional>
#include <time.h>

using features::app_info::decideZenthraAppState;
using features::app_info::EZenthraAppState;
using features::app_info::isLauncherUpdateOffered;
using features::app_info::isOfflinePlayOn;
using features::app_info::isRunnable;
using features::app_info::LauncherAppInfo;
using features::app_info::mayPlayOffline;
using features::app_info::offlineWaitSeconds;
using features::app_info::ZenthraAppInfo;
using features::install::buttonText;
using features::install::InstallClick;
using features::install::installClickFor;
using features::install::InstallExecuteFileInstallState;
using features::install::InstallingState;
using features::install::InstallInitState;
using features::install::InstallNotInstallState;
using features::install::InstallReadyToRunState;
using features::install::InstallState;
using features::install::installStateFor;
using features::install::InstallUpdateRequiredState;
using features::install::judgeSetupAttempt;
using features::install::ratio;
using features::install::SetupAttemptVerdict;
using features::install::simulatedSetupRatio;
using features::loading::LoadingStepName;
using features::loading::LoadingWork;
using features::loading::loadingWorkAfter;
using features::loading::loadingWorkChecksConnection;
using features::loading::startUpRouteAfter;
using features::loading::stepFinishedBy;
using features::maintenance::decodeSavedNotices;
using features::maintenance::encodeSavedNotices;
using features::maintenance::formatNoticeDate;
using features::maintenance::maxSavedNoticesBytes;
using features::update::launcherDownloadCaption;
using features::update::launcherDownloadMustWait;
using features::update::launcherFailedCaption;
using features::update::launcherWaitingCaption;
using features::update::UpdateButton;
using features::update::updateButtonFor;

using Text = std::optional<QString>;
// QTest::addColumn and QFETCH carry a column's value through Qt's meta-type system, so a type used
// as a column is declared to it. The declarations stand at global scope because the macro
// specialises a Qt template and cannot be used inside a namespace. A new column type needs its own
// line here if nothing else registers it.
Q_DECLARE_METATYPE(download::TransferEnd)
Q_DECLARE_METATYPE(download::TransferVerdict)
Q_DECLARE_METATYPE(network::ServiceAnswerEnd)
Q_DECLARE_METATYPE(network::ServiceAnswerVerdict)
using MaintenanceData = velmora::launcher::protocol::MaintenanceData;
using ProgramEnd = platform::CommandInterpreter::ProgramEnd;

// Text is the optional string of the registry and settings columns: no value means the entry is
// absent, which the tables keep apart from Text(""), an entry that exists but is empty.
Q_DECLARE_METATYPE(Text)
Q_DECLARE_METATYPE(features::app_info::EZenthraAppState)
Q_DECLARE_METATYPE(std::optional<features::app_info::EZenthraAppState>)
Q_DECLARE_METATYPE(features::install::InstallClick)
Q_DECLARE_METATYPE(features::install::InstallState)
Q_DECLARE_METATYPE(ProgramEnd)
Q_DECLARE_METATYPE(features::update::UpdateButton)
Q_DECLARE_METATYPE(features::loading::LoadingStepName)
Q_DECLARE_METATYPE(features::loading::LoadingWork)
Q_DECLARE_METATYPE(std::optional<features::loading::LoadingStepName>)

namespace {

// The typed empty optional. A row streams it into a Text column, where a bare std::nullopt would
// have another type than the column and would be rejected.
const Text absent;
// Stands for "the service offered a download". The rows set it against an empty QString(), which
// stands for "nothing offered"; no test here opens the address.
const QString url = QStringLiteral("http://127.0.0.1:8787/files/ZenthraSetup.exe");
const QString folder = QStringLiteral("C:\\Program Files\\Velmora\\Zenthra");

// Fills the three inputs of the Zenthra decisions and leaves appState at its default.
// zenthraAppState overwrites that field afterwards to show that the decision does not depend on
// it.
ZenthraAppInfo zenthra(const Text& path, const Text& version, const QString& downloadURL) {
    ZenthraAppInfo info;
    info.installedPath = path;
    info.installedVersion = version;
    info.downloadURL = downloadURL;
    return info;
}

// A state past the last one: the order says every value from readyToRun on runs.
const auto pastTheEnd = static_cast<EZenthraAppState>(3);

// Gives a click as a word, so that a failed QCOMPARE prints "run" against "download" instead of
// two bare values; QCOMPARE compares C strings by their content, not by address. The switch has no
// default, which lets a compiler warn when an enumerator is added without a word.
const char* name(InstallClick click) {
    switch (click) {
    case InstallClick::ignore:
        return "ignore";
    case InstallClick::run:
        return "run";
    case InstallClick::download:
        return "download";
    }
    // Reached by a value outside the enumerators, which a static_cast can produce.
    return "?";
}

// The same aid for the update dialog's button. The overload is chosen by the argument's enum type,
// so both decision tests can call name().
const char* name(UpdateButton button) {
    switch (button) {
    case UpdateButton::ignore:
        return "ignore";
    case UpdateButton::downloadAgain:
        return "downloadAgain";
    case UpdateButton::handOver:
        return "handOver";
    }
    return "?";
}

} // namespace

// Qt Test finds the private slots through the moc data and runs them in the order declared. A slot
// whose name ends in _data is not a test: it is called before the slot of the same name and builds
// its table, and the test then runs once per row. A pair is tied together by that name alone, so
// both must be renamed together. No slot leaves anything behind for another except initTestCase,
// whose time zone holds for the whole run.
class TestDecisions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this by its name before the first test; if it fails, the tests after it are
    // not run.
    void initTestCase();

    void zenthraAppState_data();
    void zenthraAppState();
    void launcherUpdate_data();
    void launcherUpdate();
    void offlinePlay_data();
    void offlinePlay();
    void offlineWait_data();
    void offlineWait();

    void installStateForAppState_data();
    void installStateForAppState();
    void installStatesCompareTheirOwnFields_data();
    void installStatesCompareTheirOwnFields();
    void mainButtonClick_data();
    void mainButtonClick();
    void simulatedSetupProgress_data();
    void simulatedSetupProgress();
    void setupAttempt_data();
    void setupAttempt();
    void updateScriptStart_data();
    void updateScriptStart();

    void updateCaption_data();
    void updateCaption();
    void launcherDownloadWaits_data();
    void launcherDownloadWaits();
    void updateButton_data();
    void updateButton();

    void loadingChain_data();
    void loadingChain();
    // Has no _data partner, so it runs once, without rows.
    void chainWalksEveryStepOnce();
    void startUpRoutes_data();
    void startUpRoutes();

    void noticeDate_data();
    void noticeDate();
    void savedNoticesRoundTrip();
    void largeNoticesAreKeptReadable();
    void unusableSavedNotices_data();
    void unusableSavedNotices();

    void transferEnd_data();
    void transferEnd();
    void transientTransport_data();
    void transientTransport();
    void serviceAnswer_data();
    void serviceAnswer();
};

// Moves the whole process to a zone nine hours ahead of UTC before any date is formatted. Without
// it, noticeDate would pass on a machine set to UTC even if the formatter used local time.
void TestDecisions::initTestCase() {
    // East of UTC: a time late in a UTC day is already the next day on this machine's clock,
    // which a notice's date must not follow.
    qputenv("TZ", "Asia/Seoul");
    // The C library may hold on to the zone it has already read; this makes it read TZ again after
    // the change.
    tzset();
    // Proves that the zone took effect: 86399 is 23:59:59 UTC on 1 January, and nine hours later
    // on the Seoul clock it is 08:59:59 on 2 January. The noticeDate table gives the same second
    // as 1970.01.01, so the two expectations together tell local time from UTC.
    QCOMPARE(QDateTime::fromSecsSinceEpoch(86399).toString(QStringLiteral("yyyy.MM.dd")),
             QStringLiteral("1970.01.02"));
}

// Two questions decide the state: is there a non-empty folder, and is there an address. Both give
// updateRequired, a folder alone readyToRun, an address alone notInstall, and neither gives no
// state at all. The other rows vary the version and the empty folder to show that they do not add
// a fifth case.
void TestDecisions::zenthraAppState_data() {
    QTest::addColumn<Text>("installedPath");
    QTest::addColumn<Text>("installedVersion");
    QTest::addColumn<QString>("downloadURL");
    // Optional, because "no usable version" is an answer of its own and must not be mistaken for
    // one of the three states.
    QTest::addColumn<std::optional<EZenthraAppState>>("decided"); // none: no usable version

    using S = EZenthraAppState;
    // Typed as the column is, so that it can be streamed into a row directly.
    const std::optional<S> noUsableVersion;
    // The four rows of installed × offered.
    QTest::newRow("installed, offered: update")
        << Text(folder) << Text("1.1.0") << url << std::optional(S::updateRequired);
    // The version differs from the row above, but the changed answer comes from the empty address:
    // compare the "unknown version" rows, which give the same two results without any version.
    QTest::newRow("installed, nothing offered: run")
        << Text(folder) << Text("1.2.0") << QString() << std::optional(S::readyToRun);
    QTest::newRow("not installed, offered: install")
        << absent << absent << url << std::optional(S::notInstall);
    // Nothing on the machine and nothing to fetch: there is no state a button could show, so the
    // result has no value.
    QTest::newRow("not installed, nothing offered: none") << absent << absent << QString() << noUsableVersion;
    // An empty folder is no installation.
    QTest::newRow("empty folder, offered: install")
        << Text("") << Text("1.1.0") << url << std::optional(S::notInstall);
    // Shows that the empty folder is treated like an absent one here too: if it counted as
    // installed, this row would give readyToRun.
    QTest::newRow("empty folder, nothing offered: none")
        << Text("") << Text("1.2.0") << QString() << noUsableVersion;
    // The version plays no part: unknown, empty or present, only the folder counts, and the
    // launcher compares nothing (the service decided whether to offer an address).
    QTest::newRow("unknown version, offered: update")
        << Text(folder) << absent << url << std::optional(S::updateRequired);
    QTest::newRow("unknown version, nothing offered: run")
        << Text(folder) << absent << QString() << std::optional(S::readyToRun);
    QTest::newRow("empty version, nothing offered: run")
        << Text(folder) << Text("") << QString() << std::optional(S::readyToRun);
    // A version left behind without its folder does not make an installation, so the answer is a
    // full install and not an update.
    QTest::newRow("version without folder, offered: install")
        << absent << Text("1.2.0") << url << std::optional(S::notInstall);
    QTest::newRow("version without folder, nothing offered: none")
        << absent << Text("1.2.0") << QString() << noUsableVersion;
}

// Checks one row three times, with a different earlier state each time, so a decision that kept or
// consulted the old state would fail in at least one pass.
void TestDecisions::zenthraAppState() {
    // QFETCH looks the column up by the variable's name and checks its type, so both must match
    // the addColumn call exactly; the same holds in every test below.
    QFETCH(Text, installedPath);
    QFETCH(Text, installedVersion);
    QFETCH(QString, downloadURL);
    QFETCH(std::optional<EZenthraAppState>, decided);
    // Whatever the state was before: the decision does not look at it.
    for (const EZenthraAppState before :
         {EZenthraAppState::updateRequired, EZenthraAppState::notInstall, EZenthraAppState::readyToRun}) {
        // Built afresh in each pass, so nothing carries over from the pass before.
        ZenthraAppInfo info = zenthra(installedPath, installedVersion, downloadURL);
        info.appState = before;
        const std::optional<EZenthraAppState> result = decideZenthraAppState(info);
        // Compared before the values, because QCOMPARE leaves the test on a mismatch: the
        // dereference of result below is reached only when both sides hold a value.
        QCOMPARE(result.has_value(), decided.has_value());
        if (decided)
            QCOMPARE(toString(*result), toString(*decided));
    }
}

// The launcher's own update follows the address alone. Each address case comes once with a known
// folder and version and once with neither, and the answer is the same: a launcher missing from
// the registry is still told about an update, and a known one is not when nothing is offered.
void TestDecisions::launcherUpdate_data() {
    QTest::addColumn<Text>("installedPath");
    QTest::addColumn<Text>("installedVersion");
    QTest::addColumn<QString>("downloadURL");
    QTest::addColumn<bool>("guide");
    QTest::newRow("offered") << Text("C:\\Launcher") << Text("1.0.0") << url << true;
    QTest::newRow("offered, launcher not in the registry") << absent << absent << url << true;
    QTest::newRow("nothing offered") << Text("C:\\Launcher") << Text("1.0.1") << QString() << false;
    QTest::newRow("nothing offered, nothing known") << absent << absent << QString() << false;
}

void TestDecisions::launcherUpdate() {
    QFETCH(Text, installedPath);
    QFETCH(Text, installedVersion);
    QFETCH(QString, downloadURL);
    QFETCH(bool, guide);
    LauncherAppInfo info;
    info.installedPath = installedPath;
    info.installedVersion = installedVersion;
    info.downloadURL = downloadURL;
    // One flag is the whole answer: unlike Zenthra, the launcher is running already, so "not
    // installed" is no case of its own.
    QCOMPARE(isLauncherUpdateOffered(info), guide);
}

// Holds two answers per row. "allowed" is what the setting says by itself; "offline" also needs an
// installation with both a folder and a version. The first six rows vary the setting over a
// complete installation, the last four keep it on and take parts of the installation away.
void TestDecisions::offlinePlay_data() {
    QTest::addColumn<Text>("setting");
    QTest::addColumn<Text>("installedPath");
    QTest::addColumn<Text>("installedVersion");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("offline");
    QTest::newRow("on, installed") << Text("true") << Text(folder) << Text("1.2.0") << true << true;
    // Blanks around the word and its case are ignored, so " TRUE " counts as "true".
    QTest::newRow("on in capitals, blanks around")
        << Text(" TRUE ") << Text(folder) << Text("1.2.0") << true << true;
    QTest::newRow("absent: online only") << absent << Text(folder) << Text("1.2.0") << false << false;
    QTest::newRow("false") << Text("false") << Text(folder) << Text("1.2.0") << false << false;
    // No other spelling of yes is accepted. A value that is not the word "true" leaves the player
    // online only, the same as no setting at all.
    QTest::newRow("1 is not true") << Text("1") << Text(folder) << Text("1.2.0") << false << false;
    QTest::newRow("empty") << Text("") << Text(folder) << Text("1.2.0") << false << false;
    QTest::newRow("on, not installed") << Text("true") << absent << absent << true << false;
    // Stricter than decideZenthraAppState, for which a folder without a version is runnable. Here
    // the same folder is not enough, so the two rules must not be merged into one.
    QTest::newRow("on, folder without version") << Text("true") << Text(folder) << absent << true << false;
    QTest::newRow("on, version without folder") << Text("true") << absent << Text("1.2.0") << true << false;
    QTest::newRow("on, empty folder") << Text("true") << Text("") << Text("1.2.0") << true << false;
}

void TestDecisions::offlinePlay() {
    QFETCH(Text, setting);
    QFETCH(Text, installedPath);
    QFETCH(Text, installedVersion);
    QFETCH(bool, allowed);
    QFETCH(bool, offline);
    // The setting is checked by itself first, so a failing row shows whether the reading of the
    // word or the check of the installation went wrong.
    QCOMPARE(isOfflinePlayOn(setting), allowed);
    // The first decision's result is fed into the second, as a chain of plain values. The address
    // is left empty in every row, so the table says nothing about an offered update.
    QCOMPARE(mayPlayOffline(isOfflinePlayOn(setting), zenthra(installedPath, installedVersion, QString())),
             offline);
}

// Follows one state through three functions: whether it runs, which install state it becomes and
// which word the button shows. The word column is given as a UTF-8 literal, which Qt Test turns
// into the QString that the column holds.
void TestDecisions::installStateForAppState_data() {
    QTest::addColumn<EZenthraAppState>("appState");
    QTest::addColumn<bool>("runnable");
    QTest::addColumn<InstallState>("state");
    QTest::addColumn<QString>("word");
    QTest::newRow("updateRequired") << EZenthraAppState::updateRequired << false
                                    << InstallState(InstallUpdateRequiredState{}) << "업데이트";
    QTest::newRow("notInstall") << EZenthraAppState::notInstall << false
                                << InstallState(InstallNotInstallState{}) << "설치";
    QTest::newRow("readyToRun") << EZenthraAppState::readyToRun << true
                                << InstallState(InstallReadyToRunState{}) << "실행";
    // The value 3 has no enumerator. It must be treated like readyToRun by isRunnable and by
    // installStateFor alike; if one compared for equality and the other by order, the button could
    // say one thing and do another.
    QTest::newRow("past the last state")
        << pastTheEnd << true << InstallState(InstallReadyToRunState{}) << "실행";
}

void TestDecisions::installStateForAppState() {
    QFETCH(EZenthraAppState, appState);
    QFETCH(bool, runnable);
    QFETCH(InstallState, state);
    QFETCH(QString, word);
    QCOMPARE(isRunnable(appState), runnable);
    const InstallState decided = installStateFor(appState);
    // Compares which alternative the variant holds. The words are compared separately, because
    // operator== on two states would report just true or false without showing which part differs.
    QCOMPARE(decided.index(), state.index());
    QCOMPARE(buttonText(decided), word);
    QCOMPARE(ratio(decided), 0.0); // a decided state empties the bar
}

// Pins down when two install states count as equal, which decides whether a change is worth
// publishing. The first six rows also fix the default word of each state, since the left side is
// default-built and the right side spells the word out.
void TestDecisions::installStatesCompareTheirOwnFields_data() {
    QTest::addColumn<InstallState>("first");
    QTest::addColumn<InstallState>("second");
    QTest::addColumn<bool>("equal");
    // The words of the six states, each against its own default.
    QTest::newRow("준비중") << InstallState(InstallInitState{})
                            << InstallState(InstallInitState{QStringLiteral("준비중")}) << true;
    QTest::newRow("업데이트") << InstallState(InstallUpdateRequiredState{})
                              << InstallState(InstallUpdateRequiredState{QStringLiteral("업데이트")}) << true;
    QTest::newRow("설치") << InstallState(InstallNotInstallState{})
                          << InstallState(InstallNotInstallState{QStringLiteral("설치")}) << true;
    QTest::newRow("실행") << InstallState(InstallReadyToRunState{})
                          << InstallState(InstallReadyToRunState{QStringLiteral("실행")}) << true;
    // The two progress states share the word 설치중, so the row names carry the phase as well to stay
    // distinct.
    QTest::newRow("설치중 (download)")
        << InstallState(InstallingState{}) << InstallState(InstallingState{QStringLiteral("설치중"), 0.0})
        << true;
    QTest::newRow("설치중 (setup)") << InstallState(InstallExecuteFileInstallState{})
                                    << InstallState(
                                           InstallExecuteFileInstallState{QStringLiteral("설치중"), 0.0})
                                    << true;
    // A decided state compares its word only: the same decision is not published twice.
    QTest::newRow("decided, other ratio")
        << InstallState(InstallReadyToRunState{})
        << InstallState(InstallReadyToRunState{QStringLiteral("실행"), 0.5}) << true;
    // Progress compares its ratio too: each new fraction is published, a repeated one is not.
    QTest::newRow("download, other fraction")
        << InstallState(InstallingState{QStringLiteral("설치중"), 0.25})
        << InstallState(InstallingState{QStringLiteral("설치중"), 0.5}) << false;
    // The counterpart of the row above: equal fractions make equal states, so a download that
    // reports the same fraction twice changes nothing.
    QTest::newRow("download, same fraction")
        << InstallState(InstallingState{QStringLiteral("설치중"), 0.5})
        << InstallState(InstallingState{QStringLiteral("설치중"), 0.5}) << true;
    // The two ratios are one tick apart at the start of the simulated progress, where a tick is
    // worth 0.001. Even a step that small must make the states differ, or the bar would stand
    // still.
    QTest::newRow("setup, other tick")
        << InstallState(InstallExecuteFileInstallState{QStringLiteral("설치중"), 0.001})
        << InstallState(InstallExecuteFileInstallState{QStringLiteral("설치중"), 0.002}) << false;
    // The same word in two states is still two states.
    QTest::newRow("download and setup alike")
        << InstallState(InstallingState{QStringLiteral("설치중"), 0.5})
        << InstallState(InstallExecuteFileInstallState{QStringLiteral("설치중"), 0.5}) << false;
    // Both are default-built decided states with ratio 0, yet they differ: moving from install to
    // update must reach the button.
    QTest::newRow("install and update")
        << InstallState(InstallNotInstallState{}) << InstallState(InstallUpdateRequiredState{}) << false;
}

void TestDecisions::installStatesCompareTheirOwnFields() {
    QFETCH(InstallState, first);
    QFETCH(InstallState, second);
    QFETCH(bool, equal);
    QCOMPARE(first == second, equal);
    // The comparison is repeated with the sides swapped, so an operator that looked at the ratio
    // of just one side would be caught.
    QCOMPARE(second == first, equal);
}

// Three states times four pairs of flags give twelve rows, and one more covers the value past the
// last state. In the idle rows the state decides: readyToRun runs, the two others download. In the
// nine busy rows the answer is ignore, so a second click cannot start a second download or setup.
void TestDecisions::mainButtonClick_data() {
    QTest::addColumn<EZenthraAppState>("appState");
    QTest::addColumn<bool>("isDownloading");
    QTest::addColumn<bool>("isInstalling");
    QTest::addColumn<InstallClick>("click");
    using S = EZenthraAppState;
    using C = InstallClick;
    // Every state with every pair of flags: a busy launcher swallows the click, whatever the state.
    QTest::newRow("update, idle") << S::updateRequired << false << false << C::download;
    QTest::newRow("update, downloading") << S::updateRequired << true << false << C::ignore;
    QTest::newRow("update, installing") << S::updateRequired << false << true << C::ignore;
    QTest::newRow("update, both") << S::updateRequired << true << true << C::ignore;
    QTest::newRow("install, idle") << S::notInstall << false << false << C::download;
    QTest::newRow("install, downloading") << S::notInstall << true << false << C::ignore;
    QTest::newRow("install, installing") << S::notInstall << false << true << C::ignore;
    QTest::newRow("install, both") << S::notInstall << true << true << C::ignore;
    QTest::newRow("run, idle") << S::readyToRun << false << false << C::run;
    QTest::newRow("run, downloading") << S::readyToRun << true << false << C::ignore;
    QTest::newRow("run, installing") << S::readyToRun << false << true << C::ignore;
    QTest::newRow("run, both") << S::readyToRun << true << true << C::ignore;
    // The same order rule as isRunnable: 3 lies beyond readyToRun, so the click runs the program
    // and does not fall through to a download.
    QTest::newRow("past the last state, idle") << pastTheEnd << false << false << C::run;
}

void TestDecisions::mainButtonClick() {
    QFETCH(EZenthraAppState, appState);
    QFETCH(bool, isDownloading);
    QFETCH(bool, isInstalling);
    QFETCH(InstallClick, click);
    // Compared by name, so a failure reads as words.
    QCOMPARE(name(installClickFor(appState, isDownloading, isInstalling)), name(click));
}

// The bar for a setup that reports no progress of its own. Up to tick 900 the ratio is tick /
// 1000, then it eases towards full without reaching it. At 300 ticks a minute a tick is 200 ms, so
// the linear part lasts three minutes, and 432000 ticks make the day of the later row.
void TestDecisions::simulatedSetupProgress_data() {
    QTest::addColumn<int>("tick");
    // The eased part is held to its bounds and not to exact values, so the curve may be changed as
    // long as it stays between them and keeps rising.
    QTest::addColumn<double>("expected"); // negative: only between 0.9 and full
    QTest::newRow("before the first tick") << 0 << 0.0;
    QTest::newRow("first tick") << 1 << 0.001;
    QTest::newRow("a minute") << 300 << 0.3;
    QTest::newRow("end of the linear part") << 900 << 0.9;
    // The joint between the two parts: the value must lie above 0.9, and the test also compares it
    // with tick 900, so the bar can neither stop nor step back here.
    QTest::newRow("first eased tick") << 901 << -1.0;
    // The plain count would give 1000 / 1000 = 1.0 here and show a finished setup while the setup
    // is still running.
    QTest::newRow("where the plain count would be full") << 1000 << -1.0;
    QTest::newRow("where the plain count would pass full") << 1001 << -1.0;
    QTest::newRow("a day") << 432000 << -1.0;
    // Guards the far end: neither rounding nor integer overflow may bring the ratio to 1.0 or push
    // it out of range.
    QTest::newRow("largest count") << std::numeric_limits<int>::max() << -1.0;
}

void TestDecisions::simulatedSetupProgress() {
    QFETCH(int, tick);
    QFETCH(double, expected);
    const double value = simulatedSetupRatio(tick);
    if (expected >= 0) {
        // QCOMPARE allows doubles a small relative error, so 0.3 need not match to the last bit.
        // For the row that expects 0.0 that allowance is zero as well.
        QCOMPARE(value, expected);
    } else {
        // Both bounds are strict. Seventeen digits are printed because a value just below 1.0
        // would otherwise be rounded to "1" in the failure message.
        QVERIFY2(value > 0.9 && value < 1.0, qPrintable(QString::number(value, 'g', 17)));
    }
    // Tick 0 has no earlier tick to compare with. The largest count is held to the bounds alone,
    // not to a strict rise over its neighbour.
    if (tick > 0 && tick < std::numeric_limits<int>::max())
        QVERIFY(value > simulatedSetupRatio(tick - 1)); // still moving
}

// Sorts the end of a setup program by kind first and by code second. A program that ran or was
// declined is final whatever its code; among those that did not start, only 32 and 33 ask for
// another try, because another program's hold on the file can pass. The codes are those of
// Windows.
void TestDecisions::setupAttempt_data() {
    QTest::addColumn<ProgramEnd>("end");
    QTest::addColumn<bool>("tryAgain");
    QTest::addColumn<QString>("failure");
    using K = ProgramEnd::Kind;
    // The one success in the table: exit code 0 from a program that ran gives an empty failure
    // text, and an empty text is how the verdict says that all went well.
    QTest::newRow("ran and ended well") << ProgramEnd{K::exited, 0, QString()} << false << QString();
    QTest::newRow("ran and ended with an error")
        << ProgramEnd{K::exited, 1, QString()} << false << "the setup program ended with exit code 1";
    // A code other than 0 fails without a second try: the setup has run once already, and the text
    // names the code for the log.
    QTest::newRow("ran and was cancelled by its own user")
        << ProgramEnd{K::exited, 1602, QString()} << false << "the setup program ended with exit code 1602";
    // The code is kept and printed as a signed number, so a large Windows status appears with its
    // minus sign and is not cut or wrapped.
    QTest::newRow("ran and ended with a negative code")
        << ProgramEnd{K::exited, -1073741819, QString()} << false
        << "the setup program ended with exit code -1073741819";
    // A refusal by the player is an answer, not a fault that may pass, so the prompt is not put up
    // again. The system's own words follow after " : ".
    QTest::newRow("declined at the elevation prompt")
        << ProgramEnd{K::declined, 1223, QStringLiteral("The operation was canceled by the user.")} << false
        << "the setup program was declined : The operation was canceled by the user.";
    // Waiting can help here, so tryAgain is set, yet the failure text is filled in as well: it is
    // ready if the last try ends the same way.
    QTest::newRow("not started: held by another program")
        << ProgramEnd{K::notStarted, 32, QStringLiteral("The file is in use.")} << true
        << "the setup program is held by another program : The file is in use.";
    QTest::newRow("not started: locked by another program")
        << ProgramEnd{K::notStarted, 33, QStringLiteral("Locked.")} << true
        << "the setup program is held by another program : Locked.";
    // A missing file will not come back by waiting, so there is no second try although the kind is
    // the same as in the two rows above.
    QTest::newRow("not started: quarantined")
        << ProgramEnd{K::notStarted, 2, QStringLiteral("File not found.")} << false
        << "the setup program is missing (a virus scanner may have taken it) : File not found.";
    QTest::newRow("not started: refused by policy")
        << ProgramEnd{K::notStarted, 5, QStringLiteral("Access is denied.")} << false
        << "the system refused to start the setup program (access denied) : Access is denied.";
    QTest::newRow("not started: not a program")
        << ProgramEnd{K::notStarted, 193, QStringLiteral("Bad EXE format.")} << false
        << "the setup program is not a valid Windows program : Bad EXE format.";
    // Code 0 means success only for a program that ran. Judged by the code alone, a setup that did
    // not start would be taken for a finished one. The text ends in " : " because the system gave
    // no words.
    QTest::newRow("not started: code 0 is no success")
        << ProgramEnd{K::notStarted, 0, QString()} << false << "the setup program did not start (error 0) : ";
}

// Both fields are compared in each row, since a retry comes together with a text and the one
// cannot be told from the other.
void TestDecisions::setupAttempt() {
    QFETCH(ProgramEnd, end);
    QFETCH(bool, tryAgain);
    QFETCH(QString, failure);
    const SetupAttemptVerdict verdict = judgeSetupAttempt(end);
    QCOMPARE(verdict.tryAgain, tryAgain);
    QCOMPARE(verdict.failure, failure);
}

// Judges the first moments of the update script. The script has to outlive the launcher, so one
// that is still running is the good case, and one that has ended is a failure whatever its exit
// code. In the failing rows the first field is false and the second says how the script ended.
void TestDecisions::updateScriptStart_data() {
    using Watch = platform::CommandInterpreter::ScriptWatch;
    QTest::addColumn<Watch>("watch");
    // The text is the decision: with an empty one the launcher may close, with any other it must
    // stay open, or the player would be left with neither launcher nor setup.
    QTest::addColumn<QString>("failure"); // empty: the launcher ends and the script takes over
    using K = ProgramEnd::Kind;
    // A default-built watch stands for a script that still runs when the watch ends.
    QTest::newRow("runs on, waiting for the launcher") << Watch{} << QString();
    // Exit code 0 is a failure here, the opposite of setupAttempt: a script that ends at once has
    // not waited for the launcher, so it cannot have done its work.
    QTest::newRow("ended at once without a word")
        << Watch{false, {K::exited, 0, QString()}}
        << "the update script ended at once with exit code 0 (is Windows Script Host switched off, or the "
           "script missing?)";
    // Codes 2, 3, 4 and 6 have texts of their own, so the log names the cause; they must stay in
    // step with the codes the script ends with.
    QTest::newRow("arguments refused")
        << Watch{false, {K::exited, 2, QString()}} << "the update script refused its arguments (exit code 2)";
    QTest::newRow("setup program missing")
        << Watch{false, {K::exited, 3, QString()}} << "the update script found no setup program (exit code 3)";
    // The script's own choice, not the script host's.
    QTest::newRow("launcher still running after the wait")
        << Watch{false, {K::exited, 4, QString()}}
        << "the update script found a launcher still running after its wait (exit code 4)";
    QTest::newRow("elevation declined in the script")
        << Watch{false, {K::exited, 6, QString()}}
        << "the player declined the setup program's elevation prompt (exit code 6)";
    // Code 1 shares its text with code 0 above, because neither is one of the script's own codes.
    // The text therefore names the likely causes as a question.
    QTest::newRow("script host switched off or script missing")
        << Watch{false, {K::exited, 1, QString()}}
        << "the update script ended at once with exit code 1 (is Windows Script Host switched off, or the "
           "script missing?)";
    // When the host itself did not start there is no exit code of the script to explain, so the
    // text carries the system's error number and words instead.
    QTest::newRow("host did not start")
        << Watch{false, {K::notStarted, 2, QStringLiteral("File not found.")}}
        << "the script host did not start (error 2) : File not found.";
    // A declined start is worded like a failed one: 1223 and the system's words take the place of
    // 2 and its words. judgeSetupAttempt, in contrast, has a text of its own for a refusal.
    QTest::newRow("host start declined")
        << Watch{false, {K::declined, 1223, QStringLiteral("Cancelled.")}}
        << "the script host did not start (error 1223) : Cancelled.";
}

void TestDecisions::updateScriptStart() {
    QFETCH(platform::CommandInterpreter::ScriptWatch, watch);
    QFETCH(QString, failure);
    QCOMPARE(features::update::updateScriptFailure(watch), failure);
}

// One flag chooses between two captions. "Downloaded" and "handing over" share the false row,
// since the caption does not tell them apart.
void TestDecisions::updateCaption_data() {
    QTest::addColumn<bool>("isLauncherDownloading");
    QTest::addColumn<QString>("caption");
    QTest::newRow("downloading") << true << "다운로드 중...";
    QTest::newRow("downloaded, or handing over") << false << "시작하기";
}

void TestDecisions::updateCaption() {
    QFETCH(bool, isLauncherDownloading);
    QFETCH(QString, caption);
    QCOMPARE(launcherDownloadCaption(isLauncherDownloading), caption);
    // The two captions that are no flag's: each says something the others do not.
    const QStringList all{launcherDownloadCaption(true), launcherDownloadCaption(false),
                          launcherWaitingCaption(), launcherFailedCaption()};
    // A set drops duplicates, so its size stays at four only if all four captions differ.
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), all.size());
    // The check above would accept a single empty caption as distinct, so the two that the table
    // does not spell out are checked for content here.
    QVERIFY(!launcherWaitingCaption().isEmpty());
    QVERIFY(!launcherFailedCaption().isEmpty());
}

// The launcher's download waits while either flag is set, so it does not run beside Zenthra's
// download or setup. The four rows are all the combinations of the two flags.
void TestDecisions::launcherDownloadWaits_data() {
    QTest::addColumn<bool>("isDownloading");
    QTest::addColumn<bool>("isInstalling");
    QTest::addColumn<bool>("waits");
    QTest::newRow("Zenthra idle") << false << false << false;
    QTest::newRow("Zenthra downloading") << true << false << true;
    QTest::newRow("Zenthra's setup running") << false << true << true;
    QTest::newRow("both") << true << true << true;
}

void TestDecisions::launcherDownloadWaits() {
    QFETCH(bool, isDownloading);
    QFETCH(bool, isInstalling);
    QFETCH(bool, waits);
    QCOMPARE(launcherDownloadMustWait(isDownloading, isInstalling), waits);
}

// Four flags give sixteen combinations, and each has its row. They are judged in order: waiting
// gives ignore, then a failure gives downloadAgain, then either launcher flag gives ignore, and
// with none of them set the button hands over.
void TestDecisions::updateButton_data() {
    QTest::addColumn<bool>("waitingForZenthra");
    QTest::addColumn<bool>("downloadFailed");
    QTest::addColumn<bool>("isLauncherDownloading");
    QTest::addColumn<bool>("isLauncherInstalling");
    QTest::addColumn<UpdateButton>("button");
    using B = UpdateButton;
    // The dialog's own states first.
    QTest::newRow("ready: hand over") << false << false << false << false << B::handOver;
    QTest::newRow("downloading") << false << false << true << false << B::ignore;
    QTest::newRow("handing over") << false << false << false << true << B::ignore;
    QTest::newRow("failed: download again") << false << true << false << false << B::downloadAgain;
    QTest::newRow("waiting for Zenthra") << true << false << false << false << B::ignore;
    // Every other combination: waiting outranks all, a failure outranks the launcher's flags.
    QTest::newRow("downloading and handing over") << false << false << true << true << B::ignore;
    // Where the order shows: judged by the download flag first, this click would be ignored and
    // the player could not retry. The failure is asked first, so the answer is downloadAgain.
    QTest::newRow("failed while downloading") << false << true << true << false << B::downloadAgain;
    QTest::newRow("failed while handing over") << false << true << false << true << B::downloadAgain;
    QTest::newRow("failed, both flags") << false << true << true << true << B::downloadAgain;
    QTest::newRow("waiting, downloading") << true << false << true << false << B::ignore;
    QTest::newRow("waiting, handing over") << true << false << false << true << B::ignore;
    QTest::newRow("waiting, both flags") << true << false << true << true << B::ignore;
    // Waiting hides an earlier failure as well: Zenthra is still busy, so a new download could not
    // start yet.
    QTest::newRow("waiting after a failure") << true << true << false << false << B::ignore;
    QTest::newRow("waiting, failed, downloading") << true << true << true << false << B::ignore;
    QTest::newRow("waiting, failed, handing over") << true << true << false << true << B::ignore;
    QTest::newRow("every flag") << true << true << true << true << B::ignore;
}

void TestDecisions::updateButton() {
    QFETCH(bool, waitingForZenthra);
    QFETCH(bool, downloadFailed);
    QFETCH(bool, isLauncherDownloading);
    QFETCH(bool, isLauncherInstalling);
    QFETCH(UpdateButton, button);
    // The braces fill one argument by position with four bools. Swapping two of them would still
    // compile, so their order here has to follow the fields of that argument.
    QCOMPARE(name(updateButtonFor(
                 {waitingForZenthra, downloadFailed, isLauncherDownloading, isLauncherInstalling})),
             name(button));
}

// Each row is one link of the start-up chain: a finished step leads to a work, and that work
// raises the step it finishes, which is the finished step of the next row. The logged names,
// MAINTANANCE_LOAD among them, are compared as they are spelled in the enum.
void TestDecisions::loadingChain_data() {
    QTest::addColumn<LoadingStepName>("finished");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<LoadingWork>("work");
    QTest::addColumn<bool>("checksConnection");
    QTest::addColumn<std::optional<LoadingStepName>>("raises");
    using N = LoadingStepName;
    using W = LoadingWork;
    QTest::newRow("system information → registry")
        << N::SYSTEM_INFO_LOAD << "LoadingStepName.SYSTEM_INFO_LOAD" << W::readRegistry << true
        << std::optional(N::APP_STATE_LOAD);
    QTest::newRow("registry → notices") << N::APP_STATE_LOAD << "LoadingStepName.APP_STATE_LOAD"
                                        << W::fetchNotices << true << std::optional(N::MAINTANANCE_LOAD);
    // The login has no connection check of its own.
    QTest::newRow("notices → login") << N::MAINTANANCE_LOAD << "LoadingStepName.MAINTANANCE_LOAD" << W::logIn
                                     << false << std::optional(N::SERVER_INFO_LOAD);
    // The last work raises no step, and that empty optional is what ends the chain. It is written
    // with its type so that it matches the column.
    QTest::newRow("login → finish") << N::SERVER_INFO_LOAD << "LoadingStepName.SERVER_INFO_LOAD" << W::finish
                                    << false << std::optional<N>();
}

void TestDecisions::loadingChain() {
    QFETCH(LoadingStepName, finished);
    QFETCH(QString, logged);
    QFETCH(LoadingWork, work);
    QFETCH(bool, checksConnection);
    QFETCH(std::optional<LoadingStepName>, raises);
    QCOMPARE(toString(finished), logged);
    QCOMPARE(loadingWorkAfter(finished), work);
    // Asked of the work and not of the finished step: the check belongs to what is about to start.
    QCOMPARE(loadingWorkChecksConnection(work), checksConnection);
    const std::optional<LoadingStepName> next = stepFinishedBy(work);
    // As in zenthraAppState, presence is compared first, so next is dereferenced only when it
    // holds a value.
    QCOMPARE(next.has_value(), raises.has_value());
    if (raises)
        QCOMPARE(toString(*next), toString(*raises));
}

// The table checks each link by itself; this follows them one after another, which also shows that
// no link leads back or skips a step.
void TestDecisions::chainWalksEveryStepOnce() {
    // From the machine description to the end: each step once, in order, then the end.
    QStringList walked;
    std::optional<LoadingStepName> step = LoadingStepName::SYSTEM_INFO_LOAD;
    // The bound of 10 is well above the four steps expected. If a wrong link made the chain
    // circular, the walk would stop there and fail on the comparison instead of hanging.
    while (step && walked.size() < 10) {
        walked << toString(*step);
        // One turn of the chain: the finished step gives the next work, and the work gives the
        // step it finishes.
        step = stepFinishedBy(loadingWorkAfter(*step));
    }
    QCOMPARE(walked, (QStringList{"LoadingStepName.SYSTEM_INFO_LOAD", "LoadingStepName.APP_STATE_LOAD",
                                  "LoadingStepName.MAINTANANCE_LOAD", "LoadingStepName.SERVER_INFO_LOAD"}));
}

// Followed in order the routes lead from "/" to "/loading" to "/home" and stop there. An empty
// result means "stay where you are", and it is also the answer for any name in the table that does
// not match exactly.
void TestDecisions::startUpRoutes_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("next");
    QTest::newRow("splash → loading") << "/"
                                      << "/loading";
    QTest::newRow("loading → home") << "/loading"
                                    << "/home";
    QTest::newRow("home stays") << "/home"
                                << "";
    // Names are compared exactly.
    QTest::newRow("other case") << "/Loading"
                                << "";
    QTest::newRow("no leading slash") << "loading"
                                      << "";
    QTest::newRow("trailing slash") << "/loading/"
                                    << "";
    // An empty route is not taken for "/", so it does not restart the sequence.
    QTest::newRow("empty") << ""
                           << "";
}

void TestDecisions::startUpRoutes() {
    QFETCH(QString, route);
    QFETCH(QString, next);
    QCOMPARE(startUpRouteAfter(route), next);
}

// Turns seconds since the epoch into a UTC date. Several rows lie in the last nine hours of a UTC
// day, where the Seoul clock set in initTestCase already shows the next date, so a formatter using
// local time fails on them.
void TestDecisions::noticeDate_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("date");
    QTest::newRow("epoch") << qint64(0) << "1970.01.01";
    QTest::newRow("last second of the first UTC day") << qint64(86399) << "1970.01.01";
    QTest::newRow("first second of the second UTC day") << qint64(86400) << "1970.01.02";
    // Negative seconds count back from the epoch. Division that rounds towards zero would put -1
    // on day 0 and give 1970.01.01.
    QTest::newRow("one second before the epoch") << qint64(-1) << "1969.12.31";
    // 22:00 UTC on 20 December, which is 07:00 on the 21st in Seoul.
    QTest::newRow("late UTC evening") << qint64(1766268000) << "2025.12.20";
    // Exactly midnight UTC, the first second of 29 February.
    QTest::newRow("leap day") << qint64(1709164800) << "2024.02.29";
    // The last second of 2099 in UTC. It does not fit into 32 bits, and in Seoul it already
    // belongs to the year 2100.
    QTest::newRow("beyond 2038") << qint64(4102444799) << "2099.12.31";
    // Milliseconds past 64 bits: no date rather than one wrapped round near the epoch.
    QTest::newRow("largest value") << std::numeric_limits<qint64>::max() << "";
    // Multiplied by 1000 and wrapped to 64 bits this value would become 0 and pass for 1970.01.01,
    // a believable but wrong date.
    QTest::newRow("smallest value") << std::numeric_limits<qint64>::min() << "";
    // The exact edge: the largest 64-bit value divided by 1000 is 9223372036854775, and one more
    // gives 9223372036854776000 milliseconds, just above the limit of 9223372036854775807. A check
    // that is off by one fails here while the two extreme rows still pass.
    QTest::newRow("first value that overflows")
        << qint64(std::numeric_limits<qint64>::max() / 1000 + 1) << "";
}

void TestDecisions::noticeDate() {
    QFETCH(qint64, seconds);
    QFETCH(QString, date);
    QCOMPARE(formatNoticeDate(seconds), date);
}

// A whole number of seconds up to 600 is taken as it stands, with blanks around it allowed.
// Whatever falls outside the range or cannot be read gives the default of 10; it is not moved to
// the nearest limit.
void TestDecisions::offlineWait_data() {
    QTest::addColumn<Text>("setting");
    QTest::addColumn<int>("seconds");
    QTest::newRow("absent") << absent << 10;
    QTest::newRow("given") << Text("3") << 3;
    QTest::newRow("blanks around") << Text(" 25 ") << 25;
    // Zero is a valid number but not a usable wait, so it falls back to 10 like an unreadable
    // setting.
    QTest::newRow("zero would never wait") << Text("0") << 10;
    QTest::newRow("negative") << Text("-5") << 10;
    QTest::newRow("longest") << Text("600") << 600;
    // One past the limit gives 10 and not 600, so a mistyped large value does not turn into the
    // longest wait.
    QTest::newRow("past the longest") << Text("601") << 10;
    QTest::newRow("not a number") << Text("soon") << 10;
    // A fraction is not cut down to 2: the whole text has to be an integer.
    QTest::newRow("fraction") << Text("2.5") << 10;
}

void TestDecisions::offlineWait() {
    QFETCH(Text, setting);
    QFETCH(int, seconds);
    QCOMPARE(offlineWaitSeconds(setting), seconds);
}

// Writes four notices and reads back at most three. The titles hold quotation marks and the
// descriptions a line break, both of which JSON must escape, so a missing escape shows as a failed
// read or a changed text.
void TestDecisions::savedNoticesRoundTrip() {
    QList<MaintenanceData> notices;
    for (int i = 0; i < 4; ++i) {
        MaintenanceData notice;
        notice.set_title(QStringLiteral("점검 \"%1\"").arg(i).toStdString());
        notice.set_description("line\nbreak");
        // A different date for each notice, so the loop below notices a changed order.
        notice.set_enddatetime(1797732000 + i);
        notices << notice;
    }
    // Receives the reason when decoding fails, and is used as the failure message.
    QString why;
    const auto back = decodeSavedNotices(encodeSavedNotices(notices), 3, &why);
    // Checked first, since QVERIFY2 leaves the test on failure and the lines below dereference the
    // result.
    QVERIFY2(back, qPrintable(why));
    QCOMPARE(back->size(), 3); // no more than the screen shows, in the order kept
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(QString::fromStdString(back->at(i).title()), QStringLiteral("점검 \"%1\"").arg(i));
        QCOMPARE(back->at(i).description(), std::string("line\nbreak"));
        QCOMPARE(back->at(i).enddatetime(), 1797732000 + i);
    }
    // An empty list is a valid thing to have saved: it comes back as a value that holds no
    // notices, unlike unusable content, which comes back without a value.
    const auto none = decodeSavedNotices(encodeSavedNotices({}), 3, &why);
    QVERIFY(none && none->isEmpty());
}

// An answer of megabytes (the service may send up to 4 MiB) is kept as a file the next start can
// read: each text cut on a character's boundary to more than a notice box shows, every notice
// kept. Control characters, which JSON writes six bytes each, are the worst case.
void TestDecisions::largeNoticesAreKeptReadable() {
    // One unit is six UTF-16 units or 14 bytes of UTF-8: four Korean characters of three bytes, a
    // blank and a control character. Repeated 200000 times it makes 2.8 million bytes per title,
    // and a cut at an arbitrary byte is likely to fall inside a character.
    const QString korean = QStringLiteral("점검 안내\u0001").repeated(200000);
    QList<MaintenanceData> notices;
    for (int i = 0; i < 3; ++i) {
        MaintenanceData notice;
        notice.set_title(korean.toStdString());
        // One MiB of a control character. Written as six-byte escapes it would take 6 MiB, so a
        // limit applied before escaping has to leave room for that growth.
        notice.set_description(std::string(1 << 20, '\x02'));
        notice.set_enddatetime(1797732000 + i);
        notices << notice;
    }
    const QByteArray content = encodeSavedNotices(notices);
    // The bound is on the encoded bytes, escapes included, because that is the size
    // decodeSavedNotices is given. The message shows the size reached.
    QVERIFY2(content.size() <= maxSavedNoticesBytes, qPrintable(QString::number(content.size())));
    QString why;
    const auto back = decodeSavedNotices(content, 3, &why);
    QVERIFY2(back, qPrintable(why));
    // The size is met by shortening texts, not by dropping notices.
    QCOMPARE(back->size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString title = QString::fromStdString(back->at(i).title());
        QVERIFY(title.size() > 1024);
        // A cut inside a three-byte character would come back as a replacement character, which
        // the original does not contain, so the title would no longer be a prefix of it.
        QVERIFY(korean.startsWith(title)); // whole characters only
        // Measured in bytes of the stored string, while the title above is measured in UTF-16
        // units.
        QVERIFY(back->at(i).description().size() > 1024);
        QCOMPARE(back->at(i).enddatetime(), 1797732000 + i);
    }
}

// Each row breaks a different condition: no content, broken JSON, a wrong outer type, a wrong list
// type, a wrong field type, wrong bytes and a size past the limit. The whole content is refused in
// each case; no readable part of it is kept.
void TestDecisions::unusableSavedNotices_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut off") << QByteArray(R"({"maintenanceDatas":[{"title":"a")");
    QTest::newRow("not an object") << QByteArray(R"([{"title":"a"}])");
    QTest::newRow("list of the wrong type") << QByteArray(R"({"maintenanceDatas":{"title":"a"}})");
    // The list and its object are well formed and one field is wrong. The date is not replaced by
    // 0, which would be shown as a date in 1970.
    QTest::newRow("date of the wrong type") << QByteArray(R"({"maintenanceDatas":[{"endDatetime":"soon"}]})");
    // An ordinary literal instead of a raw one, because the two invalid bytes need their hex
    // escapes to be interpreted.
    QTest::newRow("not UTF-8") << QByteArray("{\"maintenanceDatas\":[{\"title\":\"\xff\xfe\"}]}");
    // Well-formed JSON apart from its size. The title alone has the largest size allowed and the
    // text around it adds 35 bytes, so the size limit is what refuses it.
    QTest::newRow("larger than kept") << QByteArray(R"({"maintenanceDatas":[{"title":")") +
                                             QByteArray(maxSavedNoticesBytes, 'a') + QByteArray(R"("}]})");
}

// A refusal has to come with a reason, so that the caller can tell why no notices are shown.
void TestDecisions::unusableSavedNotices() {
    QFETCH(QByteArray, content);
    QString why;
    QVERIFY(!decodeSavedNotices(content, 3, &why));
    QVERIFY(!why.isEmpty());
}


// What a finished try means. Each branch has its loopback test in test_download_engine /
// test_download: whole (aCutTransferResumes), empty (failuresLeaveNoFile "empty answer"), ended
// early (transientFailuresAreRetried), 503 (retryAfterIsHonoured), 404
// (permanentFailuresFailAtOnce), a stalled or refused transport (transientFailuresAreRetried),
// an untrusted certificate (untrustedCertificateFailsAtOnce).
void TestDecisions::transferEnd_data() {
    using download::DownloadFailureKind;
    using download::TransferEnd;
    using download::TransferOutcome;
    using download::TransferVerdict;
    // By position, an end holds a completion flag, the HTTP status with 0 for none, the
    // transport's words, whether its failure may pass, the Retry-After text, the bytes held and
    // the full length, with -1 when none was stated. A verdict holds outcome, reason, kind,
    // discard and retryAfter; a row that stops early leaves the rest at their defaults.
    QTest::addColumn<TransferEnd>("end");
    QTest::addColumn<TransferVerdict>("verdict");
    // Spelled out in the rows that go on to set discard or retryAfter, because aggregate fields
    // are filled in order. Within this function the name hides the network namespace.
    const auto network = DownloadFailureKind::network;
    QTest::newRow("whole") << TransferEnd{true, 200, {}, false, {}, 100, 100}
                           << TransferVerdict{TransferOutcome::whole};
    // Without a stated length there is nothing to compare 100 bytes with, so a clean end is enough
    // to call it whole.
    QTest::newRow("whole, no length stated") << TransferEnd{true, 200, {}, false, {}, 100, -1}
                                             << TransferVerdict{TransferOutcome::whole};
    // A resumed transfer counts all the bytes held, not just those of the last answer, so 100 of
    // 100 is whole with a 206 as well.
    QTest::newRow("the rest, resumed") << TransferEnd{true, 206, {}, false, {}, 100, 100}
                                       << TransferVerdict{TransferOutcome::whole};
    // 0 of 0 bytes would match by length alone. The empty answer is therefore a case of its own,
    // and it fails for good instead of being tried again.
    QTest::newRow("empty") << TransferEnd{true, 200, {}, false, {}, 0, 0}
                           << TransferVerdict{TransferOutcome::fail, "failed to request : 200 (an empty answer)",
                                              network, true};
    QTest::newRow("empty, no length stated")
        << TransferEnd{true, 200, {}, false, {}, 0, -1}
        << TransferVerdict{TransferOutcome::fail, "failed to request : 200 (an empty answer)", network, true};
    // A clean end with 50 of 100 bytes is not trusted as whole. It asks for a retry and not for a
    // discard, so the next try can go on from byte 50.
    QTest::newRow("ended early") << TransferEnd{true, 200, {}, false, {}, 50, 100}
                                 << TransferVerdict{TransferOutcome::retry,
                                                    "failed to request : 200 (ended early: 50 of 100 bytes)"};
    // A plain number is taken as seconds, so "7" gives a wait of 7 seconds.
    QTest::newRow("503 with Retry-After seconds")
        << TransferEnd{false, 503, {}, false, "7", 0, -1}
        << TransferVerdict{TransferOutcome::retry, "failed to request : 503", network, false,
                           std::chrono::seconds(7)};
    // The date form is measured against the fixed time in transferEnd: from 07:26:00 to 07:28:00
    // is 120 seconds.
    QTest::newRow("429 with a date")
        << TransferEnd{false, 429, {}, false, "Wed, 21 Oct 2015 07:28:00 GMT", 0, -1}
        << TransferVerdict{TransferOutcome::retry, "failed to request : 429", network, false,
                           std::chrono::seconds(120)};
    // Still a retry, but with no wait of the server's own; retryAfter stays empty so that the
    // caller can choose one.
    QTest::newRow("502 without Retry-After")
        << TransferEnd{false, 502, {}, false, {}, 0, -1}
        << TransferVerdict{TransferOutcome::retry, "failed to request : 502"};
    // The server has answered for good, so another try would bring the same. What is held is
    // thrown away as well.
    QTest::newRow("404") << TransferEnd{false, 404, {}, false, {}, 0, -1}
                         << TransferVerdict{TransferOutcome::fail, "failed to request : 404", network, true};
    // With no bytes held there is no range to start over from, so this answer is final like the
    // 404.
    QTest::newRow("416 with nothing held") << TransferEnd{false, 416, {}, false, {}, 0, -1}
                                           << TransferVerdict{TransferOutcome::fail, "failed to request : 416",
                                                              network, true};
    // No status arrived, and the reason says "null" in its place. The flag for a failure that may
    // pass turns this into a retry.
    QTest::newRow("refused, may pass")
        << TransferEnd{false, 0, "Connection refused", true, {}, 0, -1}
        << TransferVerdict{TransferOutcome::retry, "failed to request : null (Connection refused)"};
    // 90 of 100 bytes would also fit "ended early", but the transport's own words are kept, as
    // they say more about the cause.
    QTest::newRow("cut after the status")
        << TransferEnd{false, 206, "transfer closed with 10 bytes remaining", true, {}, 90, 100}
        << TransferVerdict{TransferOutcome::retry,
                           "failed to request : 206 (transfer closed with 10 bytes remaining)"};
    // Fails at once because the flag says it will not pass, yet does not discard: the 40 bytes
    // held are not to blame for the certificate and can be resumed later.
    QTest::newRow("certificate, keeps what is held")
        << TransferEnd{false, 0, "SSL certificate problem: unable to get local issuer certificate", false, {},
                       40, -1}
        << TransferVerdict{TransferOutcome::fail,
                           "failed to request : null (SSL certificate problem: unable to get local issuer "
                           "certificate)"};
}

void TestDecisions::transferEnd() {
    QFETCH(download::TransferEnd, end);
    QFETCH(download::TransferVerdict, verdict);
    // A fixed clock passed in from outside, which makes the Retry-After date row give the same 120
    // seconds on any day.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1445412360, Qt::UTC); // 07:26:00
    const download::TransferVerdict judged = download::judgeTransferEnd(end, now);
    // Enums are compared as integers, so a failure shows their numbers.
    QCOMPARE(int(judged.outcome), int(verdict.outcome));
    QCOMPARE(judged.reason, verdict.reason);
    QCOMPARE(int(judged.kind), int(verdict.kind));
    QCOMPARE(judged.discard, verdict.discard);
    // Presence first, so that the count below is read only when both sides hold a wait.
    QCOMPARE(judged.retryAfter.has_value(), verdict.retryAfter.has_value());
    if (verdict.retryAfter)
        QCOMPARE(judged.retryAfter->count(), verdict.retryAfter->count());
}

// Tells transport failures worth another try from those that would repeat. The curl code is not
// enough: CURLE_SSL_CONNECT_ERROR appears with both answers, so its words are read as well.
void TestDecisions::transientTransport_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("words");
    QTest::addColumn<bool>("transient");
    // Cast to int because the column is an int, and curl's code is an enum type of its own.
    QTest::newRow("refused") << int(CURLE_COULDNT_CONNECT) << "Failed to connect: Connection refused" << true;
    QTest::newRow("stalled") << int(CURLE_OPERATION_TIMEDOUT)
                             << "Operation too slow. Less than 1 bytes/sec transferred the last 30 seconds"
                             << true;
    QTest::newRow("name not found") << int(CURLE_COULDNT_RESOLVE_HOST) << "Could not resolve host: x" << true;
    QTest::newRow("reset mid-body") << int(CURLE_RECV_ERROR) << "Recv failure: Connection reset by peer" << true;
    // The connection was cut during the handshake, which says nothing about the certificate, so it
    // may pass. The Schannel rows below have the same code and the opposite answer.
    QTest::newRow("handshake cut") << int(CURLE_SSL_CONNECT_ERROR)
                                   << "OpenSSL SSL_connect: Connection reset by peer in connection to x:443"
                                   << true;
    // The certificate was looked at and refused. Another try would meet the same one.
    QTest::newRow("untrusted") << int(CURLE_PEER_FAILED_VERIFICATION)
                               << "SSL certificate problem: unable to get local issuer certificate" << false;
    QTest::newRow("another name") << int(CURLE_PEER_FAILED_VERIFICATION)
                                  << "SSL: no alternative certificate subject name matches target host name"
                                  << false;
    // Same code as the cut handshake. The words name a revocation check that could not be made,
    // and this is judged as a certificate problem, not as a network one, so it is final.
    QTest::newRow("revocation server offline (Schannel)")
        << int(CURLE_SSL_CONNECT_ERROR)
        << "schannel: next InitializeSecurityContext failed: CRYPT_E_REVOCATION_OFFLINE (0x80092013) - The "
           "revocation function was unable to check revocation because the revocation server was offline."
        << false;
    QTest::newRow("revoked (Schannel)") << int(CURLE_SSL_CONNECT_ERROR)
                                        << "schannel: next InitializeSecurityContext failed: CRYPT_E_REVOKED "
                                           "(0x80092010) - The certificate is revoked."
                                        << false;
    // The refusal comes from the rules set for redirects, so the same address would be refused
    // again.
    QTest::newRow("protocol refused on a redirect") << int(CURLE_UNSUPPORTED_PROTOCOL)
                                                    << "Protocol \"http\" not supported" << false;
    QTest::newRow("too many redirects") << int(CURLE_TOO_MANY_REDIRECTS) << "Maximum (5) redirects followed"
                                        << false;
}

void TestDecisions::transientTransport() {
    QFETCH(int, code);
    QFETCH(QString, words);
    QFETCH(bool, transient);
    QCOMPARE(download::isTransientTransport(code, words), transient);
}

// What a service answer means. Loopback tests per branch in test_network: a success and a status
// (readsAnswersByStatusAndType), a refused connection (unreachableServiceGivesNull), a TLS error
// (tlsCertificateDecides), a refused redirect (httpsNeverRedirectsToHttp), a bound passed
// (serviceExchangesAreBounded), a broken chunked answer (brokenTransfersFail).
void TestDecisions::serviceAnswer_data() {
    using network::ServiceAnswerEnd;
    using network::ServiceAnswerVerdict;
    // By position, an end holds the reason of a passed bound, the Qt error with 0 for none, its
    // words, the HTTP status, whether the answer was chunked and whether it was empty. A verdict
    // holds ok, message, loggedReason and logBody; the message carries the status and the logged
    // reason what the status cannot tell.
    QTest::addColumn<ServiceAnswerEnd>("end");
    QTest::addColumn<ServiceAnswerVerdict>("verdict");
    QTest::newRow("200") << ServiceAnswerEnd{{}, 0, {}, 200, false, false} << ServiceAnswerVerdict{true};
    // An empty body is fine when the answer was not chunked; compare the chunked row further down.
    QTest::newRow("204, empty") << ServiceAnswerEnd{{}, 0, {}, 204, false, true} << ServiceAnswerVerdict{true};
    // Qt reports an error for this status too, but its words would only repeat the number, so
    // loggedReason stays empty.
    QTest::newRow("500: the status says it")
        << ServiceAnswerEnd{{}, QNetworkReply::InternalServerError, "Internal Server Error", 500, false, false}
        << ServiceAnswerVerdict{false, "failed to request : 500"};
    QTest::newRow("404: the status says it")
        << ServiceAnswerEnd{{}, QNetworkReply::ContentNotFoundError, "Not Found", 404, false, false}
        << ServiceAnswerVerdict{false, "failed to request : 404"};
    // Qt reports no error here, so the status has to be judged by itself: 304 is not a success,
    // although nothing went wrong on the way.
    QTest::newRow("a 3xx that was not followed")
        << ServiceAnswerEnd{{}, 0, {}, 304, false, true} << ServiceAnswerVerdict{false, "failed to request : 304"};
    // No status came, so the message says "null" and the logged reason is the one place that tells
    // a refused connection from the TLS failure below.
    QTest::newRow("refused")
        << ServiceAnswerEnd{{}, QNetworkReply::ConnectionRefusedError, "Connection refused", 0, false, true}
        << ServiceAnswerVerdict{false, "failed to request : null", "Connection refused"};
    QTest::newRow("TLS")
        << ServiceAnswerEnd{{}, QNetworkReply::SslHandshakeFailedError, "The issuer certificate could not be found", 0,
                            false, true}
        << ServiceAnswerVerdict{false, "failed to request : null", "The issuer certificate could not be found"};
    // There is a status, 302, but the cause is Qt's refusal to follow it. Its words are logged,
    // unlike those of the 404 and 500 rows, where the error comes from the status itself.
    QTest::newRow("https to http redirect refused")
        << ServiceAnswerEnd{{}, QNetworkReply::InsecureRedirectError, "Insecure redirect", 302, false, true}
        << ServiceAnswerVerdict{false, "failed to request : 302", "Insecure redirect"};
    // The launcher stopped the exchange itself, so Qt has nothing but "Operation canceled" to say.
    // The bound's reason replaces it, and the 200 that had arrived does not make the answer a
    // success.
    QTest::newRow("a bound passed, over a 200")
        << ServiceAnswerEnd{"answer larger than 4194304 bytes", QNetworkReply::OperationCanceledError,
                            "Operation canceled", 200, false, false}
        << ServiceAnswerVerdict{false, "failed to request : 200", "answer larger than 4194304 bytes"};
    // The bound is judged before the status error: a plain 404 logs no reason, this one logs the
    // limit that was passed.
    QTest::newRow("a bound passed, over a status error")
        << ServiceAnswerEnd{"no complete answer within 60000 ms", QNetworkReply::ContentNotFoundError, "x", 404,
                            false, false}
        << ServiceAnswerVerdict{false, "failed to request : 404", "no complete answer within 60000 ms"};
    // A chunked answer with nothing in it cannot be told from one that broke off, and Qt reports
    // no error for it. It is therefore refused despite the 200, and this is the one row that asks
    // for the body to be logged.
    QTest::newRow("chunked, empty")
        << ServiceAnswerEnd{{}, 0, {}, 200, true, true}
        << ServiceAnswerVerdict{false, "failed to request : 200", "the chunked answer did not end cleanly", true};
    // With a body the same chunked 200 is accepted, so being chunked is no fault by itself.
    QTest::newRow("chunked, with a body") << ServiceAnswerEnd{{}, 0, {}, 200, true, false}
                                          << ServiceAnswerVerdict{true};
}

void TestDecisions::serviceAnswer() {
    QFETCH(network::ServiceAnswerEnd, end);
    QFETCH(network::ServiceAnswerVerdict, verdict);
    // Judged from the plain record alone, with no connection behind it.
    const network::ServiceAnswerVerdict judged = network::judgeServiceAnswer(end);
    QCOMPARE(judged.ok, verdict.ok);
    QCOMPARE(judged.message, verdict.message);
    QCOMPARE(judged.loggedReason, verdict.loggedReason);
    QCOMPARE(judged.logBody, verdict.logBody);
}

// Supplies a main() without a QCoreApplication, so a test added here cannot rely on an event loop
// or anything else that needs an application object. The .moc include after it is needed because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_APPLESS_MAIN(TestDecisions)
#include "test_decisions.moc"
