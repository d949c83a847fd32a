/*
 * Prepares what the launcher reads from its surroundings and lets a test observe what it does. The
 * configuration text, the machine description and the Zenthra executable are put in place before
 * the code under test looks for them; demoEnv() only builds text, which takes effect once it is
 * passed to loadEnv(). During the run, deliverQueued() pushes queued calls through on demand, and
 * LogLines records log lines through a listener registered for exactly as long as the object
 * lives.
 */
#include "support/test_support.h"

#include "core/base/env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace testing_support {

void loadEnv(const QString& text) {
    core::Env::loadFromText(text);
}

QString demoEnv(const QString& endPoint) {
    return QStringLiteral("SERVICE_PHASE=dev\n"
                          "END_POINT=%1\n"
                          "END_POINT_LIVE=%1\n"
                          "BUILD_VERSION=1.0.0\n"
                          "LICENSE_URL=https://example.invalid/license\n"
                          "LAUNCHER_REGISTRY_KEY_PATH=SOFTWARE\\Velmora\\ZenthraLauncher\n"
                          "ZENTHRA_REGISTRY_KEY_PATH=SOFTWARE\\Velmora\\Zenthra\n"
                          "INSTALL_VERSION=Version\n"
                          "INSTALL_PATH=InstallPath\n"
                          "ZENTHRA_EXE_FILE_NAME=Zenthra.exe\n"
                          "ZENTHRA_SETUP_FILE_NAME=ZenthraSetup.exe\n"
                          "LAUNCHER_SETUP_FILE_NAME=ZenthraLauncherSetup.exe\n"
                          "STR_INTERNET_CONNECTION_ERROR_POPUP_TITLE=No connection\n"
                          "STR_INTERNET_CONNECTION_ERROR_POPUP_DESC=Check the network\n"
                          "STR_NO_ENABLE_VERSION_ERROR_POPUP_TITLE=No version\n"
                          "STR_NO_ENABLE_VERSION_ERROR_POPUP_DESC=Nothing to run\n"
                          "STR_DOWNLOAD_GUIDE_POPUP_TITLE=Launcher update\n"
                          "STR_DOWNLOAD_GUIDE_POPUP_DESC=A new launcher is ready\n"
                          "STR_CLOSE_LAUNCHER_CONFIRM_POPUP_TITLE=Close\n"
                          "STR_CLOSE_LAUNCHER_CONFIRM_POPUP_DESC=Close the launcher?\n"
                          "STR_SERVER_ERROR_POPUP_TITLE=Server error\n"
                          "STR_SERVER_ERROR_POPUP_DESC=The service did not answer\n"
                          "STR_DOWNLOAD_ERROR_POPUP_TITLE=Download failed\n"
                          "STR_DOWNLOAD_ERROR_POPUP_DESC=Try again\n"
                          "STR_UPDATE_ERROR_POPUP_TITLE=Cannot update\n"
                          "STR_UPDATE_ERROR_POPUP_DESC=The launcher folder is unknown\n"
                          "STR_INSTALL_ERROR_POPUP_TITLE=Install failed\n"
                          "STR_INSTALL_ERROR_POPUP_DESC=Zenthra was not installed\n"
                          "STR_RUN_ERROR_POPUP_TITLE=Run failed\n"
                          "STR_RUN_ERROR_POPUP_DESC=Zenthra did not start\n"
                          "STR_UPDATE_START_ERROR_POPUP_TITLE=Update not started\n"
                          "STR_UPDATE_START_ERROR_POPUP_DESC=Press OK to try again\n")
        .arg(endPoint);
}

QString placeZenthraExecutable(const QString& folder, const QString& name) {
    QDir().mkpath(folder);
    QFile exe(QDir(folder).filePath(name));
    // A file already there keeps its content, so calling this again, or after a test placed its
    // own executable, changes nothing.
    if (!exe.exists() && exe.open(QIODevice::WriteOnly))
        exe.write("#!/bin/sh\n");
    return folder;
}

// Replaces a description that is already there. All three values are JSON strings, the memory size
// included.
void writeMachineDescription(const QString& cacheDirectory) {
    QDir().mkpath(cacheDirectory);
    QFile file(QDir(cacheDirectory).filePath(QStringLiteral("systemInfo.txt")));
    if (file.open(QIODevice::WriteOnly))
        file.write(R"({"memory":"17179869184","cpu":"Test CPU","gpu":"Test GPU"})");
}

// If a call queues B and B queues C, the rounds deliver them one after the other: the call in the
// first, B in the second, C in the third. The fixed number of rounds also ends a chain that keeps
// queuing itself.
void deliverQueued() {
    // Each round delivers what was queued before it began (Qt leaves what is queued meanwhile for
    // the next, against live-lock); the launcher's chains of queued calls are a few deep.
    for (int round = 0; round < 50; ++round)
        QCoreApplication::sendPostedEvents();
}

// ZENTHRA_BIN_DIR has to be a string literal set by the build, as QStringLiteral takes nothing
// else.
QString launcherPath() {
    return QDir(QStringLiteral(ZENTHRA_BIN_DIR)).filePath(QStringLiteral("ZenthraLauncher"));
}

} // namespace testing_support

#include "core/base/log.h"

namespace testing_support {

// The listener holds this object's address, which is why LogLines cannot be copied. _lines is
// declared before _id and so exists before the listener is registered.
LogLines::LogLines() : _id(core::addLogListener([this](const QString& line) { _lines << line; })) {}

// The line is stored before onLine runs, so the callback already finds it in lines(). An empty
// function is accepted and leaves plain collecting.
LogLines::LogLines(std::function<void(const QString&)> onLine)
    : _id(core::addLogListener([this, onLine = std::move(onLine)](const QString& line) {
          _lines << line;
          if (onLine)
              onLine(line);
      })) {}

// Runs before _lines is destroyed; a listener left registered would append to a dead object at the
// next log line.
LogLines::~LogLines() {
    core::removeLogListener(_id);
}

// Matches case-sensitively and returns a copy, which later lines or clear() do not change.
QStringList LogLines::startingWith(const QString& prefix) const {
    QStringList found;
    for (const QString& line : _lines) {
        if (line.startsWith(prefix))
            found << line;
    }
    return found;
}

} // namespace testing_support
