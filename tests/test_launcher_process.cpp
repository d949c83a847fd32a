#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// The real launcher executable, started as a user would, with its .env pointed elsewhere.
class TestLauncherProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUpOutcome_data();
    void startUpOutcome();
    void logFileInTheCacheFolder_data();
    void logFileInTheCacheFolder();
    void secondStartHandsOverToTheFirst();
    void cacheFolderAsMachinesLeaveIt_data();
    void cacheFolderAsMachinesLeaveIt();
    void handOverOnlyToThisUsersListener();
    void missingDialogKeysAreSaidOnceAtStart();
};

namespace {

// The launcher as a process of its own in `dir` (its .env, cache, temporary folder and registry
// there), offscreen. A null `env` leaves the .env out.
void prepare(QProcess& launcher, const QTemporaryDir& dir, const QByteArray& env, bool exitAfterShow) {
    const QString envPath = dir.filePath(QStringLiteral("test.env"));
    if (!env.isNull()) {
        QFile file(envPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(env);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZENTHRA_LAUNCHER_ENV"), envPath);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (exitAfterShow)
        environment.insert(QStringLiteral("ZENTHRA_LAUNCHER_EXIT_AFTER_SHOW"), QStringLiteral("1"));
    environment.insert(QStringLiteral("TMPDIR"), dir.path());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("ZENTHRA_LAUNCHER_REGISTRY"),
                       dir.filePath(QStringLiteral("registry.reg")));
    launcher.setProcessEnvironment(environment);
    launcher.setWorkingDirectory(dir.path());
}

// Waits until the process has printed `line` (a line starting with it), gathering its output.
bool waitForLine(QProcess& process, QString& output, const QString& line, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        output += QString::fromUtf8(process.readAllStandardOutput());
        if (output.startsWith(line) || output.contains(u'\n' + line))
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(200);
    }
    return false;
}

// The per-user cache folder of a launcher prepared in `dir`, and its lock file's path.
QString cacheFolder(const QTemporaryDir& dir) {
    return dir.filePath(QStringLiteral("cache/ZenthraLauncher"));
}
QString lockPath(const QTemporaryDir& dir) {
    const QString folder = cacheFolder(dir);
    return folder + QStringLiteral("/ZenthraLauncher-") +
           QString::fromLatin1(
               QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16)) +
           QStringLiteral(".lock");
}

QByteArray fileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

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
    QProcess launcher;
    // Empty: no file at all; a lone line end: an empty file.
    prepare(launcher, dir,
            envContent.isEmpty() ? QByteArray()
            : envContent == "\n" ? QByteArray("")
                                 : envContent,
            true);
    launcher.start(testing_support::launcherPath(), {});
    QVERIFY(launcher.waitForStarted());
    QVERIFY2(launcher.waitForFinished(60000), "the launcher must end by itself");
    const QString output = QString::fromUtf8(launcher.readAllStandardOutput());
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), exitCode);
    QVERIFY2(output.contains(expectedLine), qPrintable(output));
}

void TestLauncherProcess::logFileInTheCacheFolder_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("said");
    QTest::newRow("a file name") << "launcher.log" << true << "";
    QTest::newRow("a path is refused")
        << "../launcher.log" << false
        << "log file not used : LOG_FILE_NAME must be a file name : ../launcher.log";
    // Opened by the system, the name would end at the NUL: launcher.log.
    QTest::newRow("a NUL is refused")
        << QStringLiteral("launcher.log") + QChar(0) + QStringLiteral(".txt") << false
        << "log file not used : LOG_FILE_NAME must be a file name : launcher.log";
}

