#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace features::app_info {

// Install state of Zenthra. The order matters: every value from readyToRun on counts as
// runnable.
enum class EZenthraAppState {
    updateRequired = 0,
    notInstall = 1, // contract spelling, also in the log lines (docs/ARCHITECTURE.md, Glossary)
    readyToRun = 2,
};

// "EZenthraAppState." and the value's name, as the log lines print it.
QString toString(EZenthraAppState state);

// What is known about the launcher itself.
struct LauncherAppInfo {
    std::optional<QString> installedVersion;
    std::optional<QString> installedPath;
    QString downloadURL;    // empty: no update offered
    QString downloadSha256; // the offered setup program's SHA-256 when the service names it
};

// What is known about Zenthra.
struct ZenthraAppInfo {
    std::optional<QString> installedVersion;
    std::optional<QString> installedPath;
    QString downloadURL;    // empty: nothing to install or update
    QString downloadSha256; // the offered setup program's SHA-256 when the service names it
    EZenthraAppState appState = EZenthraAppState::notInstall;
};

// The installed and offered versions of both applications, shared by reference; the
// AppInfoBloc is its only writer.
class AppInfoRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    ZenthraAppInfo zenthraAppInfo;
    LauncherAppInfo launcherAppInfo;
    // The service could not be reached and offline play let the launcher go on: nothing is
    // offered, an installed Zenthra can be started. Cleared by the next successful login.
    bool offline = false;
};

} // namespace features::app_info
