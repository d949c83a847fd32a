// Only what a pinned publisher signed ever runs: the SETUP_SIGNER_SHA256 value, the Linux side
// of the publisher check, and the install and self-update flows driven through the real
// launcher with the check faked at the platform seam.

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
#include "features/install/bloc/install_bloc.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/launcher_app/view/launcher_app_page.h"
#include "features/update/view/update_page.h"
#include "golbal_variable.h"
#include "platform/connectivity.h"
#include "platform/setup_signature.h"
#include "support/fake_connectivity.h"
#include "support/fake_platform.h"
#include "support/fake_setup_signature.h"
#include "support/launcher_fixture.h"
#include "support/run_task.h"
#include "support/service_fixture.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <optional>

using features::dialog::CommonDialog;
using features::home::ButtonWidget;
using features::home::HomePage;
using features::install::buttonText;
using features::install::InstallBloc;
using features::install::InstallExecuteFileInstallState;
using features::install::InstallState;
using features::launcher_app::LauncherAppUpdatePopupEvent;
using features::update::UpdatePage;

namespace {

// What a check that did not end gives, so that the comparison after it fails rather than crashes.
const platform::SignatureVerdict kNoVerdict{false, QStringLiteral("no verdict")};

using testing_support::FakeCommandInterpreter;
using testing_support::FakeSetupSignature;

// Each pin is 64 hex digits, the 32 bytes of a SHA-256 value. The parser rows cut, pad and respell
// them, so their length matters there.
const QString pinA = QStringLiteral("A5770E36BE7B7EAA884C02B93FE2620F9ED8E4B49DA2A9E5799652D3323DC552");
const QString pinB = QStringLiteral("2B17531D9B8B427795DA24D1EEF48E222FD0904DD94E4801F17FFD19138DC81B");

// Turns a pin into the raw bytes that the parser and the check work with. Upper and lower case
// give the same result.
QByteArray bytes(const QString& hex) {
    return QByteArray::fromHex(hex.toLatin1());
}

// The launcher and Zenthra are both offered; the launcher is installed, Zenthra is not.
const QByteArray kCatalogue = R"({
  "launcher": { "version": "1.0.1", "setupFile": "files/ZenthraLauncherSetup.exe" },
  "zenthra": { "version": "1.2.0", "setupFile": "files/ZenthraSetup.exe" }
})";
// The two programs differ in text, so comparing the content seen by the check also tells which of
// them was checked.
const QByteArray kZenthraSetup = "#!/bin/sh\n# Zenthra setup\nexit 0\n";
const QByteArray kLauncherSetup = "#!/bin/sh\n# launcher setup\nexit 0\n";

// Reasons are mostly compared by their start, since a refusal may carry more detail after this
// text.
const QString refusedByFake = QStringLiteral("signed by a certificate that is not a pinned publisher");
const QString linuxCannotCheck = QStringLiteral("signed setup programs cannot be checked on this system");

} // namespace

// Every flow test follows the same order: set the fake's verdict, call startLauncher with the
// setting under test, press a button, then wait for the outcome and look at the recorded checks,
// commands, log lines and exit codes.
class TestSetupSignature : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void signerPins_data();
    void signerPins();
    void linuxAcceptsOnlyWithoutPins();
    void checkRunsOnAWorker();

    void installChecksTheDownloadedProgramBeforeItRuns();
    void installWithoutPinsChecksNothing_data();
    void installWithoutPinsChecksNothing();
    void installRefusalRunsNothingAndTellsTheUser_data();
    void installRefusalRunsNothingAndTellsTheUser();

    void updateChecksBeforeTheHandOver();
    void updateRefusalHandsNothingOver();
    void updatePageClosedDuringTheCheckLeavesNoStepBehind();

