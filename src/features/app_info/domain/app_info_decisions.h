#pragma once

#include "features/app_info/domain/app_info_repository.h"

#include <QString>

#include <optional>

namespace features::app_info {

// What the update pass decides from the installed and offered facts. The launcher never
// compares version numbers: a non-empty download address is the service's word that a setup
// program is to be run, and the installed version only travels to the service in the login.

// An install folder that is known and not empty; the installed version plays no part.
bool hasInstallFolder(const std::optional<QString>& installedPath);

// The service offers a setup program: its address is not empty.
bool isSetupOffered(const QString& downloadURL);

// Zenthra's install state for what is installed and offered: an update when both, run when only
// installed, install when only offered. Nothing when neither: there is no usable version, the
// caller keeps the state it had and tells the user.
std::optional<EZenthraAppState> decideZenthraAppState(const ZenthraAppInfo& info);

// Every state from readyToRun on starts Zenthra; the ones before it download its setup program.
bool isRunnable(EZenthraAppState appState);

// The service offers the launcher a setup program of its own: the user is led to the update.
bool isLauncherUpdateOffered(const LauncherAppInfo& info);

// OFFLINE_PLAY as written in .env: "true" (any letter case, blanks around) lets an installed
// Zenthra be started while the service cannot be reached. Absent or anything else: the launcher
// needs the service, as an online-only game's publisher wants.
bool isOfflinePlayOn(const std::optional<QString>& value);

// Whether start-up may go on to the home screen without the service: offline play is on and
// Zenthra is installed (a version and a folder recorded, and its executable found there when the
// registry was read).
bool mayPlayOffline(bool offlinePlayOn, const ZenthraAppInfo& info);

// OFFLINE_WAIT_SECONDS as written in .env: how long start-up waits for a service that took the
// connection but has not answered before it shows the offline view (when offline play is
// allowed). A whole number from 1 to 600; absent or anything else: 10.
int offlineWaitSeconds(const std::optional<QString>& value);

} // namespace features::app_info
