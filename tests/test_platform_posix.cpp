#include "core/base/launcher_exception.h"
#include "platform/platform_services.h"
#include "platform/posix/host_description.h"
#include "platform/process_power_shell.h"
#include "platform/resident_memory.h"
#include "support/run_task.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryFile>
#include <QtTest>

#include <chrono>
#include <memory>
#include <optional>
#include <source_location>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeExecutable(const QString& path, const QByteArray& script) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What `task` gave; a task that failed or did not end fails the test and gives an empty value.
template <typename T>
T run(QCoro::Task<T> task, std::source_location where = std::source_location::current()) {
    return testing_support::runTask(std::move(task), nullptr, 30000, where).value_or(T{});
}

// What a query gave, or "failed: " and why.
QString outcomeOf(QCoro::Task<QString> query, std::source_location where = std::source_location::current()) {
    QString error;
    const std::optional<QString> answer = testing_support::runTask(std::move(query), &error, 30000, where);
    return answer ? *answer : QStringLiteral("failed: ") + error;
}

// Writes each argument on a line of its own into "args.txt" beside itself, then exits with 7.
const QByteArray recorder =
    "#!/bin/sh\ncd \"$(dirname \"$0\")\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done "
    "> args.tmp\nmv args.tmp args.txt\nexit 7\n";

} // namespace