private:
    void startLauncher(const QString& signerLine);
    void clickMainButton();
    void openUpdate();
    // Needs an open update page, so openUpdate() has to come first.
    void pressUpdate() { QTest::mouseClick(_page->view()->button(), Qt::LeftButton); }
    QList<CommonDialog*> dialogsTitled(const QString& titleKey) const {
        return _launcher->openDialogs(titleKey);
    }
    QString lastButton() const;
    // Only builds the path where a download is expected; it does not create the file, so tests can
    // use it to check that a program is gone.
    QString tempFile(const QString& name) const {
        return QDir(_launcher->directories.temporaryDirectory()).filePath(name);
    }
    int count(const QString& command) const;
    network::NetworkRepository* downloads() const { return _launcher->downloads(); }

    std::unique_ptr<testing_support::InstalledCommandInterpreter> _commands;
    std::unique_ptr<testing_support::InstalledSetupSignature> _signature;
    std::unique_ptr<testing_support::LauncherFixture> _launcher;
    // QPointers turn null when their object is deleted. The last test relies on this to see that
    // the page is really gone.
    QPointer<InstallBloc> _bloc;
    QPointer<UpdatePage> _page;
    // Every install state since the home page was built, oldest first, so a test can also rule out
    // a state that was passed through only briefly.
    QList<InstallState> _states;
    // How many commands had been started when each check was made.
    QList<qsizetype> _commandsAtCheck;
};

void TestSetupSignature::initTestCase() {
    app::initLauncherResources();
}

// The fakes are installed before the launcher exists, so whatever it starts or checks goes to them
// from the beginning.
void TestSetupSignature::init() {
    _commands = std::make_unique<testing_support::InstalledCommandInterpreter>();
    _signature = std::make_unique<testing_support::InstalledSetupSignature>();
    // Records how many commands had started at the moment of the check. A value of 0 proves that
    // the check came first, which the final call lists alone could not show.
    _signature->onVerify = [this]() { _commandsAtCheck << _commands->calls.size(); };
    _launcher = std::make_unique<testing_support::LauncherFixture>();
    _states.clear();
    _commandsAtCheck.clear();
}

// Reverse order of init(): the launcher goes while the fakes are still there, and the signature
// fake goes before the command fake because its onVerify callback reads the latter.
void TestSetupSignature::cleanup() {
    _launcher.reset();
    _signature.reset();
    _commands.reset();
}

void TestSetupSignature::signerPins_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<QByteArray>>("thumbprints");
    QTest::addColumn<QString>("error"); // the start of the error; empty: none
    const QString keyError = QStringLiteral("SETUP_SIGNER_SHA256 : entry ");
    // Rows without an error leave the last argument out; the empty text then means that parsing
    // must report none.
    auto row = [](const char* label, const QString& value, QList<QByteArray> thumbprints,
                  const QString& error = {}) { QTest::newRow(label) << value << thumbprints << error; };
    row("one, upper case", pinA, {bytes(pinA)});
    row("one, lower case", pinA.toLower(), {bytes(pinA)});
    row("two, blanks around the comma", pinA + QStringLiteral(" ,  ") + pinB, {bytes(pinA), bytes(pinB)});
    row("mixed case, tabs and edges",
        QStringLiteral("\t ") + pinA.left(20).toLower() + pinA.mid(20) + QStringLiteral(",") + pinB +
            QStringLiteral("  "),
        {bytes(pinA), bytes(pinB)});
    // Cuts the pin into pairs of digits, each followed by a blank, so the value also ends in a
    // blank that has to be ignored.
    QString spaced;
    for (int i = 0; i < pinB.size(); i += 2)
        spaced += pinB.mid(i, 2) + QLatin1Char(' ');
    row("bytes apart, as the certificate dialog shows them", spaced, {bytes(pinB)});
    QString colons = pinA;
    // Works from the end so that each insertion leaves the positions still to come unmoved. The
    // steps 62, 60 down to 2 put 31 colons between the 32 pairs.
    for (int i = 62; i > 0; i -= 2)
        colons.insert(i, QLatin1Char(':'));
    row("colons, as openssl prints them", colons, {bytes(pinA)});
    // U+200E is an invisible left-to-right mark, so a user could not see why a pasted value was
    // refused.
    row("direction mark copied along", QChar(0x200E) + pinA, {bytes(pinA)});
    row("empty pins nothing", QString(), {});
    row("blank pins nothing", QStringLiteral("   "), {});
    // 62 digits make 31 whole bytes, so it is the length that fails here, not the hex. The error
    // has to quote the entry as written.
    row("too short", pinA.left(62), {}, keyError + QStringLiteral("1 ('") + pinA.left(62));
    row("too long", pinA + QStringLiteral("00"), {}, keyError + QStringLiteral("1 "));
    // The G replaces the first digit, so the length is still 64 and only the digit check can
    // refuse it.
    row("not hex", QStringLiteral("G") + pinA.mid(1), {}, keyError + QStringLiteral("1 "));
    row("SHA-1 thumbprint", pinA.left(40), {}, keyError + QStringLiteral("1 "));
    // One bad entry voids the whole value, so a typo can never leave a weaker list in force.
    row("second entry bad", pinA + QStringLiteral(",xyz"), {}, keyError + QStringLiteral("2 ('xyz')"));
    // An empty entry beside a comma is an error, although a wholly blank value is not: the comma
    // says that another pin was meant.
    row("stray comma", pinA + QStringLiteral(","), {}, keyError + QStringLiteral("2 ('')"));
    // Both entries are empty; the first one is the one reported.
    row("comma only", QStringLiteral(","), {}, keyError + QStringLiteral("1 ('')"));
}