// LOG_FILE_NAME: the standard output keeps its lines, and the same lines, stamped, go to that
// file in the per-user cache folder.
void TestLauncherProcess::logFileInTheCacheFolder() {
    QFETCH(QString, name);
    QFETCH(bool, written);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QProcess launcher;
    prepare(launcher, dir, testing_support::demoEnv().toUtf8() + "\nLOG_FILE_NAME=" + name.toUtf8() + "\n",
            true);
    launcher.start(testing_support::launcherPath(), {});
    QVERIFY(launcher.waitForStarted());
    QVERIFY2(launcher.waitForFinished(60000), "the launcher must end by itself");
    QCOMPARE(launcher.exitCode(), 0);
    const QString output = QString::fromUtf8(launcher.readAllStandardOutput());
    QVERIFY2(output.contains(QStringLiteral("window shown")), qPrintable(output));
    if (!said.isEmpty())
        QVERIFY2(output.contains(said), qPrintable(output));
    const QString path = dir.filePath(QStringLiteral("cache/ZenthraLauncher/launcher.log"));
    QCOMPARE(QFile::exists(path), written);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("cache/launcher.log"))));
    if (!written)
        return;
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList fileLines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const QStringList outputLines = output.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!fileLines.isEmpty());
    // Every line written after the file was opened, in order, behind its 24-character stamp.
    const qsizetype first = outputLines.indexOf(fileLines.first().mid(24));
    QVERIFY2(first >= 0, qPrintable(fileLines.first()));
    QCOMPARE(fileLines.size(), outputLines.size() - first);
    for (qsizetype i = 0; i < fileLines.size(); ++i)
        QCOMPARE(fileLines[i].mid(24), outputLines[first + i]);
}

// A second start of the same user's launcher hands over to the first and ends with 0 before it
// reads the registry or asks the service anything; once the first is killed (no orderly end),
// the next start runs as usual.
void TestLauncherProcess::secondStartHandsOverToTheFirst() {
    // A short path: the hand-over socket lies beside the lock when its address fits.
    QTemporaryDir dir(QStringLiteral("/tmp/zl-XXXXXX"));
    const QByteArray env = testing_support::demoEnv().toUtf8();
    QProcess first;
    prepare(first, dir, env, false);
    first.start(testing_support::launcherPath(), {});
    QString firstOutput;
    QVERIFY2(waitForLine(first, firstOutput, QStringLiteral("LoadingProcessStepAddEvent")),
             qPrintable(firstOutput));

    QProcess second;
    prepare(second, dir, env, false);
    second.start(testing_support::launcherPath(), {});
    QVERIFY2(second.waitForFinished(30000), "a second launcher must end by itself");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    const QString secondOutput = QString::fromUtf8(second.readAllStandardOutput());
    QCOMPARE(secondOutput,
             QStringLiteral("single launcher : another launcher runs; it was asked to come to the front\n"));
    QVERIFY2(waitForLine(first, firstOutput,
                         QStringLiteral(
                             "single launcher : a later start handed over; the window comes to the front")),
             qPrintable(firstOutput));
    QCOMPARE(first.state(), QProcess::Running);

    first.kill();
    QVERIFY(first.waitForFinished(10000));
    QProcess third;
    prepare(third, dir, env, true);
    third.start(testing_support::launcherPath(), {});
    QVERIFY2(third.waitForFinished(60000), "the launcher must end by itself");
    const QString thirdOutput = QString::fromUtf8(third.readAllStandardOutput());
    QCOMPARE(third.exitCode(), 0);
    QVERIFY2(thirdOutput.contains(QStringLiteral("window shown")), qPrintable(thirdOutput));
    QVERIFY(!thirdOutput.contains(QStringLiteral("single launcher")));
    // Its end leaves no socket, and the folder it lies in is the user's alone.
    const QFileInfo run(cacheFolder(dir) + QStringLiteral("/run"));
    QVERIFY(run.isDir());
    QCOMPARE(run.permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
             QFile::Permissions());
    QVERIFY(!QFileInfo::exists(run.filePath() + QStringLiteral("/hand-over")));
}

