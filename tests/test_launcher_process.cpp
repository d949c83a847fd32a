#include "support/test_support.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The real launcher executable, started as a user would, with its .env pointed elsewhere.
class TestLauncherProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUpOutcome_data();
    void startUpOutcome();
};

void TestLauncherProcess::startUpOutcome_data() {
    QTest::addColumn<QByteArray>("envContent"); // empty: no file at all
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expectedLine");

    QTest::newRow("no .env") << QByteArray() << 1 << "FileNotFoundError";
    QTest::newRow("empty .env") << QByteArray("\n") << 1 << "EmptyEnvFileError";
    QTest::newRow("END_POINT missing")
        << QByteArray("SERVICE_PHASE=dev\nEND_POINT_LIVE=http://127.0.0.1:1/\n") << 1
        << "END_POINT variable not found. A non-null fallback is required for missing entries";
    QTest::newRow("live phase, END_POINT_LIVE missing")
        << QByteArray("SERVICE_PHASE=live\nEND_POINT=http://127.0.0.1:1/\n") << 1
        << "END_POINT_LIVE variable not found. A non-null fallback is required for missing entries";
    QTest::newRow("complete configuration") << testing_support::demoEnv().toUtf8() << 0 << "window shown";
}

void TestLauncherProcess::startUpOutcome() {
    QFETCH(QByteArray, envContent);
    QFETCH(int, exitCode);
    QFETCH(QString, expectedLine);
    QTemporaryDir dir;
    const QString envPath = dir.filePath(QStringLiteral("test.env"));
    if (!envContent.isEmpty()) {
        QFile file(envPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(envContent == "\n" ? QByteArray() : envContent);
    }
    QProcess launcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZENTHRA_LAUNCHER_ENV"), envPath);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ZENTHRA_LAUNCHER_EXIT_AFTER_SHOW"), QStringLiteral("1"));
    environment.insert(QStringLiteral("TMPDIR"), dir.path());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("ZENTHRA_LAUNCHER_REGISTRY"),
                       dir.filePath(QStringLiteral("registry.reg")));
    launcher.setProcessEnvironment(environment);
    launcher.setWorkingDirectory(dir.path());
    launcher.start(testing_support::launcherPath(), {});
    QVERIFY(launcher.waitForStarted());
    QVERIFY2(launcher.waitForFinished(60000), "the launcher must end by itself");
    const QString output = QString::fromUtf8(launcher.readAllStandardOutput());
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), exitCode);
    QVERIFY2(output.contains(expectedLine), qPrintable(output));
}

QTEST_GUILESS_MAIN(TestLauncherProcess)
#include "test_launcher_process.moc"