void TestSetupSignature::signerPins() {
    QFETCH(QString, value);
    QFETCH(QList<QByteArray>, thumbprints);
    QFETCH(QString, error);
    const platform::SignerPins pins = platform::parseSignerThumbprints(value);
    // Compared for the error rows too, where the expected list is empty: a bad value must not give
    // back the entries that did parse.
    QCOMPARE(pins.thumbprints, thumbprints);
    if (error.isEmpty())
        QCOMPARE(pins.error, QString());
    else
        QVERIFY2(pins.error.startsWith(error), qPrintable(pins.error));
}

// Asks the system's own check, not the fake. The program is a plain script without a signature, so
// acceptance in the first half comes from the empty pin list alone.
void TestSetupSignature::linuxAcceptsOnlyWithoutPins() {
    QTemporaryDir folder;
    const QString program =
        testing_support::writeFile(folder.path(), QStringLiteral("Setup.exe"), kZenthraSetup);
    platform::SetupSignature& system = platform::systemSetupSignature();
    QCOMPARE(testing_support::runTask(system.verify(program, {})).value_or(kNoVerdict),
             (platform::SignatureVerdict{true, QString()}));
    // Same file, but now with one pin: as the signer cannot be established here, the answer has to
    // be a refusal and not a pass.
    const platform::SignatureVerdict pinned =
        testing_support::runTask(system.verify(program, {bytes(pinA)})).value_or(kNoVerdict);
    QVERIFY(!pinned.trusted);
    QVERIFY2(pinned.reason.startsWith(linuxCannotCheck), qPrintable(pinned.reason));
}

void TestSetupSignature::checkRunsOnAWorker() {
    // The check waits for the caller's event loop to go on: it can only end if it runs
    // elsewhere and the caller's thread keeps handling events meanwhile.
    QSemaphore released;
    // A zero timer fires only once this thread is back in its event loop, which happens while
    // runTask waits for the result.
    QTimer::singleShot(0, this, [&released]() { released.release(); });
    QThread* checkedOn = nullptr;
    const platform::SignatureVerdict verdict =
        testing_support::runTask(platform::checkOnWorker([&]() -> platform::SignatureVerdict {
            checkedOn = QThread::currentThread();
            // The limit of ten seconds turns a blocked loop into a failed comparison with a
            // readable reason, instead of a test that hangs.
            if (!released.tryAcquire(1, 10000))
                return {false, QStringLiteral("the caller's loop stood still")};
            return {true, QString()};
        })).value_or(kNoVerdict);
    QCOMPARE(verdict, (platform::SignatureVerdict{true, QString()}));
    // The pointer starts as null, so this also shows that the check ran at all.
    QVERIFY(checkedOn && checkedOn != QThread::currentThread());

    // An exception thrown in the worker must come back as a refusal with its message as the
    // reason, so a check that breaks down cannot count as passed.
    const platform::SignatureVerdict failed =
        testing_support::runTask(platform::checkOnWorker([]() -> platform::SignatureVerdict {
            throw std::runtime_error("no provider");
        })).value_or(kNoVerdict);
    QCOMPARE(failed, (platform::SignatureVerdict{false, QStringLiteral("no provider")}));
}