// What players' machines leave in the cache folder. Whatever stands under the lock's or the log's
// name, the launcher shows its window: only a running launcher may end a start. A link is never
// written through, a FIFO never waited on.
void TestLauncherProcess::cacheFolderAsMachinesLeaveIt_data() {
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("said"); // empty: no line about the lock or the log at all

    const QString noLock =
        QStringLiteral("single launcher : the lock cannot be taken; this launcher runs without it");
    const QString noLog = QStringLiteral("log file not used : ");
    QTest::newRow("lock: empty") << "lock-empty"
                                 << "";
    QTest::newRow("lock: garbage") << "lock-garbage"
                                   << "";
    // In a container the next launcher can carry the same process id as the one killed before:
    // the file names a live process called ZenthraLauncher that holds no lock.
    QTest::newRow("lock: names a live launcher-named process") << "lock-live-pid"
                                                               << "";
    QTest::newRow("lock: a folder") << "lock-folder" << noLock;
    QTest::newRow("lock: a FIFO") << "lock-fifo" << noLock;
    QTest::newRow("cache folder: cannot be made") << "cache-is-file" << noLock;
    QTest::newRow("log: a link") << "log-link" << noLog;
    QTest::newRow("log: a dangling link") << "log-dangling-link" << noLog;
    QTest::newRow("log: a FIFO") << "log-fifo" << noLog;
}

void TestLauncherProcess::cacheFolderAsMachinesLeaveIt() {
    QFETCH(QString, planted);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString folder = cacheFolder(dir);
    const QString target = dir.filePath(QStringLiteral("elsewhere.txt"));
    const QString log = folder + QStringLiteral("/launcher.log");
    QVERIFY(QDir().mkpath(planted == QStringLiteral("cache-is-file") ? dir.filePath(QStringLiteral("cache"))
                                                                     : folder));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(target, "not the launcher's"));
    if (planted == QStringLiteral("lock-empty"))
        QVERIFY(write(lockPath(dir), ""));
    else if (planted == QStringLiteral("lock-garbage"))
        QVERIFY(write(lockPath(dir), QByteArray::fromHex("00ff2067617262616765200a0a0a")));
    QProcess namesake; // ends with the test function
    if (planted == QStringLiteral("lock-live-pid")) {
        // Named as the launcher is, so a lock that trusts a process id and name takes it for one.
        const QString sleeper = dir.filePath(QStringLiteral("ZenthraLauncher"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), sleeper));
        namesake.start(sleeper, {QStringLiteral("60")});
        QVERIFY(namesake.waitForStarted());
        QVERIFY(write(lockPath(dir), QByteArray::number(namesake.processId()) + "\nZenthraLauncher\n" +
                                         QSysInfo::machineHostName().toUtf8() + "\n"));
    } else if (planted == QStringLiteral("lock-folder"))
        QVERIFY(QDir().mkdir(lockPath(dir)));
    else if (planted == QStringLiteral("lock-fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(lockPath(dir)).constData(), 0600), 0);
    else if (planted == QStringLiteral("cache-is-file"))
        QVERIFY(write(folder, ""));
    else if (planted == QStringLiteral("log-link"))
        QVERIFY(QFile::link(target, log));
    else if (planted == QStringLiteral("log-dangling-link"))
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("made-through-a-link.txt")), log));
    else if (planted == QStringLiteral("log-fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);

    QProcess launcher;
    prepare(launcher, dir, testing_support::demoEnv().toUtf8() + "\nLOG_FILE_NAME=launcher.log\n", true);
    launcher.start(testing_support::launcherPath(), {});
    QVERIFY(launcher.waitForStarted());
    QVERIFY2(launcher.waitForFinished(60000), "the launcher must end by itself");
    const QString output = QString::fromUtf8(launcher.readAllStandardOutput());
    QCOMPARE(launcher.exitCode(), 0);
    QVERIFY2(output.contains(QStringLiteral("window shown")), qPrintable(output));
    if (said.isEmpty()) {
        QVERIFY2(!output.contains(QStringLiteral("single launcher")) &&
                     !output.contains(QStringLiteral("log file")),
                 qPrintable(output));
    } else {
        QVERIFY2(output.contains(said), qPrintable(output));
    }
    QCOMPARE(fileContent(target), QByteArray("not the launcher's"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("made-through-a-link.txt"))));
    namesake.kill();
    namesake.waitForFinished();
}

