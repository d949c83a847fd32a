// The Windows platform layer as Windows runs it: src/platform/windows/ is compiled with the
// mingw-w64 cross compiler into a small probe program (tests/windows/) and run under Wine, with
// the registry loaded by Wine's own `reg import` from the fixture the Linux registry tests read.

#include "support/fake_platform.h"
#include "support/wine_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using testing_support::Finished;
using testing_support::firstExecutable;
using testing_support::runProcess;
using testing_support::slowStepMs;
using testing_support::windowsPath;

namespace {

const QString fixtureKey = QString::fromLatin1(testing_support::registryFixtureKey);

QStringList splitFields(const QByteArray& bytes) {
    QStringList fields;
    qsizetype start = 0;
    for (qsizetype end; (end = bytes.indexOf('\0', start)) >= 0; start = end + 1)
        fields.append(QString::fromUtf8(bytes.mid(start, end - start)));
    return fields;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestPlatformWindows : public QObject {
    Q_OBJECT

    QString _compiler;
    QString _wine;
    QString _wineserver;
    QTemporaryDir _work{QDir::tempPath() + QStringLiteral("/windows-layer-XXXXXX")};
    QProcessEnvironment _environment;
    QString _probe;
    QString _echoFolder; // a name with blanks, & and %, so that the program's path is tested too

    QString path(const QString& name) const { return _work.filePath(name); }

    Finished wine(const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        process.setProcessEnvironment(_environment);
        // Away from every folder the requests name, so that nothing resolves by accident.
        process.setWorkingDirectory(path(QStringLiteral("elsewhere")));
        return runProcess(process, _wine, arguments, input);
    }

    // The probe's answer to one request, or why there was none.
    QString probe(const QStringList& request) {
        QByteArray input;
        for (const QString& field : request)
            input += field.toUtf8() + '\0';
        const Finished finished = wine({_probe}, input);
        return finished.ok ? QString::fromUtf8(finished.output)
                           : QStringLiteral("probe: ") + finished.problem;
    }

    // Windows path of a folder or file in the Wine prefix or on drive Z:, as a Unix path.
    QString unixPath(const QString& windows) const {
        QString rest = windows.mid(3);
        rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (windows.startsWith(QStringLiteral("Z:\\"), Qt::CaseInsensitive))
            return QLatin1Char('/') + rest;
        if (windows.startsWith(QStringLiteral("C:\\"), Qt::CaseInsensitive))
            return path(QStringLiteral("prefix/drive_c/")) + rest;
        return {};
    }

    QString echoFile(const QString& name) const { return _echoFolder + QLatin1Char('/') + name; }

    void removeEchoResults() {
        QFile::remove(echoFile(QStringLiteral("arguments.crt")));
        QFile::remove(echoFile(QStringLiteral("arguments.shell")));
    }

    void verifyEchoed(const QStringList& arguments) {
        // Both ways a Windows program splits its command line must give the vector back.
        QCOMPARE(splitFields(readFile(echoFile(QStringLiteral("arguments.crt")))), arguments);
        QCOMPARE(splitFields(readFile(echoFile(QStringLiteral("arguments.shell")))), arguments);
    }

private Q_SLOTS:
    void initTestCase() {
        _compiler = firstExecutable({QStringLiteral("x86_64-w64-mingw32-g++")});
        if (_compiler.isEmpty())
            QSKIP("x86_64-w64-mingw32-g++ not found: install g++-mingw-w64-x86-64-win32 to run the "
                  "Windows layer");
        const QString windres = firstExecutable({QStringLiteral("x86_64-w64-mingw32-windres")});
        if (windres.isEmpty())
            QSKIP("x86_64-w64-mingw32-windres not found: install binutils-mingw-w64-x86-64");
        // Debian keeps wine64 out of PATH and reaches it through the `wine` script.
        _wine = firstExecutable(
            {QStringLiteral("wine64"), QStringLiteral("wine"), QStringLiteral("/usr/lib/wine/wine64")});
        if (_wine.isEmpty())
            QSKIP("wine not found: install wine and wine64 to run the Windows layer");
        _wineserver = testing_support::findWineServer();
        QVERIFY2(_work.isValid(), qPrintable(_work.errorString()));

        _echoFolder = path(QStringLiteral("echo & co 100%"));
        QVERIFY(QDir().mkpath(_echoFolder));
        QVERIFY(QDir().mkpath(path(QStringLiteral("elsewhere"))));
        _probe = path(QStringLiteral("probe.exe"));
        const QString source = QStringLiteral(ZENTHRA_SOURCE_DIR);
        const QStringList flags = testing_support::mingwProbeFlags();
        // Both compilers run at once; the resource goes first since the probe links it.
        QProcess resource;
        Finished compiled =
            runProcess(resource, windres,
                       {source + QStringLiteral("/tests/windows/win32_probe.rc"), QStringLiteral("-O"),
                        QStringLiteral("coff"), QStringLiteral("-o"), path(QStringLiteral("probe.res.o"))});
        QVERIFY2(compiled.ok, qPrintable(compiled.problem));
        QProcess echoCompiler;
        echoCompiler.setProcessChannelMode(QProcess::MergedChannels);
        echoCompiler.start(_compiler,
                           flags + QStringList{source + QStringLiteral("/tests/windows/echo_arguments.cpp"),
                                               QStringLiteral("-o"), echoFile(QStringLiteral("echo.exe")),
                                               QStringLiteral("-lshell32")});
        QProcess probeCompiler;
        compiled = runProcess(
            probeCompiler, _compiler,
            flags + QStringList{source + QStringLiteral("/tests/windows/win32_probe.cpp"),
                                source + QStringLiteral("/src/platform/windows/win32_services.cpp"),
                                source + QStringLiteral("/src/platform/windows/window_metrics_windows.cpp"),
                                path(QStringLiteral("probe.res.o")), QStringLiteral("-o"), _probe,
                                QStringLiteral("-lshell32"), QStringLiteral("-lole32"),
                                QStringLiteral("-ladvapi32"), QStringLiteral("-lversion"),
                                QStringLiteral("-luuid")});
        QVERIFY2(compiled.ok, qPrintable(compiled.problem));
        QVERIFY(echoCompiler.waitForFinished(slowStepMs));
        QVERIFY2(echoCompiler.exitStatus() == QProcess::NormalExit && echoCompiler.exitCode() == 0,
                 echoCompiler.readAll().constData());

        _environment = testing_support::wineEnvironment(_work.path());
        QVERIFY(!_environment.isEmpty());
        QString problem;
        QVERIFY2(testing_support::keepWineServer(_wineserver, _environment, &problem), qPrintable(problem));

        // The registry editor writes UTF-16; Wine, like Windows, reads a file without byte-order
        // mark in the ANSI code page, which would garble the Korean text and the hex(2) data.
        const QString fixture = path(QStringLiteral("fixture.reg"));
        QVERIFY(writeFile(fixture, testing_support::utf16RegFile(testing_support::registryFixture())));
        const Finished imported =
            wine({QStringLiteral("reg"), QStringLiteral("import"), windowsPath(fixture)});
        QVERIFY2(imported.ok, qPrintable(imported.problem));
    }

    void cleanupTestCase() {
        // The prefix goes with the temporary folder; its server must not outlive it.
        if (!_wine.isEmpty())
            testing_support::endWineServer(_wineserver, _environment);
    }

    void registry_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("outcome");
        auto row = [](const char* label, const QString& key, const char* name, const QString& outcome) {
            QTest::newRow(label) << key << QString::fromUtf8(name) << outcome;
        };
        row("REG_SZ", fixtureKey, "Version", QStringLiteral("text 2.1.0"));
        row("backslashes, blanks and &", fixtureKey, "InstallPath",
            QStringLiteral("text C:\\Program Files\\Zenthra & Co"));
        row("quotes", fixtureKey, "Quoted", QStringLiteral("text say \"hi\""));
        row("Korean", fixtureKey, "Korean", QStringLiteral("text 젠트라"));
        row("REG_EXPAND_SZ not expanded", fixtureKey, "Expand", QStringLiteral("text %TEMP%\\z"));
        row("REG_LINK", fixtureKey, "Link", QStringLiteral("text C:\\z"));
        row("empty text", fixtureKey, "Empty", QStringLiteral("text "));
        row("name without regard to case", fixtureKey, "version", QStringLiteral("text 2.1.0"));
        row("key without regard to case", fixtureKey.toUpper(), "Version", QStringLiteral("text 2.1.0"));
        row("REG_DWORD is absent", fixtureKey, "Count", QStringLiteral("absent"));
        row("REG_MULTI_SZ is absent", fixtureKey, "Multi", QStringLiteral("absent"));
        row("REG_BINARY is absent", fixtureKey, "Binary", QStringLiteral("absent"));
        row("missing value is absent", fixtureKey, "Missing", QStringLiteral("absent"));
        row("parent key opens, holds no value", QStringLiteral("SOFTWARE\\Velmora"), "Version",
            QStringLiteral("absent"));
        // ERROR_FILE_NOT_FOUND
        row("missing key is an error", QStringLiteral("SOFTWARE\\Velmora\\Nobody"), "Version",
            QStringLiteral("error 2"));
    }
    void registry() {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, outcome);
        QCOMPARE(probe({QStringLiteral("reg"), key, name}), outcome);
    }