// Brings the launcher up to the home screen. signerLine is a complete setting line with its line
// break, or empty to leave the key out; it is appended to the served settings text.
void TestSetupSignature::startLauncher(const QString& signerLine) {
    _launcher->serve(kCatalogue,
                     {{QStringLiteral("files/ZenthraSetup.exe"), kZenthraSetup},
                      {QStringLiteral("files/ZenthraLauncherSetup.exe"), kLauncherSetup}},
                     QStringLiteral("STR_VERIFY_ERROR_POPUP_TITLE=Not verified\n"
                                    "STR_VERIFY_ERROR_POPUP_DESC=The setup program was refused\n") +
                         signerLine);
    // Installed version 1.0.0 against 1.0.1 in the catalogue: this is what makes the launcher
    // offer its own update.
    _launcher->registry->recordLauncher(
        QStringLiteral("1.0.0"), _launcher->directories.root.filePath(QStringLiteral("Zenthra Launcher")));

    app::MyApp& app = _launcher->compose();
    _launcher->whenHomeIsBuilt([this](HomePage* home) {
        _bloc = core::Scope::lookup<InstallBloc>(home);
        // The current state is stored before listening, so lastButton() has an answer even if no
        // change follows.
        _states << _bloc->state();
        _bloc->listen(_launcher->app.get(), [this](const InstallState& state) { _states << state; });
    });
    core::Navigator* frame = _launcher->frame();
    // Keeps _page on the latest update page that came to the top. Other pages on top leave it as
    // it is; it clears only when the page is deleted.
    connect(frame, &core::Navigator::routesChanged, &app, [this, frame]() {
        if (auto* page = frame->top() ? qobject_cast<UpdatePage*>(frame->top()->page()) : nullptr)
            _page = page;
    });
    // Shown only after the hooks above are in place, so the home page and its first states are not
    // missed.
    _launcher->show();
    // Start-up ends on the home screen with the launcher-update guide open.
    QTRY_VERIFY_WITH_TIMEOUT(_bloc && lastButton() == QStringLiteral("설치") &&
                                 !dialogsTitled(QStringLiteral("STR_DOWNLOAD_GUIDE_POPUP_TITLE")).isEmpty(),
                             15000);
}

void TestSetupSignature::clickMainButton() {
    ButtonWidget* button = _launcher->app->findChild<HomePage*>()->view()->buttonView()->buttonWidget();
    QVERIFY(button);
    QTest::mouseClick(button->button(), Qt::LeftButton);
}

// Sends the event straight to the bloc instead of going through the guide dialog. The wait means
// something only if _page was null before, so an earlier page must be gone by then.
void TestSetupSignature::openUpdate() {
    _launcher->app->state().launcherAppBloc()->add(
        LauncherAppUpdatePopupEvent{app::GlobalVariable::navigatorState.currentContext()});
    QTRY_VERIFY(_page);
}

// Empty until the first state has been recorded, which lets startLauncher wait on it.
QString TestSetupSignature::lastButton() const {
    return _states.isEmpty() ? QString() : buttonText(_states.last());
}

int TestSetupSignature::count(const QString& command) const {
    return static_cast<int>(
        std::count_if(_commands->calls.begin(), _commands->calls.end(),
                      [&](const FakeCommandInterpreter::Call& call) { return call.command == command; }));
}

