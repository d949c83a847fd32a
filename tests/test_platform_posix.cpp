#include "core/launcher_exception.h"
#include "platform/directories.h"
#include "platform/platform_services.h"
#include "platform/posix/host_description.h"

#include <QCoroTask>
#include <QFile>
#include <QtTest>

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

template <typename T>
T run(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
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
        const std::filesystem::path tempPath = platform::temporaryDirectory();
        qputenv("TMPDIR", oldTemp);
        qputenv("XDG_CACHE_HOME", oldCache);
        QCOMPARE(temp, dir.filePath(QStringLiteral("tmp")));
        QVERIFY(QFileInfo(temp).isDir());
        QCOMPARE(cache, dir.filePath(QStringLiteral("cache/ZenthraLauncher")));
        QVERIFY(QFileInfo(cache).isDir());
        QCOMPARE(QString::fromStdString(tempPath.string()), temp);
    }
};

QTEST_GUILESS_MAIN(TestPlatformPosix)
#include "test_platform_posix.moc"
