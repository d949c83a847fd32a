#include "app/launcher_main.h"
#include "app/my_app.h"
#include "core/network/network_controller.h"
#include "core/ui/navigator.h"
#include "features/app_info/bloc/app_info_bloc.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/dialog/view/common_dialog.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/launcher_app/view/launcher_app_page.h"
#include "platform/connectivity.h"
#include "support/fake_connectivity.h"
#include "support/fake_platform.h"
#include "support/launcher_fixture.h"
#include "support/run_task.h"
#include "support/service_fixture.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QtTest>

using features::app_info::AppInfoBloc;
using features::app_info::AppInfoRepository;
using features::app_info::EZenthraAppState;
using features::app_info::UpdateAppInfoEvent;
using features::dialog::CommonDialog;
using features::launcher_app::LauncherAppRepository;

Q_DECLARE_METATYPE(features::app_info::EZenthraAppState)

namespace {

const QString fatalTitle = QStringLiteral("STR_NO_ENABLE_VERSION_ERROR_POPUP_TITLE");
const QString guideTitle = QStringLiteral("STR_DOWNLOAD_GUIDE_POPUP_TITLE");

// The two keys of the demo configuration; `zenthra` and `launcher` are the value lines of each,
// and a null text leaves that key out.
void writeRegistry(const QString& zenthra, const QString& launcher = QString()) {
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\n\n");
    if (!launcher.isNull())
        text += QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\ZenthraLauncher]\n") + launcher +
                QStringLiteral("\n");
    if (!zenthra.isNull())
        text += QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Zenthra]\n") + zenthra +
                QStringLiteral("\n");
    QFile file(qEnvironmentVariable("ZENTHRA_LAUNCHER_REGISTRY"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(testing_support::utf16RegFile(text));
}

// A catalogue offering the given versions; an empty version offers nothing for that app.
QByteArray catalogue(const QString& zenthra, const QString& launcher = QString()) {
    QStringList parts;
    if (!zenthra.isEmpty())
        parts << QStringLiteral(R"("zenthra": { "version": "%1", "setupFile": "files/ZenthraSetup.exe" })")
                     .arg(zenthra);
    if (!launcher.isEmpty())
        parts << QStringLiteral(
                     R"("launcher": { "version": "%1", "setupFile": "files/ZenthraLauncherSetup.exe" })")
                     .arg(launcher);
    parts << QStringLiteral(R"("notices": [])");
    return (u'{' + parts.join(u',') + u'}').toUtf8();
}

// A folder with Zenthra's executable in it, as its setup program leaves it.
QString zenthraFolder() {
    return testing_support::placeZenthraExecutable(QDir::temp().filePath(QStringLiteral("Zenthra")));
}

} // namespace

// What the registry and the service's answer make of Zenthra's state, the versions the login
// carries, and the dialogs the update pass raises, through the real start-up.
class TestAppInfo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void decisionTable_data();
    void decisionTable();
    void nothingUsableKeepsTheState();
    void logLinesAndLoginVersions();
    void fatalDialogComesBeforeTheGuide();
    void missingPathKeyDiscardsTheVersion();

private:
    void startAndReachHome(const QByteArray& catalogueJson);
    QList<CommonDialog*> openDialogs() const { return _launcher->openDialogs(); }
    QStringList titles() const;
    AppInfoRepository* repository() const { return _launcher->versions(); }
    QString loginLine() const;

    std::unique_ptr<testing_support::LauncherFixture> _launcher;
};

void TestAppInfo::initTestCase() {
    app::initLauncherResources();
}

void TestAppInfo::init() {
    // These tests write the registry as a .reg file, as a developer's machine holds it.
    _launcher = std::make_unique<testing_support::LauncherFixture>(
        testing_support::LauncherFixture::RegistryFrom::regFile);
}

void TestAppInfo::cleanup() {
    _launcher.reset();
}

void TestAppInfo::startAndReachHome(const QByteArray& catalogueJson) {
    _launcher->serve(catalogueJson);
    _launcher->compose();
    _launcher->show();
    QTRY_COMPARE(_launcher->currentRoute(), QStringLiteral("/home"));
    // The update pass posts the fatal-error dialog, the install button's decision and the
    // launcher-update guide, in that order: once the decision is logged, the guide is queued.
    QTRY_VERIFY(!_launcher->log.startingWith(QStringLiteral("InstallComfirmationCompleteEvent ")).isEmpty());
    testing_support::deliverQueued();
}

QStringList TestAppInfo::titles() const {
    QStringList found;
    for (CommonDialog* dialog : openDialogs())
        found << dialog->titleKey;
    return found;
}

QString TestAppInfo::loginLine() const {
    for (const QString& line : _launcher->log.startingWith(QStringLiteral("req : "))) {
        if (line.contains(QStringLiteral("cpuName")))
            return line;
    }
    return QString();
}