void TestSetupSignature::installChecksTheDownloadedProgramBeforeItRuns() {
    // Lower case, a leading blank and blanks around the comma: the setting is written untidily on
    // purpose, and both pins must still reach the check.
    startLauncher(QStringLiteral("SETUP_SIGNER_SHA256= ") + pinA.toLower() + QStringLiteral(" , ") + pinB +
                  u'\n');
    clickMainButton();
    // The del command comes after start, so once it is seen the install has run its course and the
    // call lists can be compared.
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("del")), 1, 10000);
    const QString program = tempFile(QStringLiteral("ZenthraSetup.exe"));
    // The whole downloaded program was checked, against both pins, before anything started.
    QCOMPARE(_signature->calls.size(), 1);
    QCOMPARE(_signature->calls.first().path, program);
    QCOMPARE(_signature->calls.first().pins, (QList<QByteArray>{bytes(pinA), bytes(pinB)}));
    // Equal to the bytes that were served, so the check saw the finished download and not a part
    // of it.
    QCOMPARE(_signature->calls.first().content, kZenthraSetup);
    // One entry, and it is 0: a single check, made before any command had started.
    QCOMPARE(_commandsAtCheck, QList<qsizetype>{0});
    QCOMPARE(_commands->calls.first().command, QStringLiteral("start"));
    QCOMPARE(_commands->calls.first().name, QStringLiteral("ZenthraSetup.exe"));
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("setup program verified : ")),
             QStringList{QStringLiteral("setup program verified : ") + program});
    QVERIFY(dialogsTitled(QStringLiteral("STR_VERIFY_ERROR_POPUP_TITLE")).isEmpty());
}

void TestSetupSignature::installWithoutPinsChecksNothing_data() {
    QTest::addColumn<QString>("signerLine");
    // An absent key and a key without a value must behave alike: no pins, so no check.
    QTest::newRow("key absent") << QString();
    QTest::newRow("key blank") << QStringLiteral("SETUP_SIGNER_SHA256=\n");
}

void TestSetupSignature::installWithoutPinsChecksNothing() {
    QFETCH(QString, signerLine);
    // Even a fake that refuses everything is never asked: the checksum protected the download.
    _signature->verdict = {false, refusedByFake};
    startLauncher(signerLine);
    clickMainButton();
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("del")), 1, 10000);
    // The install ran in spite of the refusing fake, which is possible only if the fake was never
    // consulted.
    QCOMPARE(count(QStringLiteral("start")), 1);
    QVERIFY(_signature->calls.isEmpty());
    QVERIFY(_launcher->log.startingWith(QStringLiteral("setup program verified")).isEmpty());
    QVERIFY(_launcher->log.startingWith(QStringLiteral("setup program refused")).isEmpty());
}

void TestSetupSignature::installRefusalRunsNothingAndTellsTheUser_data() {
    QTest::addColumn<QString>("signer");
    QTest::addColumn<bool>("fake");      // else the system's own check (Linux) answers
    QTest::addColumn<QString>("reason"); // the start of the logged reason
    QTest::addColumn<int>("checks");     // calls the fake sees
    QTest::newRow("signed by another certificate") << pinA << true << refusedByFake << 1;
    // The 0 is not compared in this row, because there is no fake left to count calls.
    QTest::newRow("pins set on Linux") << pinA << false << linuxCannotCheck << 0;
    // The first entry is a valid pin and the second is not. The install is refused on the parse
    // error, before the check is called, hence 0 checks.
    QTest::newRow("key does not parse")
        << pinA + QStringLiteral(",nope") << true << QStringLiteral("SETUP_SIGNER_SHA256 : entry 2") << 0;
}