    void startArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("blanks") << QStringList{QStringLiteral("two words"), QStringLiteral(" edges ")};
        QTest::newRow("ampersands") << QStringList{QStringLiteral("a&b"), QStringLiteral("&"),
                                                   QStringLiteral("& del /q *.*")};
        QTest::newRow("other command characters")
            << QStringList{QStringLiteral("^x"),  QStringLiteral("%PATH%"), QStringLiteral("a|b"),
                           QStringLiteral("<in"), QStringLiteral(">out"),   QStringLiteral("!x!")};
        QTest::newRow("quotes") << QStringList{QStringLiteral("say \"hi\""), QStringLiteral("\""),
                                               QStringLiteral("\"\" & \"")};
        QTest::newRow("quoted first argument is no window title")
            << QStringList{QStringLiteral("\"Zenthra\""), QStringLiteral("x")};
        QTest::newRow("backslashes") << QStringList{
            QStringLiteral("trail\\"), QStringLiteral("C:\\Program Files\\Zenthra & Co\\"),
            QStringLiteral("a\\\\\"b"), QStringLiteral("\\\\server\\")};
        QTest::newRow("empty arguments") << QStringList{QString(), QStringLiteral("x"), QString()};
        QTest::newRow("Korean") << QStringList{QStringLiteral("젠트라 런처")};
    }
    void startArguments() {
        QFETCH(QStringList, arguments);
        removeEchoResults();
        QCOMPARE(probe(QStringList{QStringLiteral("start-wait"), windowsPath(_echoFolder),
                                   QStringLiteral("echo.exe")} +
                       arguments),
                 QStringLiteral("ended 0"));
        verifyEchoed(arguments);
    }

    void startNames_data() {
        QTest::addColumn<QString>("workingDirectory");
        QTest::addColumn<QString>("name");
        QTest::newRow("full path, other working directory")
            << windowsPath(path(QStringLiteral("elsewhere")))
            << windowsPath(echoFile(QStringLiteral("echo.exe")));
        // The probe stands in another folder, so only the working directory can resolve these.
        QTest::newRow("relative path with a folder")
            << windowsPath(_work.path()) << QStringLiteral("echo & co 100%\\echo.exe");
        QTest::newRow("bare name") << windowsPath(_echoFolder) << QStringLiteral("echo.exe");
    }
    void startNames() {
        QFETCH(QString, workingDirectory);
        QFETCH(QString, name);
        removeEchoResults();
        QCOMPARE(probe({QStringLiteral("start-wait"), workingDirectory, name, QStringLiteral("a b")}),
                 QStringLiteral("ended 0"));
        verifyEchoed({QStringLiteral("a b")});
    }

    void startDoesNotWait() {
        removeEchoResults();
        const QString go = path(QStringLiteral("go"));
        const QStringList arguments = {QStringLiteral("--wait-for"), windowsPath(go),
                                       QStringLiteral("x & y")};
        QCOMPARE(
            probe(QStringList{QStringLiteral("start"), windowsPath(_echoFolder), QStringLiteral("echo.exe")} +
                  arguments),
            QStringLiteral("started"));
        // The program is still waiting for `go`, so start cannot have waited for it to end.
        QVERIFY(!QFile::exists(echoFile(QStringLiteral("arguments.shell"))));
        QVERIFY(writeFile(go, "go"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(echoFile(QStringLiteral("arguments.shell"))), 60000);
        verifyEchoed(arguments);
    }

    // The setup step's start waits for the program itself and gives its own exit code; what
    // never started is the system's error instead.
    void startAndWait_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("ends well") << QStringList{QStringLiteral("/VERYSILENT")} << QStringLiteral("echo.exe")
                                   << QStringLiteral("exited 0");
        QTest::newRow("ends with its own code")
            << QStringList{QStringLiteral("--exit-with"), QStringLiteral("3")} << QStringLiteral("echo.exe")
            << QStringLiteral("exited 3");
        QTest::newRow("missing program")
            << QStringList{} << QStringLiteral("no such setup.exe") << QStringLiteral("error 2");
    }
    void startAndWait() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, name);
        QFETCH(QString, outcome);
        removeEchoResults();
        QCOMPARE(
            probe(QStringList{QStringLiteral("start-and-wait"), windowsPath(_echoFolder), name} + arguments),
            outcome);
        // Waited for: what the program wrote is there the moment the call returns.
        if (outcome.startsWith(QStringLiteral("exited")))
            verifyEchoed(arguments);
    }

    void cannotStart_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("missing program")
            << QStringLiteral("no such program.exe") << QStringLiteral("error 2");
        QTest::newRow("missing folder")
            << QStringLiteral("Z:\\no such folder\\echo.exe") << QStringLiteral("error 3");
        // ERROR_BAD_EXE_FORMAT
        QTest::newRow("not a program") << QStringLiteral("notes.exe") << QStringLiteral("error 193");
    }
    void cannotStart() {
        QFETCH(QString, name);
        QFETCH(QString, outcome);
        QVERIFY(writeFile(echoFile(QStringLiteral("notes.exe")), "plain text, no program\r\n"));
        QCOMPARE(probe({QStringLiteral("start"), windowsPath(_echoFolder), name, QStringLiteral("x")}),
                 outcome);
    }

    void del_data() {
        QTest::addColumn<QString>("workingDirectory");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file"); // created first, relative to the echo folder
        QTest::addColumn<QString>("outcome");
        QTest::newRow("bare name with blanks and &")
            << windowsPath(_echoFolder) << QStringLiteral("a & b.txt") << QStringLiteral("a & b.txt")
            << QStringLiteral("deleted");
        QTest::newRow("full path") << windowsPath(path(QStringLiteral("elsewhere")))
                                   << windowsPath(echoFile(QStringLiteral("full.txt")))
                                   << QStringLiteral("full.txt") << QStringLiteral("deleted");
        QTest::newRow("relative path with a folder")
            << windowsPath(_work.path()) << QStringLiteral("echo & co 100%\\rel.txt")
            << QStringLiteral("rel.txt") << QStringLiteral("deleted");
        QTest::newRow("missing file") << windowsPath(_echoFolder) << QStringLiteral("never there.txt")
                                      << QString() << QStringLiteral("error 2");
    }
    void del() {
        QFETCH(QString, workingDirectory);
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(QString, outcome);
        if (!file.isEmpty())
            QVERIFY(writeFile(echoFile(file), "x"));
        QCOMPARE(probe({QStringLiteral("del"), workingDirectory, name}), outcome);
        if (!file.isEmpty())
            QVERIFY(!QFile::exists(echoFile(file)));
        QVERIFY(QFile::exists(echoFile(QStringLiteral("echo.exe"))));
    }

    // The setup step's file from its check to its run: while held, another process can neither
    // overwrite, rename nor delete it, and the held file starts and runs; let go, all three work.
    void setupHeldFromCheckToStart() {
        QVERIFY(QFile::copy(echoFile(QStringLiteral("echo.exe")), echoFile(QStringLiteral("held setup.exe"))));
        removeEchoResults();
        QCOMPARE(probe({QStringLiteral("hold-start"), windowsPath(_echoFolder), QStringLiteral("held setup.exe"),
                        QStringLiteral("/VERYSILENT")}),
                 QStringLiteral("held; write refused, rename refused, delete refused; ran, ended 0; "
                                "let go: written, renamed, deleted"));
        verifyEchoed({QStringLiteral("/VERYSILENT")});
    }

    // A download's file from its first byte to its start, as the launcher holds it: nobody
    // writes, renames or deletes it on the way, nothing else can be put under its name once it
    // is there, and what starts is what was written.
    void downloadHeldFromFirstByteToStart() {
        removeEchoResults();
        const QString other = path(QStringLiteral("other.exe"));
        QVERIFY(writeFile(other, "MZ another program"));
        QCOMPARE(
            probe({QStringLiteral("download-start"), windowsPath(_echoFolder),
                   QStringLiteral("Zenthra Setup.exe"), windowsPath(echoFile(QStringLiteral("echo.exe"))),
                   windowsPath(other), QStringLiteral("/VERYSILENT")}),
            QStringLiteral(
                "written; write refused, rename refused, delete refused; renamed through the handle; "
                "held; replacing refused; write refused, rename refused, delete refused; ran, ended 0"));
        verifyEchoed({QStringLiteral("/VERYSILENT")});
    }

    // The hand-over: the holder starts the script host with the held file and ends; the file
    // stays held by the host until its script has run it and ended.
    void handOverKeepsTheSetupHeldPastTheHolder() {
        QVERIFY(QFile::copy(echoFile(QStringLiteral("echo.exe")), echoFile(QStringLiteral("Launcher Setup.exe"))));
        removeEchoResults();
        const QString scripts = path(QStringLiteral("install & scripts"));
        QVERIFY(QDir().mkpath(scripts));
        // Waits for the word (through a program that waits: Wine's host has no Sleep), runs the
        // setup and notes how it ended.
        QVERIFY(QFile::copy(echoFile(QStringLiteral("echo.exe")), scripts + QStringLiteral("/waiter.exe")));
        QVERIFY(writeFile(scripts + QStringLiteral("/hand_over.vbs"),
                          "Set fso = CreateObject(\"Scripting.FileSystemObject\")\r\n"
                          "Set shell = CreateObject(\"WScript.Shell\")\r\n"
                          "Set args = WScript.Arguments\r\n"
                          "fso.CreateTextFile(args(2) & \".waiting\", True).Close\r\n"
                          "waited = shell.Run(\"waiter.exe --wait-for \" & Chr(34) & args(1) & Chr(34), 0, True)\r\n"
                          "fso.CreateTextFile(args(2) & \".waited \" & waited, True).Close\r\n"
                          "code = shell.Run(Chr(34) & args(0) & Chr(34) & \" ran\", 0, True)\r\n"
                          "Set out = fso.CreateTextFile(args(2), True)\r\n"
                          "out.Write \"ended \" & code\r\n"
                          "out.Close\r\n"));
        const QString setup = windowsPath(echoFile(QStringLiteral("Launcher Setup.exe")));
        // Names of their own: other tests leave a "go" behind.
        const QString go = path(QStringLiteral("hand-over go"));
        const QString done = path(QStringLiteral("hand-over done"));
        QCOMPARE(probe({QStringLiteral("hand-over"), setup, windowsPath(scripts), QStringLiteral("hand_over.vbs"),
                        setup, windowsPath(go), windowsPath(done)}),
                 QStringLiteral("host started"));
        // The holder has ended: only the host keeps the file, while its script waits.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(done + QStringLiteral(".waiting")), 30000);
        QCOMPARE(probe({QStringLiteral("free"), setup}), QStringLiteral("not free: error 32"));
        const QString tampered = probe({QStringLiteral("tamper-from-another"), setup});
        QVERIFY2(QDir(_work.path()).entryList({QStringLiteral("hand-over done.waited*")}).isEmpty(),
                 qPrintable(QDir(_work.path()).entryList().join(u' ')));
        QCOMPARE(tampered, QStringLiteral("write refused, rename refused, delete refused"));
        QVERIFY(writeFile(go, "go"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(done), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(done), QByteArray("ended 0"), 5000);
        verifyEchoed({QStringLiteral("ran")});
        // Once the host has ended, the file is free again.
        QTRY_COMPARE_WITH_TIMEOUT(probe({QStringLiteral("free"), setup}), QStringLiteral("free"), 30000);
        QCOMPARE(probe({QStringLiteral("tamper-from-another"), setup}), QStringLiteral("written, renamed, deleted"));
    }

    // The lock a download holds on its setup file: no second taker, no writer, nothing left.
    void downloadLock() {
        const QString lock = windowsPath(path(QStringLiteral("ZenthraSetup.exe.lock")));
        QCOMPARE(probe({QStringLiteral("lock"), lock}),
                 QStringLiteral("held; second busy; writer refused; gone"));
    }

    // A folder that refuses this user (here: made immutable, which Wine reads as access denied)
    // is not another launcher holding the lock: the download says the folder cannot be written.
    void downloadLockInAFolderThatRefuses() {
        const QString folder = path(QStringLiteral("refusing folder"));
        QVERIFY(QDir().mkpath(folder));
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) != 0)
            QSKIP("chattr +i is not available here");
        const QString outcome = probe(
            {QStringLiteral("lock-once"), windowsPath(folder + QStringLiteral("/ZenthraSetup.exe.lock"))});
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
        QCOMPARE(outcome, QStringLiteral("failed 5")); // ERROR_ACCESS_DENIED, and not busy
        QCOMPARE(probe({QStringLiteral("lock-once"),
                        windowsPath(folder + QStringLiteral("/ZenthraSetup.exe.lock"))}),
                 QStringLiteral("held"));
    }

    // A download's partial file on its way to the final name: others cannot write, rename or
    // delete it while it is written; it keeps its identity through the append and the rename, so
    // the final name can be checked to lead to it; a folder is refused. (Links cannot be shown
    // here: Wine 8's CreateSymbolicLinkW makes nothing and reports success, and Wine follows a
    // Unix link as if it were the file. Windows opens a link itself under
    // FILE_FLAG_OPEN_REPARSE_POINT, and its attributes refuse it.)
    void partialFileKeepsItsIdentityToTheFinalName() {
        const QString folder = path(QStringLiteral("partial folder"));
        QVERIFY(QDir().mkpath(folder));
        const QString other = path(QStringLiteral("other.exe"));
        QVERIFY(writeFile(other, "another file"));
        const QString final = path(QStringLiteral("Zenthra Setup.exe"));
        QCOMPARE(probe({QStringLiteral("partial"), windowsPath(final + QStringLiteral(".partial")), windowsPath(final),
                        windowsPath(other), windowsPath(folder)}),
                 QStringLiteral("written; write refused, rename refused, delete refused; appended to the same file; "
                                "the name leads to it; renamed, still it; another file is not; a folder has none; "
                                "a folder refused; emptied"));
        QCOMPARE(readFile(final), QByteArray("start over appended"));
    }

    void temporaryDirectory_data() {
        QTest::addColumn<QString>("tmp");      // empty: as the prefix sets it
        QTest::addColumn<QString>("expected"); // empty: any path without trailing backslash
        const QString missing = windowsPath(path(QStringLiteral("tmp missing/deeper & deeper")));
        QTest::newRow("as the system reports it") << QString() << QString();
        QTest::newRow("missing, with trailing backslash") << missing + QLatin1Char('\\') << missing;
        QTest::newRow("missing, without trailing backslash")
            << missing + QStringLiteral("2") << missing + QStringLiteral("2");
        QTest::newRow("drive root keeps its backslash") << QStringLiteral("Z:\\") << QStringLiteral("Z:\\");
    }
    void temporaryDirectory() {
        QFETCH(QString, tmp);
        QFETCH(QString, expected);
        const QString directory = probe(tmp.isEmpty() ? QStringList{QStringLiteral("temp")}
                                                      : QStringList{QStringLiteral("temp"), tmp});
        if (expected.isEmpty()) {
            QVERIFY2(directory.size() > 3 && directory[1] == QLatin1Char(':'), qPrintable(directory));
            QVERIFY2(!directory.endsWith(QLatin1Char('\\')), qPrintable(directory));
        } else {
            QCOMPARE(directory, expected);
        }
        QVERIFY2(QFileInfo(unixPath(directory)).isDir(), qPrintable(directory));
    }

    // Every way the launcher can die, as the crash probe dies that way under Wine: the exception
    // code the dump and its frames file name, and what the file starts with.
    void crashLeavesADumpNamedOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("head");
        QTest::addColumn<bool>("frames");  // the frames that led there, from the probe's own code
        QTest::addColumn<QString>("note"); // what the file ends with, when it says more
        QTest::newRow("access violation")
            << QStringLiteral("crash") << 0xC0000005u
            << QStringLiteral("exception 0xc0000005 at crash_probe.exe+0x") << true << QString();
        QTest::newRow("abort") << QStringLiteral("abort") << 0x40000015u
                               << QStringLiteral("exception 0x40000015 (abort) at crash_probe.exe+0x") << true
                               << QString();
        QTest::newRow("noexcept broken")
            << QStringLiteral("terminate") << 0xE0005A54u
            << QStringLiteral("exception 0xe0005a54 (std::terminate) at crash_probe.exe+0x") << true
            << QStringLiteral("uncaught exception: thrown through noexcept");
        QTest::newRow("invalid parameter")
            << QStringLiteral("invalid-parameter") << 0xC0000417u
            << QStringLiteral("exception 0xc0000417 (invalid C runtime parameter) at crash_probe.exe+0x")
            << true << QString();
        QTest::newRow("pure virtual call")
            << QStringLiteral("purecall") << 0xE0005A50u
            << QStringLiteral("exception 0xe0005a50 (pure virtual call) at crash_probe.exe+0x") << true
            << QString();
        // Wine's exception dispatch needs more stack than an overflow leaves it (it ignores
        // SetThreadStackGuarantee), so it ends the thread before any handler runs; the dump comes
        // from the thread that watches the main one, without frames. Windows reports 0xc00000fd.
        QTest::newRow("stack overflow")
            << QStringLiteral("stack-overflow") << 0xE0005A45u
            << QStringLiteral("exception 0xe0005a45 (main thread ended) on thread ") << false << QString();
    }

    // A crash leaves a minidump in the folder and ends with the exception's code; the next
    // start names each dump once, keeping the five newest.
    void crashLeavesADumpNamedOnce() {
        QFETCH(QString, kind);
        QFETCH(uint, code);
        QFETCH(QString, head);
        QFETCH(bool, frames);
        QFETCH(QString, note);
        const QString source = QStringLiteral(ZENTHRA_SOURCE_DIR);
        const QString crashProbe = path(QStringLiteral("crash_probe.exe"));
        if (!QFileInfo::exists(crashProbe)) {
            QProcess compiler;
            const Finished compiled =
                runProcess(compiler, _compiler,
                           testing_support::mingwProbeFlags() +
                               QStringList{QStringLiteral("-municode"),
                                           source + QStringLiteral("/tests/windows/crash_probe.cpp"),
                                           source + QStringLiteral("/src/platform/windows/win32_crash.cpp"),
                                           QStringLiteral("-o"), crashProbe, QStringLiteral("-ldbghelp")});
            QVERIFY2(compiled.ok, qPrintable(compiled.problem));
        }
        const QString folder = path(QStringLiteral("crashes-") + kind);
        QVERIFY(QDir().mkpath(folder));
        // Six dumps of earlier runs, older than any new one.
        for (int i = 1; i <= 6; ++i) {
            const QString old = folder + QStringLiteral("/ZenthraLauncher-2020010%1-000000-1.dmp").arg(i);
            QVERIFY(writeFile(old, "MDMP old"));
            QFile file(old);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime(QDate(2020, 1, i), QTime(0, 0)),
                                     QFileDevice::FileModificationTime));
        }
        QVERIFY(writeFile(folder + QStringLiteral("/ZenthraLauncher-20200103-000000-1.dmp.reported"), ""));

        QProcess crash;
        crash.setProcessEnvironment(_environment);
        crash.setWorkingDirectory(path(QStringLiteral("elsewhere")));
        crash.start(_wine, {crashProbe, windowsPath(folder), kind});
        QVERIFY(crash.waitForFinished(slowStepMs));
        // Wine hands a Unix parent the code's low byte, never 0 for these codes: the probe's own
        // return, had it gone on, is 3.
        QCOMPARE(crash.exitStatus(), QProcess::NormalExit);
        QCOMPARE(crash.exitCode(), int(code & 0xFF));
        const QStringList made =
            QDir(folder).entryList({QStringLiteral("ZenthraLauncher-2*-*.dmp")}, QDir::Files, QDir::Time);
        QCOMPARE(made.size(), 7);
        QVERIFY2(!made.first().startsWith(QStringLiteral("ZenthraLauncher-2020")),
                 qPrintable(made.join(u' ')));
        QVERIFY(readFile(folder + u'/' + made.first()).startsWith("MDMP"));
        // Beside it, where the crash happened and the frames that led there, readable as they stand.
        const QStringList lines =
            QString::fromUtf8(readFile(folder + u'/' + made.first() + QStringLiteral(".txt")))
                .remove(u'\r')
                .split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty() && lines.first().startsWith(head), qPrintable(lines.join(u'|')));
        if (frames) {
            QVERIFY2(lines.size() >= 3, qPrintable(lines.join(u'|')));
            QVERIFY2(lines.at(1).startsWith(QStringLiteral("   0 crash_probe.exe+0x")),
                     qPrintable(lines.at(1)));
            QVERIFY2(lines.at(2).startsWith(QStringLiteral("   1 crash_probe.exe+0x")),
                     qPrintable(lines.at(2)));
        }
        if (!note.isEmpty())
            QCOMPARE(lines.last(), note);

        const Finished first = wine({crashProbe, windowsPath(folder), QStringLiteral("report")});
        QVERIFY2(first.ok, qPrintable(first.problem));
        // The five newest are kept; of those, all but the one reported before are named, oldest first.
        const QStringList named =
            QString::fromUtf8(first.output).remove(u'\r').split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(named, (QStringList{QStringLiteral("ZenthraLauncher-20200104-000000-1.dmp"),
                                     QStringLiteral("ZenthraLauncher-20200105-000000-1.dmp"),
                                     QStringLiteral("ZenthraLauncher-20200106-000000-1.dmp"), made.first()}));
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.dmp")}, QDir::Files).size(), 5);
        QVERIFY(QFileInfo::exists(folder + u'/' + made.first() + QStringLiteral(".txt")));
        const Finished second = wine({crashProbe, windowsPath(folder), QStringLiteral("report")});
        QVERIFY2(second.ok, qPrintable(second.problem));
        QCOMPARE(second.output, QByteArray());
    }

    void cacheDirectory() {
        // From the probe's version information, the company's ':' made fit for a folder name.
        const QString directory = probe({QStringLiteral("cache")});
        QVERIFY2(directory.startsWith(QStringLiteral("C:\\users\\"), Qt::CaseInsensitive),
                 qPrintable(directory));
        QVERIFY2(directory.endsWith(QStringLiteral("\\AppData\\Local\\Velmora_ Games\\Zenthra Probe")),
                 qPrintable(directory));
        QVERIFY2(QFileInfo(unixPath(directory)).isDir(), qPrintable(directory));
    }

    void titleBarHeight_data() {
        QTest::addColumn<int>("dpi");
        for (const int dpi : {96, 120, 144, 192, 288})
            QTest::addRow("%d dpi", dpi) << dpi;
    }
    void titleBarHeight() {
        QFETCH(int, dpi);
        bool ok = false;
        const int atHundredPercent = probe({QStringLiteral("titlebar"), QStringLiteral("96")}).toInt(&ok);
        QVERIFY(ok && atHundredPercent > 0);
        const QString answer = probe({QStringLiteral("titlebar"), QString::number(dpi)});
        const int height = answer.toInt(&ok);
        QVERIFY2(ok, qPrintable(answer));
        // Logical pixels: the caption grows with the DPI, its logical height stays.
        QVERIFY2(qAbs(height - atHundredPercent) <= 1, qPrintable(answer));
    }
};

int main(int argc, char** argv) {
    // Wine's first start in a fresh prefix alone may take a minute and a half.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "600000");
    QCoreApplication app(argc, argv);
    TestPlatformWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_platform_windows.moc"