void TestAppInfo::decisionTable_data() {
    QTest::addColumn<QString>("zenthraKey"); // value lines; "-": no key at all
    QTest::addColumn<QString>("offered");    // the service's current Zenthra; empty: none
    QTest::addColumn<EZenthraAppState>("state");
    QTest::addColumn<bool>("fatal");
    QTest::addColumn<QString>("playServiceVersion"); // empty: not in the login
    QTest::addColumn<QString>("pathLine");

    // %FOLDER%: a folder holding Zenthra's executable (made by the test).
    const QString path = QStringLiteral("\"InstallPath\"=\"%FOLDER%\"\n");
    const QString v100 = QStringLiteral("\"Version\"=\"1.0.0\"\n");
    const QString v120 = QStringLiteral("\"Version\"=\"1.2.0\"\n");
    const QString installedAt = QStringLiteral("zenthra InstallPath: %FOLDER%");
    const QString noPath = QStringLiteral("zenthra InstallPath: null");
    // The service offers a setup program whenever the login does not carry its current version.
    QTest::newRow("installed, update offered")
        << v100 + path << "1.2.0" << EZenthraAppState::updateRequired << false << "1.0.0" << installedAt;
    QTest::newRow("installed and current")
        << v120 + path << "1.2.0" << EZenthraAppState::readyToRun << false << "1.2.0" << installedAt;
    QTest::newRow("no key, offered") << "-"
                                     << "1.2.0" << EZenthraAppState::notInstall << false << ""
                                     << "";
    QTest::newRow("no key, nothing offered") << "-"
                                             << "" << EZenthraAppState::notInstall << true << ""
                                             << "";
    QTest::newRow("path is empty text, offered")
        << v100 + "\"InstallPath\"=\"\"\n"
        << "1.2.0" << EZenthraAppState::notInstall << false << "1.0.0"
        << "zenthra InstallPath: ";
    QTest::newRow("path is empty text, current version")
        << v120 + "\"InstallPath\"=\"\"\n"
        << "1.2.0" << EZenthraAppState::notInstall << true << "1.2.0"
        << "zenthra InstallPath: ";
    QTest::newRow("path without a version")
        << path << "1.2.0" << EZenthraAppState::updateRequired << false << "" << installedAt;
    QTest::newRow("path without a version, nothing offered")
        << path << "" << EZenthraAppState::readyToRun << false << "" << installedAt;
    QTest::newRow("version without a path")
        << v100 << "1.2.0" << EZenthraAppState::notInstall << false << "1.0.0" << noPath;
    QTest::newRow("path stored as a number")
        << v120 + "\"InstallPath\"=dword:00000001\n"
        << "1.2.0" << EZenthraAppState::notInstall << true << "1.2.0" << noPath;
}

void TestAppInfo::decisionTable() {
    QFETCH(QString, zenthraKey);
    QFETCH(QString, offered);
    QFETCH(EZenthraAppState, state);
    QFETCH(bool, fatal);
    QFETCH(QString, playServiceVersion);
    QFETCH(QString, pathLine);
    const QString folder = zenthraFolder();
    zenthraKey.replace(QStringLiteral("%FOLDER%"), folder);
    pathLine.replace(QStringLiteral("%FOLDER%"), folder);
    writeRegistry(zenthraKey == QLatin1String("-") ? QString() : zenthraKey);
    startAndReachHome(catalogue(offered));

    QCOMPARE(toString(repository()->zenthraAppInfo.appState), toString(state));
    QTRY_COMPARE(titles(), fatal ? QStringList{fatalTitle} : QStringList{});
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("zenthra InstallPath: ")),
             pathLine.isEmpty() ? QStringList{} : QStringList{pathLine});
    const QString login = loginLine();
    QVERIFY(!login.isEmpty());
    QVERIFY2(login.contains(QStringLiteral("playServiceVersion")) == !playServiceVersion.isEmpty(),
             qPrintable(login));
    if (!playServiceVersion.isEmpty())
        QVERIFY2(login.contains(playServiceVersion), qPrintable(login));
    // No launcher key: the login carries no launcher version either.
    QVERIFY2(!login.contains(QStringLiteral("launcherServiceVersion")), qPrintable(login));
    if (fatal) {
        QTest::mouseClick(openDialogs()[0]->buttonWidgets()[0], Qt::LeftButton);
        QCOMPARE(_launcher->exit.codes, QList<int>{0});
    }
}

void TestAppInfo::nothingUsableKeepsTheState() {
    writeRegistry(QStringLiteral("\"Version\"=\"1.2.0\"\n\"InstallPath\"=\"%1\"\n").arg(zenthraFolder()));
    startAndReachHome(catalogue(QStringLiteral("1.2.0")));
    QCOMPARE(toString(repository()->zenthraAppInfo.appState), toString(EZenthraAppState::readyToRun));
    QVERIFY(openDialogs().isEmpty());

    // Zenthra gone from the disk, nothing offered: the state the button shows is not rewritten.
    repository()->zenthraAppInfo.installedPath.reset();
    _launcher->app->state().launcherAppBloc()->appInfoBloc()->add(UpdateAppInfoEvent{});
    QTRY_COMPARE(titles(), QStringList{fatalTitle});
    QCOMPARE(toString(repository()->zenthraAppInfo.appState), toString(EZenthraAppState::readyToRun));
}