void TestSetupSignature::installRefusalRunsNothingAndTellsTheUser() {
    QFETCH(QString, signer);
    QFETCH(bool, fake);
    QFETCH(QString, reason);
    QFETCH(int, checks);
    // The detail in brackets follows the expected reason, which is why the log line below is
    // compared by its start.
    _signature->verdict = {false, refusedByFake + QStringLiteral(" (SHA-256 ") + pinB + u')'};
    // Has to happen before the launcher starts, and after the verdict is set, since the pointer is
    // null from here on.
    if (!fake)
        _signature.reset();
    startLauncher(QStringLiteral("SETUP_SIGNER_SHA256=") + signer + u'\n');
    const QString program = tempFile(QStringLiteral("ZenthraSetup.exe"));
    clickMainButton();

    QTRY_COMPARE_WITH_TIMEOUT(dialogsTitled(QStringLiteral("STR_VERIFY_ERROR_POPUP_TITLE")).size(), 1, 10000);
    CommonDialog* dialog = dialogsTitled(QStringLiteral("STR_VERIFY_ERROR_POPUP_TITLE")).first();
    QCOMPARE(dialog->descriptionKey, QStringLiteral("STR_VERIFY_ERROR_POPUP_DESC"));
    if (fake)
        QCOMPARE(_signature->calls.size(), checks);
    // Nothing ran, nothing is left to run, and the button offers the install again.
    QVERIFY(_commands->calls.isEmpty());
    // The refused download is deleted, so nobody can start it by hand from the temporary folder.
    QVERIFY(!QFile::exists(program));
    QVERIFY(!downloads()->isInstalling && !downloads()->isDownloading);
    QTRY_COMPARE(lastButton(), QStringLiteral("설치"));
    // Looks at every recorded state, not just the last: the flow must not even pass through the
    // state that executes the program.
    for (const InstallState& state : _states)
        QVERIFY(!std::holds_alternative<InstallExecuteFileInstallState>(state));
    const QStringList refused = _launcher->log.startingWith(QStringLiteral("setup program refused : "));
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused.first().startsWith(QStringLiteral("setup program refused : ") + program +
                                        QStringLiteral(" : ") + reason),
             qPrintable(refused.first()));
    // A refused install leaves the launcher itself running.
    QVERIFY(_launcher->exit.codes.isEmpty());

    // The first dialog must be closed before the second try, or the wait for one open dialog would
    // be met by the old one.
    QTest::mouseClick(dialog->buttonWidgets().first(), Qt::LeftButton);
    QTRY_VERIFY(dialogsTitled(QStringLiteral("STR_VERIFY_ERROR_POPUP_TITLE")).isEmpty());
    // A second try downloads again, and is refused again the same way.
    clickMainButton();
    QTRY_COMPARE_WITH_TIMEOUT(dialogsTitled(QStringLiteral("STR_VERIFY_ERROR_POPUP_TITLE")).size(), 1, 10000);
    // The log keeps both refusals, which shows that the second try was judged again and not just
    // shown the earlier result.
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("setup program refused : ")).size(), 2);
    QVERIFY(_commands->calls.isEmpty());
}

void TestSetupSignature::updateChecksBeforeTheHandOver() {
    startLauncher(QStringLiteral("SETUP_SIGNER_SHA256=") + pinA + u'\n');
    openUpdate();
    // The button shows this caption when the program is ready to be handed over; pressing earlier
    // would not test the hand-over.
    QTRY_COMPARE(_page->view()->caption()->text(), QStringLiteral("시작하기"));
    pressUpdate();
    // Exit code 0 is the end of a successful update: the launcher quits so that the setup program
    // can replace it.
    QTRY_COMPARE(_launcher->exit.codes, QList<int>{0});
    QCOMPARE(_signature->calls.size(), 1);
    QCOMPARE(_signature->calls.first().path, tempFile(QStringLiteral("ZenthraLauncherSetup.exe")));
    QCOMPARE(_signature->calls.first().pins, QList<QByteArray>{bytes(pinA)});
    QCOMPARE(_signature->calls.first().content, kLauncherSetup);
    QCOMPARE(_commandsAtCheck, QList<qsizetype>{0});
    QCOMPARE(_commands->calls.size(), 1);
    // The setup program is not started directly: the single command is the background script that
    // takes over.
    QCOMPARE(_commands->calls.first().name, QStringLiteral("run_background.vbs"));
}

