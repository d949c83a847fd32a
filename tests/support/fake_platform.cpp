/*
 * Stands in for the platform's services in tests. The PowerShell, command, URL and taskbar fakes
 * note each call before answering from a table or a preset result, so failing calls are in the
 * record too. The registry fake is filled through its record methods and read back through
 * readText(), both using the same joined key. The exit handler is swapped for the life of an
 * object, and two helpers at the end build registry file contents.
 */
#include "support/fake_platform.h"
#include "support/test_support.h"

#include "core/base/env.h"

#include "core/base/launcher_exception.h"
#include "platform/process_exit.h"

#include <QDir>
#include <QFile>

namespace testing_support {

QCoro::Task<QString> FakePowerShell::query(QString query) {
    queries.append(query);
    // Looked up by the exact query text, so a difference in spacing counts as no answer.
    const auto answer = answers.constFind(query);
    if (answer == answers.constEnd())
        throw core::LauncherException(QStringLiteral("Powershell.exe: No such file or directory"));
    co_return *answer;
}

QCoro::Task<int> FakeCommandInterpreter::start(QString workingDirectory, QString name, QStringList arguments,
                                               Wait wait) {
    calls.append(Call{QStringLiteral("start"), workingDirectory, name, arguments, wait});
    co_return result;
}

QCoro::Task<platform::CommandInterpreter::ProgramEnd>
FakeCommandInterpreter::startAndWait(QString workingDirectory, QString name, QStringList arguments,
                                     quintptr) {
    // Recorded under the same name as start(); the wait for the exit tells the two apart.
    calls.append(Call{QStringLiteral("start"), workingDirectory, name, arguments, Wait::forExit});
    if (result == 0)
        co_return ProgramEnd{};
    co_return ProgramEnd{ProgramEnd::Kind::notStarted, result, QStringLiteral("fake start failure")};
}

QCoro::Task<FakeCommandInterpreter::ScriptWatch>
FakeCommandInterpreter::startScript(QString workingDirectory, QString name, QStringList arguments, quintptr handle,
                                    std::chrono::milliseconds) {
    // The watch time is ignored, so a test never waits for it.
    calls.append(Call{QStringLiteral("script"), workingDirectory, name, arguments, Wait::forStart});
    held.append(handle);
    if (result == 0)
        co_return ScriptWatch{};
    // A nonzero result is reported as an exit with that code, not as a failure to start.
    co_return ScriptWatch{false, ProgramEnd{ProgramEnd::Kind::exited, result, QString()}};
}

QCoro::Task<int> FakeCommandInterpreter::del(QString workingDirectory, QString name) {
    calls.append(Call{QStringLiteral("del"), workingDirectory, name, {}, Wait::forStart});
    co_return result;
}

QCoro::Task<bool> FakeUrlOpener::openUrl(QUrl url) {
    opened.append(url);
    co_return result;
}

// Both folders are created up front, so code under test can write into the returned paths at once.
FakeDirectories::FakeDirectories() {
    QDir(root.path()).mkpath(QStringLiteral("temp"));
    QDir(root.path()).mkpath(QStringLiteral("cache"));
}

QString FakeDirectories::temporaryDirectory() {
    return root.filePath(QStringLiteral("temp"));
}

QString FakeDirectories::cacheDirectory() {
    return root.filePath(QStringLiteral("cache"));
}

// The two kinds of absence differ: an unknown key throws, while a known key without the value
// gives nullopt. Text stored without listing its key in `keys` is therefore unreachable.
std::optional<QString> FakeRegistry::readText(const QString& keyPath, const QString& valueName) {
    if (!keys.contains(keyPath))
        throw core::LauncherException(QStringLiteral("The system cannot find the file specified."));
    const auto found = texts.constFind(keyPath + QLatin1Char('|') + valueName);
    return found == texts.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

// Each call adds one entry to both lists, as flash() does, so equal indexes describe the same
// call.
void FakeTaskbar::showProgress(quintptr window, Progress progress, double ratio) {
    calls << Call{QStringLiteral("progress"), progress, ratio};
    windows << window;
}

void FakeTaskbar::flash(quintptr window) {
    calls << Call{QStringLiteral("flash"), Progress::none, 0};
    windows << window;
}

void FakeRegistry::recordZenthra(const QString& version, const QString& path, bool withExecutable) {
    record(core::Env::get(QStringLiteral("ZENTHRA_REGISTRY_KEY_PATH")), version, path);
    // The registry values are already stored at this point. A path such as "C:\Games" is not
    // absolute on Linux, so there it is recorded without creating a file.
    if (!withExecutable || path.isEmpty() || !QDir::isAbsolutePath(path))
        return;
    // The configured name, which tests may change.
    placeZenthraExecutable(path, core::Env::get(QStringLiteral("ZENTHRA_EXE_FILE_NAME")));
}

void FakeRegistry::recordLauncher(const QString& version, const QString& path) {
    record(core::Env::get(QStringLiteral("LAUNCHER_REGISTRY_KEY_PATH")), version, path);
}

// Recording a key again overwrites its version and path, as an update would, without listing the
// key twice. Value names are read from the environment now, so a test must change them beforehand.
void FakeRegistry::record(const QString& key, const QString& version, const QString& path) {
    if (!keys.contains(key))
        keys << key;
    texts[key + u'|' + core::Env::get(QStringLiteral("INSTALL_VERSION"))] = version;
    texts[key + u'|' + core::Env::get(QStringLiteral("INSTALL_PATH"))] = path;
}

// The handler captures this object, so it must stay registered no longer than the object lives;
// the destructor puts the previous one back.
InstalledExitHandler::InstalledExitHandler()
    : _previous(platform::setExitHandler([this](int code) { codes << code; })) {}

InstalledExitHandler::~InstalledExitHandler() {
    platform::setExitHandler(std::move(_previous));
}

// Covers the syntax a reader has to handle: escaped backslashes and quotes, non-ASCII text, an
// empty string and a value continued on a second line by a trailing backslash. The dword is
// hexadecimal, so 0000002a reads as 42.
QString registryFixture() {
    // "C:\Program Files\Zenthra" etc.; hex(2) and hex(6) hold UTF-16LE with a final null.
    return QStringLiteral("Windows Registry Editor Version 5.00\n"
                          "\n"
                          "; what a setup program leaves behind\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Zenthra Test]\n"
                          "\"Version\"=\"2.1.0\"\n"
                          "\"InstallPath\"=\"C:\\\\Program Files\\\\Zenthra & Co\"\n"
                          "\"Quoted\"=\"say \\\"hi\\\"\"\n"
                          "\"Korean\"=\"젠트라\"\n"
                          "\"Expand\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,7a,00,\\\n"
                          "  00,00\n"
                          "\"Link\"=hex(6):43,00,3a,00,5c,00,7a,00,00,00\n"
                          "\"Count\"=dword:0000002a\n"
                          "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
                          "\"Binary\"=hex:01,02,03\n"
                          "\"Empty\"=\"\"\n");
}

QByteArray utf16RegFile(const QString& text) {
    QString crlf = text;
    // Expects bare "\n" line ends; text that already has "\r\n" would get a second "\r".
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QByteArray bytes("\xFF\xFE", 2);
    // Each UTF-16 unit goes out low byte first: U+C820 becomes 20 C8. A character outside the
    // basic plane takes two units, written in order.
    for (const QChar c : crlf) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace testing_support