// A later start hands over only to a listener of this user's: with the lock held and another
// user's program listening under the hand-over's name, nothing is sent to it, and the start ends
// as one that found a launcher it cannot reach.
void TestLauncherProcess::handOverOnlyToThisUsersListener() {
    if (::geteuid() != 0)
        QSKIP("needs root to listen as another user");
    QTemporaryDir dir(QStringLiteral("/tmp/zl-XXXXXX"));
    const QString run = cacheFolder(dir) + QStringLiteral("/run");
    QVERIFY(QDir().mkpath(run));
    QVERIFY(QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Holds the lock as a running launcher does, and listens at the address as user 65534: the
    // socket is bound and listened on after the switch, so its peer is that user.
    const QString impostor = QStringLiteral(R"(
import fcntl, os, socket, sys
lock = open(sys.argv[1], 'a'); fcntl.flock(lock, fcntl.LOCK_EX)
server = socket.socket(socket.AF_UNIX); server.bind(sys.argv[2])
os.setresuid(65534, 65534, 65534); server.listen(4)
print('listening', flush=True)
server.settimeout(20)
try:
    peer, _ = server.accept(); peer.settimeout(3)
    print('received', repr(peer.recv(64)), flush=True)
except Exception as error:
    print('nothing', type(error).__name__, flush=True)
# The lock stays held until the test is done: a holder gone at once would let the start take it.
sys.stdin.read()
)");
    QProcess other;
    other.start(QStringLiteral("python3"),
                {QStringLiteral("-c"), impostor, lockPath(dir), run + QStringLiteral("/hand-over")});
    QString otherOutput;
    QVERIFY2(waitForLine(other, otherOutput, QStringLiteral("listening")),
             qPrintable(otherOutput + other.readAllStandardError()));

    QProcess launcher;
    prepare(launcher, dir, testing_support::demoEnv().toUtf8(), false);
    launcher.start(testing_support::launcherPath(), {});
    const bool ended = launcher.waitForFinished(30000);
    const QString output = QString::fromUtf8(launcher.readAllStandardOutput());
    QVERIFY2(ended,
             qPrintable(QStringLiteral("a start that cannot hand over must end by itself: ") + output));
    QCOMPARE(launcher.exitCode(), 0);
    QVERIFY2(output.contains(QStringLiteral("single launcher : another launcher holds the lock and did not "
                                            "answer : the listener is not this user's")),
             qPrintable(output));
    QVERIFY(!output.contains(QStringLiteral("asked to come to the front")));
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(30000));
    otherOutput += QString::fromUtf8(other.readAllStandardOutput());
    QVERIFY2(!otherOutput.contains(QStringLiteral("show")), qPrintable(otherOutput));
}

// The test configuration has no verify or disk-full texts: each missing key is said once, at
// start, and nothing else is.
void TestLauncherProcess::missingDialogKeysAreSaidOnceAtStart() {
    QTemporaryDir dir;
    QProcess launcher;
    prepare(launcher, dir, testing_support::demoEnv().toUtf8(), true);
    launcher.start(testing_support::launcherPath(), {});
    QVERIFY(launcher.waitForStarted());
    QVERIFY2(launcher.waitForFinished(60000), "the launcher must end by itself");
    const QStringList lines = QString::fromUtf8(launcher.readAllStandardOutput()).split(u'\n');
    QStringList missing;
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("missing key : ")))
            missing << line;
    }
    QCOMPARE(missing, (QStringList{QStringLiteral("missing key : STR_VERIFY_ERROR_POPUP_TITLE"),
                                   QStringLiteral("missing key : STR_VERIFY_ERROR_POPUP_DESC"),
                                   QStringLiteral("missing key : STR_DOWNLOAD_BUSY_POPUP_TITLE"),
                                   QStringLiteral("missing key : STR_DOWNLOAD_BUSY_POPUP_DESC"),
                                   QStringLiteral("missing key : STR_DISK_FULL_POPUP_TITLE"),
                                   QStringLiteral("missing key : STR_DISK_FULL_POPUP_DESC")}));
}

QTEST_GUILESS_MAIN(TestLauncherProcess)
#include "test_launcher_process.moc"