void TestSetupSignature::updateRefusalHandsNothingOver() {
    _signature->verdict = {false, refusedByFake};
    startLauncher(QStringLiteral("SETUP_SIGNER_SHA256=") + pinA + u'\n');
    const QString program = tempFile(QStringLiteral("ZenthraLauncherSetup.exe"));
    openUpdate();
    QTRY_COMPARE(_page->view()->caption()->text(), QStringLiteral("시작하기"));
    pressUpdate();

    // The refusal is shown on top of the update page, which stays open for another try.
    QTRY_COMPARE(dialogsTitled(QStringLiteral("STR_VERIFY_ERROR_POPUP_TITLE")).size(), 1);
    CommonDialog* dialog = dialogsTitled(QStringLiteral("STR_VERIFY_ERROR_POPUP_TITLE")).first();
    QCOMPARE(dialog->descriptionKey, QStringLiteral("STR_VERIFY_ERROR_POPUP_DESC"));
    QCOMPARE(_signature->calls.size(), 1);
    QVERIFY(_commands->calls.isEmpty());
    QVERIFY(_launcher->exit.codes.isEmpty());
    QVERIFY(!QFile::exists(program));
    // Both flags must be down again, or the page would take the step for still running and the
    // next press would do nothing.
    QVERIFY(!downloads()->isLauncherInstalling && !downloads()->isLauncherDownloading);
    QCOMPARE(_page->view()->percent()->text(), QStringLiteral("0%"));
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("setup program refused : ")),
             QStringList{QStringLiteral("setup program refused : ") + program + QStringLiteral(" : ") +
                         refusedByFake});

    // Once the dialog is closed the button fetches the program again; a signed one is handed over.
    QTest::mouseClick(dialog->buttonWidgets().first(), Qt::LeftButton);
    QTRY_VERIFY(dialogsTitled(QStringLiteral("STR_VERIFY_ERROR_POPUP_TITLE")).isEmpty());
    QVERIFY(_page);
    // The fake is changed while the launcher runs, so the same page gets a different answer on its
    // next check.
    _signature->verdict = {true, QString()};
    // The refused file was deleted, so this press only downloads. The hand-over takes a second
    // press, once the file exists and the caption is back.
    pressUpdate();
    QTRY_VERIFY(QFile::exists(program));
    QTRY_COMPARE(_page->view()->caption()->text(), QStringLiteral("시작하기"));
    pressUpdate();
    QTRY_COMPARE(_launcher->exit.codes, QList<int>{0});
    // One check for the refused hand-over and one for the accepted one; the press that only
    // downloaded adds none.
    QCOMPARE(_signature->calls.size(), 2);
    QCOMPARE(_commands->calls.size(), 1);
    QCOMPARE(_commands->calls.first().name, QStringLiteral("run_background.vbs"));
}

// The update page closed while its program is checked: the hand-over step ends with it, so a
// page opened later hands over all the same instead of ignoring every press.
void TestSetupSignature::updatePageClosedDuringTheCheckLeavesNoStepBehind() {
    _signature->verdict = {false, refusedByFake};
    startLauncher(QStringLiteral("SETUP_SIGNER_SHA256=") + pinA + u'\n');
    openUpdate();
    QTRY_COMPARE(_page->view()->caption()->text(), QStringLiteral("시작하기"));
    core::Navigator* frame = _launcher->frame();
    bool stepRanDuringCheck = false;
    bool pageGoneDuringCheck = false;
    // Replaces the recorder set in init(). It runs in the middle of the check, so the page is
    // closed while the hand-over step is still waiting for its verdict.
    _signature->onVerify = [&]() {
        stepRanDuringCheck = downloads()->isLauncherInstalling;
        frame->pop();
        // Deferred deletions normally wait for the event loop; sending them here destroys the page
        // before the verdict is returned.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pageGoneDuringCheck = !_page;
    };
    pressUpdate();
    QTRY_COMPARE(_signature->calls.size(), 1);
    // Without this the test could pass on a step that had not begun, and closing the page would
    // prove nothing.
    QVERIFY(stepRanDuringCheck);
    QVERIFY(pageGoneDuringCheck);
    // Lets anything still queued run first, so the checks below would catch a late hand-over or a
    // flag left set.
    testing_support::deliverQueued();
    QVERIFY(!downloads()->isLauncherInstalling);
    QVERIFY(_commands->calls.isEmpty());

    // The callback refers to local variables and would also close the second page, so it is
    // removed before the next check.
    _signature->onVerify = nullptr;
    _signature->verdict = {true, QString()};
    // _page is null by now, so this waits for the new page and not for the one just closed.
    openUpdate();
    QTRY_COMPARE(_page->view()->caption()->text(), QStringLiteral("시작하기"));
    pressUpdate();
    QTRY_COMPARE(_launcher->exit.codes, QList<int>{0});
    // Only the second page handed over; the closed one added no command.
    QCOMPARE(_commands->calls.size(), 1);
    QCOMPARE(_commands->calls.first().name, QStringLiteral("run_background.vbs"));
}

// The tests click real widgets, so they need a full application object and not just a core one.
QTEST_MAIN(TestSetupSignature)
#include "test_setup_signature.moc"