class TestPlatformPosix : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startRunsProgramWithArgumentsUnparsed_data() {
        QTest::addColumn<int>("wait");
        QTest::newRow("without waiting") << int(platform::CommandInterpreter::Wait::forStart);
        QTest::newRow("waiting for its end") << int(platform::CommandInterpreter::Wait::forExit);
    }
    void startRunsProgramWithArgumentsUnparsed() {
        QFETCH(int, wait);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("set up & run"));
        QVERIFY(QDir().mkpath(folder));
        writeExecutable(folder + QStringLiteral("/setup file.exe"), recorder);
        const QStringList arguments{QStringLiteral("/VERYSILENT"), QStringLiteral("a b & c"),
                                    QStringLiteral("\"quoted\" $HOME; rm -rf x"), QStringLiteral("%PATH% ^")};
        const int code = run(platform::commandInterpreter().start(
            folder, QStringLiteral("setup file.exe"), arguments, platform::CommandInterpreter::Wait(wait)));
        if (wait == int(platform::CommandInterpreter::Wait::forExit)) {
            QCOMPARE(code, 7);
            QVERIFY(QFile::exists(folder + QStringLiteral("/args.txt")));
        } else {
            QCOMPARE(code, 0);
        }
        QTRY_COMPARE(readFile(folder + QStringLiteral("/args.txt")),
                     arguments.join(QLatin1Char('\n')).toUtf8() + '\n');
    }

    void startReportsWhatCannotStart_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("create");
        QTest::newRow("missing") << "Zenthra.exe" << false;
        QTest::newRow("not executable") << "notes.txt" << true;
        QTest::newRow("not from PATH") << "sh" << false;
    }
    void startReportsWhatCannotStart() {
        QFETCH(QString, name);
        QFETCH(bool, create);
        QTemporaryDir dir;
        if (create) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        for (const auto wait :
             {platform::CommandInterpreter::Wait::forStart, platform::CommandInterpreter::Wait::forExit})
            QVERIFY(run(platform::commandInterpreter().start(dir.path(), name, {}, wait)) != 0);
    }

    // A setup script larger than one argument may be (128 KiB on Linux) still runs, from its
    // file, and without an execute bit, like a program on Windows.
    void largeScriptRunsFromItsFile_data() {
        QTest::addColumn<int>("how"); // 0 start, 1 start and wait for exit, 2 startAndWait
        QTest::newRow("start") << 0;
        QTest::newRow("start, waiting for the exit") << 1;
        QTest::newRow("start and wait") << 2;
    }
    void largeScriptRunsFromItsFile() {
        QFETCH(int, how);
        QTemporaryDir dir;
        QByteArray script = "#!/bin/sh\n";
        while (script.size() < 129 * 1024)
            script += "# a setup program carries its payload along with it, line after line\n";
        script += "printf '%s|' \"$@\" > \"$(dirname \"$0\")/ran.tmp\"\nmv \"$(dirname \"$0\")/ran.tmp\" "
                  "\"$(dirname \"$0\")/ran\"\nexit 5\n";
        QFile file(dir.filePath(QStringLiteral("ZenthraSetup.exe")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        const QStringList arguments{QStringLiteral("/VERYSILENT"), QStringLiteral("a b")};
        auto& interpreter = platform::commandInterpreter();
        if (how == 2) {
            const auto end =
                run(interpreter.startAndWait(dir.path(), QStringLiteral("ZenthraSetup.exe"), arguments));
            QCOMPARE(int(end.kind), int(platform::CommandInterpreter::ProgramEnd::Kind::exited));
            QCOMPARE(end.code, 5);
        } else {
            const auto wait = how == 0 ? platform::CommandInterpreter::Wait::forStart
                                       : platform::CommandInterpreter::Wait::forExit;
            QCOMPARE(run(interpreter.start(dir.path(), QStringLiteral("ZenthraSetup.exe"), arguments, wait)),
                     how == 0 ? 0 : 5);
        }
        QTRY_COMPARE(readFile(dir.filePath(QStringLiteral("ran"))), QByteArray("/VERYSILENT|a b|"));
    }

    void startAndWaitReportsWhatDidNotStart() {
        QTemporaryDir dir;
        const auto end = run(
            platform::commandInterpreter().startAndWait(dir.path(), QStringLiteral("ZenthraSetup.exe"), {}));
        QCOMPARE(int(end.kind), int(platform::CommandInterpreter::ProgramEnd::Kind::notStarted));
        QCOMPARE(end.reason, QStringLiteral("The system cannot find the file specified."));
        // On Windows the elevation prompt's "No" is the user declining, never a retry.
        QCOMPARE(int(platform::programEndFromStartError(1223, QStringLiteral("x")).kind),
                 int(platform::CommandInterpreter::ProgramEnd::Kind::declined));
        QCOMPARE(int(platform::programEndFromStartError(32, QStringLiteral("x")).kind),
                 int(platform::CommandInterpreter::ProgramEnd::Kind::notStarted));
    }

    // The update script is watched for its first moments: one that fails at once is told with
    // its code, one that runs on is left running past the watch.
    void scriptIsWatchedForItsStart_data() {
        QTest::addColumn<QByteArray>("script"); // empty: none there
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        using K = platform::CommandInterpreter::ProgramEnd::Kind;
        QTest::newRow("fails at once") << QByteArray("#!/bin/sh\nexit 3\n") << false << int(K::exited) << 3;
        QTest::newRow("ends at once") << QByteArray("#!/bin/sh\nexit 0\n") << false << int(K::exited) << 0;
        QTest::newRow("runs on") << QByteArray("#!/bin/sh\nsleep 5\ntouch ran-on\n") << true << int(K::exited)
                                 << 0;
        QTest::newRow("missing") << QByteArray() << false << int(K::notStarted) << 2;
    }
    void scriptIsWatchedForItsStart() {
        QFETCH(QByteArray, script);
        QFETCH(bool, running);
        QFETCH(int, kind);
        QFETCH(int, code);
        QTemporaryDir dir;
        if (!script.isEmpty())
            writeExecutable(dir.filePath(QStringLiteral("run_background.vbs")), script);
        const auto watch = run(platform::commandInterpreter().startScript(
            dir.path(), QStringLiteral("run_background.vbs"), {QStringLiteral("a b")}, 0, std::chrono::milliseconds(800)));
        QCOMPARE(watch.running, running);
        QCOMPARE(int(watch.end.kind), kind);
        QCOMPARE(watch.end.code, code);
        if (script.contains("sleep")) {
            // Not ended by the watch: it finishes its own run.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("ran-on"))), 15000);
        }
    }

    void delRemovesTheFile() {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("ZenthraSetup.exe")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(run(platform::commandInterpreter().del(dir.path(), QStringLiteral("ZenthraSetup.exe"))), 0);
        QVERIFY(!file.exists());
        QVERIFY(run(platform::commandInterpreter().del(dir.path(), QStringLiteral("ZenthraSetup.exe"))) != 0);
    }

    // A Powershell.exe on PATH is run as on Windows: the query is its one argument.
    void powerShellOnPathAnswers() {
        QTemporaryDir dir;
        writeExecutable(dir.filePath(QStringLiteral("Powershell.exe")),
                        "#!/bin/sh\necho \"Count : $#\"\necho \"Query : $1\"\necho oops >&2\nexit 3\n");
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", dir.path().toUtf8() + ':' + oldPath);
        const QString output =
            run(platform::powerShell().query(QStringLiteral("Get-WmiObject Win32_Processor")));
        qputenv("PATH", oldPath);
        QCOMPARE(output, QStringLiteral("Count : 1\nQuery : Get-WmiObject Win32_Processor\n"));
    }

    // Windows PowerShell reads an open input pipe to its end before it answers: the query must
    // give it nothing to wait on, or a first start would hang on the loading screen.
    void powerShellGetsNoInputToWaitOn() {
        QTemporaryDir dir;
        writeExecutable(dir.filePath(QStringLiteral("Powershell.exe")),
                        "#!/bin/sh\ncat > /dev/null\necho \"Input : $(readlink /proc/$$/fd/0)\"\n");
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", dir.path().toUtf8() + ':' + oldPath);
        // Short, so that a query left waiting fails here instead of holding the test.
        platform::ProcessPowerShell::setTimeLimit(std::chrono::seconds(10));
        const QString output =
            outcomeOf(platform::powerShell().query(QStringLiteral("Get-WmiObject Win32_Processor")));
        platform::ProcessPowerShell::setTimeLimit(platform::ProcessPowerShell::defaultTimeLimit);
        qputenv("PATH", oldPath);
        QCOMPARE(output, QStringLiteral("Input : /dev/null\n"));
    }

    // One that never answers is ended at the time limit, and the query fails with the reason.
    void powerShellThatNeverAnswersIsEnded() {
        QTemporaryDir dir;
        writeExecutable(
            dir.filePath(QStringLiteral("Powershell.exe")),
            "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\necho \"Name : early\"\nexec sleep 600\n");
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", dir.path().toUtf8() + ':' + oldPath);
        platform::ProcessPowerShell::setTimeLimit(std::chrono::milliseconds(500));
        const QString outcome =
            outcomeOf(platform::powerShell().query(QStringLiteral("Get-WmiObject Win32_Processor")));
        platform::ProcessPowerShell::setTimeLimit(platform::ProcessPowerShell::defaultTimeLimit);
        qputenv("PATH", oldPath);
        QCOMPARE(outcome, QStringLiteral("failed: no answer within 0.5 s, ended"));
        bool ok = false;
        const pid_t pid = readFile(dir.filePath(QStringLiteral("pid"))).trimmed().toInt(&ok);
        QVERIFY(ok && pid > 0);
        // Ended and reaped: the process is gone, not left running or as a zombie.
        QVERIFY(::kill(pid, 0) != 0);
    }

    void hostDescriptionFromProcAndSys() {
        QTemporaryDir root;
        auto write = [&root](const QString& path, const QByteArray& bytes) {
            QDir().mkpath(QFileInfo(root.filePath(path)).path());
            QFile file(root.filePath(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write(QStringLiteral("proc/cpuinfo"),
              "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) "
              "Core(TM) i7-9700K CPU @ 3.60GHz\n\nprocessor\t: 1\n");
        write(QStringLiteral("proc/meminfo"), "MemTotal:       16318480 kB\nMemFree: 1 kB\n");
        write(QStringLiteral("sys/bus/pci/devices/0000:00:02.0/class"), "0x030000\n");
        write(QStringLiteral("sys/bus/pci/devices/0000:00:02.0/vendor"), "0x10de\n");
        write(QStringLiteral("sys/bus/pci/devices/0000:00:02.0/device"), "0x2484\n");

        QCOMPARE(platform::posix::answerQuery(QStringLiteral("Get-WmiObject Win32_Processor"), root.path()),
                 QStringLiteral("\nDeviceID : CPU0\nName     : Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz\n"));
        QVERIFY(
            platform::posix::answerQuery(QStringLiteral("Get-WmiObject Win32_PhysicalMemory"), root.path())
                .contains(QStringLiteral("Capacity : 16710123520\n")));
        QVERIFY(
            platform::posix::answerQuery(QStringLiteral("Get-WmiObject win32_VideoController"), root.path())
                .contains(QStringLiteral("Name     : PCI device 10de:2484\n")));

        write(QStringLiteral("usr/share/misc/pci.ids"),
              "# comment\n10de  NVIDIA Corporation\n\t2484  GA104 [GeForce RTX 3070]\n\t\t1043 8842  sub\n"
              "10df  Other\n");
        // 16 GiB then 8 GiB modules, the empty slot between them skipped; the first counts.
        QByteArray module(0x22, '\0');
        module[0] = 17;
        module[1] = 0x22;
        module[0x0C] = 0x00;
        module[0x0D] = 0x40; // 16384 MB
        write(QStringLiteral("sys/firmware/dmi/entries/17-0/raw"), module);
        write(QStringLiteral("sys/firmware/dmi/entries/17-1/raw"), QByteArray(module).replace(0x0D, 1, "\0"));
        module[0x0D] = 0x20;
        write(QStringLiteral("sys/firmware/dmi/entries/17-2/raw"), module);
        const QString memory =
            platform::posix::answerQuery(QStringLiteral("Get-WmiObject Win32_PhysicalMemory"), root.path());
        QVERIFY2(memory.startsWith(QStringLiteral("\nCapacity : 17179869184\n")), qPrintable(memory));
        QVERIFY(memory.contains(QStringLiteral("Capacity : 8589934592\n")));
        QVERIFY(
            platform::posix::answerQuery(QStringLiteral("get-wmiobject WIN32_VIDEOCONTROLLER"), root.path())
                .contains(QStringLiteral("Name     : NVIDIA Corporation GA104 [GeForce RTX 3070]\n")));
        QCOMPARE(platform::posix::answerQuery(QStringLiteral("Get-Date"), root.path()), QString());
    }

    void directoriesFollowTheEnvironment() {
        QTemporaryDir dir;
        const QByteArray oldTemp = qgetenv("TMPDIR");
        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("TMPDIR", dir.filePath(QStringLiteral("tmp/")).toUtf8());
        qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
        const QString temp = platform::directories().temporaryDirectory();
        const QString cache = platform::directories().cacheDirectory();
        qputenv("TMPDIR", oldTemp);
        qputenv("XDG_CACHE_HOME", oldCache);
        QCOMPARE(temp, dir.filePath(QStringLiteral("tmp/zenthra-launcher-%1").arg(::geteuid())));
        QVERIFY(QFileInfo(temp).isDir());
        QCOMPARE(cache, dir.filePath(QStringLiteral("cache/ZenthraLauncher")));
        QVERIFY(QFileInfo(cache).isDir());
    }

    // The temporary folder is every user's: the downloads go into a folder of this user's own,
    // 0700. A name another account took first (its folder, or a link aimed at a folder of this
    // user's) is passed over, and what it leads to is never touched; a folder of this user's with
    // looser rights is tightened.
    void downloadsGoToAFolderOfTheUsersOwn() {
        QTemporaryDir dir;
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", dir.path().toUtf8());
        const auto folder = [&dir](int n) {
            return dir.filePath(QStringLiteral("zenthra-launcher-%1").arg(::geteuid()) +
                                (n ? QStringLiteral("-%1").arg(n) : QString()));
        };
        const auto mode = [](const QString& path) {
            struct stat status {};
            ::lstat(QFile::encodeName(path).constData(), &status);
            return status.st_mode & 07777;
        };
        QCOMPARE(platform::directories().temporaryDirectory(), folder(0));
        QCOMPARE(mode(folder(0)), 0700u);
        // Made looser by hand: tightened, and still used.
        QCOMPARE(::chmod(QFile::encodeName(folder(0)).constData(), 0777), 0);
        QCOMPARE(platform::directories().temporaryDirectory(), folder(0));
        QCOMPARE(mode(folder(0)), 0700u);

        // Another account's folder under the name, then a link under the next one.
        QVERIFY(QDir(folder(0)).removeRecursively());
        QVERIFY(QDir().mkdir(folder(0)));
        QCOMPARE(::chown(QFile::encodeName(folder(0)).constData(), 65534, 65534), 0);
        const QString aimed = dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(aimed));
        const auto aimedMode = mode(aimed);
        QVERIFY(QFile::link(aimed, folder(1)));
        const QString taken = platform::directories().temporaryDirectory();
        qputenv("TMPDIR", oldTemp);
        QCOMPARE(taken, folder(2));
        QCOMPARE(mode(taken), 0700u);
        QVERIFY(QFileInfo(folder(1)).isSymLink());
        QCOMPARE(QDir(aimed).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(mode(aimed), aimedMode);
    }

    // What the start-up benchmark reads, and how pictures of a screen that has gone are given
    // back: read-only file pages, counted while touched, gone once released, read again after.
    void residentMemoryFollowsTouchedAndReleasedPages() {
        constexpr qint64 size = 32 * 1024 * 1024;
        QTemporaryFile file;
        QVERIFY(file.open());
        QByteArray chunk(1024 * 1024, '\0');
        for (qint64 i = 0; i < size / chunk.size(); ++i) {
            chunk.fill(static_cast<char>('a' + i % 26));
            QCOMPARE(file.write(chunk), chunk.size());
        }
        QVERIFY(file.flush());
        const uchar* data = file.map(0, size);
        QVERIFY(data);

        const long before = platform::residentKb();
        QVERIFY(before > 0);
        long sum = 0;
        for (qint64 at = 0; at < size; at += 4096)
            sum += data[at];
        const long touched = platform::residentKb();
        QVERIFY2(touched - before >= 24 * 1024,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(touched)));

        // An unaligned range: only the pages wholly inside go.
        platform::releaseResidentPages(data + 1, size - 1);
        const long released = platform::residentKb();
        QVERIFY2(touched - released >= 24 * 1024,
                 qPrintable(QStringLiteral("%1 -> %2").arg(touched).arg(released)));
        long again = 0;
        for (qint64 at = 0; at < size; at += 4096)
            again += data[at];
        QCOMPARE(again, sum);
        QCOMPARE(data[size - 1], static_cast<uchar>('a' + (size / chunk.size() - 1) % 26));
    }
};

QTEST_GUILESS_MAIN(TestPlatformPosix)
#include "test_platform_posix.moc"
