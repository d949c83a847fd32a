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
#include "platform/process_exit.h"
#include "support/service_fixture.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QtTest>

// The whole journey on Linux with nothing faked: the real service, the real download into the
// temporary folder, the setup program run by the platform's command interpreter, the emulated
// registry it writes, and Zenthra started from the folder it recorded.
class TestJourney : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void installThenRun();

private:
    HomePage* home() const;
    QString caption() const;
    QList<int> _exitCodes;
};

namespace {

// What a setup program does: install Zenthra and record it under its registry key.
const QByteArray kSetup = R"(#!/bin/sh
dest="$TMPDIR/zenthra-installed"
mkdir -p "$dest"
printf '#!/bin/sh\ntouch "%s/started"\n' "$dest" > "$dest/Zenthra.exe"
chmod +x "$dest/Zenthra.exe"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Zenthra]\r\n"Version"="1.2.0"\r\n"InstallPath"="%s"\r\n' "$dest" > "$ZENTHRA_LAUNCHER_REGISTRY.tmp"
mv "$ZENTHRA_LAUNCHER_REGISTRY.tmp" "$ZENTHRA_LAUNCHER_REGISTRY"
)";

const QByteArray kCatalogue =
    R"({ "zenthra": { "version": "1.2.0", "setupFile": "files/ZenthraSetup.exe" } })";

} // namespace

void TestJourney::initTestCase() {
    initLauncherResources();
    platform::setExitHandler([this](int code) { _exitCodes << code; });
    QFile::remove(qEnvironmentVariable("ZENTHRA_LAUNCHER_REGISTRY"));
    QDir(qEnvironmentVariable("TMPDIR")).removeRecursively();
    QDir().mkpath(qEnvironmentVariable("TMPDIR"));
    // A machine described by an earlier run, so start-up goes straight on.
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/ZenthraLauncher");
    testing_support::writeFile(cache, QStringLiteral("systemInfo.txt"),
                               R"({"memory":"17179869184","cpu":"Test CPU","gpu":"Test GPU"})");
}

HomePage* TestJourney::home() const {
    QWidget* screen = GlobalVariable::navigatorState.currentContext();
    return screen ? screen->findChild<HomePage*>() : nullptr;
}

QString TestJourney::caption() const {
    HomePage* page = home();
    if (!page || !page->view()->buttonView()->buttonWidget())
        return {};
    return page->view()->buttonView()->buttonWidget()->caption()->text();
}

void TestJourney::installThenRun() {
    testing_support::ServiceFixture service(kCatalogue, {{QStringLiteral("files/ZenthraSetup.exe"), kSetup}});
    QVERIFY(service.isListening());
    testing_support::loadEnv(testing_support::demoEnv(service.endPoint()));
    testing_support::LogLines log;

    MyApp app;
    app.compose();
    app.resize(1280, 720);
    app.show();

    // Start-up ends on the home screen offering the installation.
    QTRY_VERIFY_WITH_TIMEOUT(caption().contains(QStringLiteral("설치")), 20000);
    QCOMPARE(log.startingWith(QStringLiteral("LoadingProcessStepAddEvent")).size(), 4);

    QTest::mouseClick(home()->view()->buttonView()->buttonWidget()->button(), Qt::LeftButton);
    const QString registry = qEnvironmentVariable("ZENTHRA_LAUNCHER_REGISTRY");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(registry), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        !log.startingWith(QStringLiteral("del ")).isEmpty() ||
            !QFile::exists(qEnvironmentVariable("TMPDIR") + QStringLiteral("/ZenthraSetup.exe")),
        20000);
    // The setup program runs on after it was started; a refresh brings the button up to date.
    QTRY_VERIFY_WITH_TIMEOUT(!log.startingWith(QStringLiteral("InstallComfirmationCompleteEvent")).isEmpty(),
                             20000);
    QTest::mouseClick(app.page()->sidebar()->rightSide()->windowButtons()->refreshButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(caption().contains(QStringLiteral("실행")), 20000);
    QVERIFY(!QFile::exists(qEnvironmentVariable("TMPDIR") + QStringLiteral("/ZenthraSetup.exe")));

    QTest::mouseClick(home()->view()->buttonView()->buttonWidget()->button(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(_exitCodes, QList<int>{0}, 10000);
    const QString marker = qEnvironmentVariable("TMPDIR") + QStringLiteral("/zenthra-installed/started");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
}

QTEST_MAIN(TestJourney)
#include "test_journey.moc"
