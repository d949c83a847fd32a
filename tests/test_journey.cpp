#include "app/launcher_main.h"
#include "app/my_app.h"
#include "core/ui/navigator.h"
#include "features/home/view/home_page.h"
#include "features/home/widget/button_widget.h"
#include "features/launcher_app/view/launcher_app_page.h"
#include "features/launcher_app/widget/refresh_button.h"
#include "features/launcher_app/widget/right_side.h"
#include "features/launcher_app/widget/sidebar_widget.h"
#include "features/launcher_app/widget/window_buttons.h"
#include "golbal_variable.h"
#include "platform/platform_services.h"
#include "support/fake_platform.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QtTest>

using features::home::HomePage;

// The whole journey on Linux with nothing faked: the reference service's executable with the
// demo catalogue, the real download into the temporary folder, the demo setup program run by
// the platform's command interpreter, the emulated registry it writes, and the demo Zenthra
// started from the folder it recorded.
class TestJourney : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void installThenRun();

private:
    HomePage* home() const;
    QString caption() const;
    std::unique_ptr<testing_support::InstalledExitHandler> _exit;
    QProcess _service;
    QString _endPoint;
    QString _data;
};

void TestJourney::initTestCase() {
    app::initLauncherResources();
    _exit = std::make_unique<testing_support::InstalledExitHandler>();
    const QString tmp = qEnvironmentVariable("TMPDIR");
    QFile::remove(qEnvironmentVariable("ZENTHRA_LAUNCHER_REGISTRY"));
    QDir(tmp).removeRecursively();
    QDir().mkpath(tmp);
    _data = tmp + QStringLiteral("/data");
    qputenv("XDG_DATA_HOME", _data.toUtf8());
    // A machine described by an earlier run, so start-up goes straight on.
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/ZenthraLauncher");
    testing_support::writeMachineDescription(cache);

    // The launcher was installed by its own setup program, as on a user's machine.
    const QString demo = QStringLiteral(ZENTHRA_SOURCE_DIR "/tools/launcher-service/demo");
    QCOMPARE(
        QProcess::execute(QStringLiteral("sh"), {demo + QStringLiteral("/files/ZenthraLauncherSetup.sh")}),
        0);

    _service.setProgram(QStringLiteral(ZENTHRA_BIN_DIR "/launcher-service"));
    _service.setArguments({QStringLiteral("--catalog"), demo + QStringLiteral("/catalogue.json"),
                           QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    _service.start();
    QVERIFY(_service.waitForStarted());
    QByteArray output;
    while (!output.contains('\n') && _service.waitForReadyRead(10000))
        output += _service.readAllStandardOutput();
    const qsizetype at = output.indexOf("http://");
    QVERIFY2(at >= 0, output.constData());
    _endPoint = QString::fromUtf8(output.mid(at).split('\n').value(0).trimmed());
}

void TestJourney::cleanupTestCase() {
    _exit.reset();
    _service.kill();
    _service.waitForFinished();
}

HomePage* TestJourney::home() const {
    QWidget* screen = app::GlobalVariable::navigatorState.currentContext();
    return screen ? screen->findChild<HomePage*>() : nullptr;
}

QString TestJourney::caption() const {
    HomePage* page = home();
    if (!page || !page->view()->buttonView()->buttonWidget())
        return {};
    return page->view()->buttonView()->buttonWidget()->caption()->text();
}

void TestJourney::installThenRun() {
    testing_support::loadEnv(testing_support::demoEnv(_endPoint));
    testing_support::LogLines log;

    app::MyApp app;
    app.compose();
    app.resize(1280, 720);
    app.show();

    // Start-up ends on the home screen offering the installation, with no launcher update.
    QTRY_VERIFY_WITH_TIMEOUT(caption().contains(QStringLiteral("설치")), 20000);
    QCOMPARE(log.startingWith(QStringLiteral("LoadingProcessStepAddEvent")).size(), 4);
    QCOMPARE(app.page()->navigator()->routes().size(), 1);

    QTest::mouseClick(home()->view()->buttonView()->buttonWidget()->button(), Qt::LeftButton);
    const QString installed = _data + QStringLiteral("/ZenthraDemo/Zenthra");
    const auto recorded = []() {
        QFile registry(qEnvironmentVariable("ZENTHRA_LAUNCHER_REGISTRY"));
        return registry.open(QIODevice::ReadOnly) && registry.readAll().contains("Velmora\\Zenthra]");
    };
    // The setup step waits for the setup program to end, so the button decided after it already
    // shows what the program recorded: no refresh needed.
    QTRY_VERIFY_WITH_TIMEOUT(caption().contains(QStringLiteral("실행")), 20000);
    QVERIFY(recorded());
    QVERIFY(QFile::exists(installed + QStringLiteral("/Zenthra.exe")));
    QCOMPARE(log.startingWith(QStringLiteral("installProcess : ")), QStringList{});
    // The downloaded setup program does not stay behind.
    QVERIFY(
        !QFile::exists(platform::directories().temporaryDirectory() + QStringLiteral("/ZenthraSetup.exe")));

    QTest::mouseClick(home()->view()->buttonView()->buttonWidget()->button(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(_exit->codes, QList<int>{0}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(installed + QStringLiteral("/zenthra-runs.log")), 10000);
}

QTEST_MAIN(TestJourney)
#include "test_journey.moc"