void TestAppInfo::logLinesAndLoginVersions() {
    const QString folder = zenthraFolder();
    writeRegistry(QStringLiteral("\"Version\"=\"1.2.0\"\n\"InstallPath\"=\"%1\"\n").arg(folder),
                  QStringLiteral("\"Version\"=\"0.9.0\"\n\"InstallPath\"=\"C:\\\\Launcher\"\n"));
    startAndReachHome(catalogue(QStringLiteral("1.2.0"), QStringLiteral("1.0.0")));
    QStringList registryLines;
    for (const QString& line : _launcher->log.lines()) {
        if (line.startsWith(QStringLiteral("launcher ")) || line.startsWith(QStringLiteral("zenthra ")))
            registryLines << line;
    }
    QCOMPARE(registryLines,
             QStringList({"launcher InstallVersion: 0.9.0", "launcher zenthraInstallPath: C:\\Launcher",
                          "zenthra InstallVersion: 1.2.0", "zenthra InstallPath: " + folder}));
    const QString login = loginLine();
    QVERIFY2(login.contains(QStringLiteral("launcherServiceVersion")) &&
                 login.contains(QStringLiteral("0.9.0")),
             qPrintable(login));
    QVERIFY2(login.contains(QStringLiteral("playServiceVersion")) && login.contains(QStringLiteral("1.2.0")),
             qPrintable(login));
    // A newer launcher is offered: the guide dialog, and Zenthra is ready.
    QVERIFY(!repository()->launcherAppInfo.downloadURL.isEmpty());
    QCOMPARE(toString(repository()->zenthraAppInfo.appState), toString(EZenthraAppState::readyToRun));
    QTRY_COMPARE(titles(), QStringList{guideTitle});
    // At every update pass, not only the first.
    _launcher->app->state().launcherAppBloc()->appInfoBloc()->add(UpdateAppInfoEvent{});
    QTRY_COMPARE(titles(), QStringList({guideTitle, guideTitle}));
}

void TestAppInfo::fatalDialogComesBeforeTheGuide() {
    writeRegistry(QString());
    startAndReachHome(catalogue(QString(), QStringLiteral("1.0.0")));
    // The no-usable-version dialog ends up in front: the user cannot go on to an update of a
    // launcher that has nothing to start, only end it.
    QTRY_COMPARE(titles(), QStringList({guideTitle, fatalTitle}));
    QCOMPARE(toString(repository()->zenthraAppInfo.appState), toString(EZenthraAppState::notInstall));
    QCOMPARE(_launcher->frame()->top()->page(), openDialogs().last());
    QTest::mouseClick(openDialogs().last()->buttonWidgets()[0], Qt::LeftButton);
    QCOMPARE(_launcher->exit.codes, QList<int>{0});
}

void TestAppInfo::missingPathKeyDiscardsTheVersion() {
    const QString folder = zenthraFolder();
    writeRegistry(QStringLiteral("\"Version\"=\"1.2.0\"\n\"InstallPath\"=\"%1\"\n").arg(folder),
                  QStringLiteral("\"Version\"=\"0.9.0\"\n\"InstallPath\"=\"C:\\\\Launcher\"\n"));
    testing_support::ServiceFixture service(catalogue(QStringLiteral("1.2.0")));
    QString env = testing_support::demoEnv(service.endPoint());
    QVERIFY(env.contains(QStringLiteral("INSTALL_PATH=InstallPath\n")));
    env.remove(QStringLiteral("INSTALL_PATH=InstallPath\n"));
    testing_support::loadEnv(env);
    LauncherAppRepository launcherAppRepository;
    network::NetworkController controller;
    AppInfoBloc bloc(&launcherAppRepository, &controller);
    AppInfoRepository* info = launcherAppRepository.appInfoRepository();
    info->zenthraAppInfo.installedVersion = QStringLiteral("stale");

    QVERIFY(testing_support::runTask(bloc.loadRegistryAppInfo()));
    // Each version was read and logged, then thrown away with the path that could not be read.
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("zenthra InstallVersion: ")),
             QStringList{QStringLiteral("zenthra InstallVersion: 1.2.0")});
    QCOMPARE(_launcher->log.startingWith(QStringLiteral("launcher InstallVersion: ")),
             QStringList{QStringLiteral("launcher InstallVersion: 0.9.0")});
    QVERIFY(_launcher->log.startingWith(QStringLiteral("zenthra InstallPath: ")).isEmpty());
    QVERIFY(!info->zenthraAppInfo.installedVersion && !info->zenthraAppInfo.installedPath);
    QVERIFY(!info->launcherAppInfo.installedVersion && !info->launcherAppInfo.installedPath);

    QVERIFY(testing_support::runTask(bloc.loadServerAppInfo()));
    const QString login = loginLine();
    QVERIFY2(!login.isEmpty() && !login.contains(QStringLiteral("ServiceVersion")), qPrintable(login));
    QVERIFY(!info->zenthraAppInfo.downloadURL.isEmpty());
}

QTEST_MAIN(TestAppInfo)
#include "test_app_info.moc"
