#!/usr/bin/env bash
# ZenthraLauncherSetup.exe under Wine: a silent install into a fresh prefix (files, shortcuts,
# registry), the installed launcher reporting its version at login, a silent upgrade from an
# older build through the launcher's own self-update (run_background.vbs), and a silent
# uninstall that leaves nothing of the launcher and everything of Zenthra.
TEST_NAME=installer
source "$(dirname "$0")/wine_lib.sh"
source "$(dirname "$0")/launcher_setup_lib.sh"
require_tools Xvfb xdotool import makensis
[[ -x ${SERVICE:-} ]] || skip "launcher-service not built (needs Qt HttpServer)"
NEW=$WIN_BUILD/installer/ZenthraLauncherSetup.exe
[[ -f $NEW ]] || skip "no installer in $WIN_BUILD (Debian package nsis)"
DEPLOY=$WIN_BUILD/deploy/ZenthraLauncher
NEW_VERSION=$(sed -n 's/^BUILD_VERSION=//p' "$DEPLOY/.env" | tr -d "\"'\r")
mkdir -p "$WORK"

# An older build: the same folder with another launcher binary and version, through the same
# installer script.
rm -rf "$WORK/old-deploy"
cp -r "$DEPLOY" "$WORK/old-deploy"
printf 'older build' >>"$WORK/old-deploy/ZenthraLauncher.exe"
sed -i 's/^BUILD_VERSION=.*/BUILD_VERSION=0.9.0/' "$WORK/old-deploy/.env"
cmake -DDEPLOY="$WORK/old-deploy" -DWORK="$WORK/old-installer" -DOUTFILE="$WORK/ZenthraLauncherSetup-0.9.0.exe" \
    -DNSI="$SOURCE_DIR/packaging/windows/installer.nsi" -DMAKENSIS="$(command -v makensis)" -DVERSION=0.9.0 \
    -DCOMPANY=Velmora -DENV_FILE="$WORK/old-deploy/.env" -DCOMPRESSOR=zlib -P "$SOURCE_DIR/packaging/windows/installer.cmake" \
    >"$WORK/old-installer.log" 2>&1 || { cat "$WORK/old-installer.log"; fail "older installer not built"; }

# NSIS uninstallers go on from a temporary copy of themselves.
uninstaller_gone() { ! pgrep -f 'Un_A\.exe|Au_\.exe' >/dev/null; }

fresh_prefix
start_display
INSTALL_UNIX=$(unix_path "$INSTALL")
START_MENU="$DRIVE_C/ProgramData/Microsoft/Windows/Start Menu/Programs/Zenthra Launcher.lnk"
DESKTOP="$DRIVE_C/users/Public/Desktop/Zenthra Launcher.lnk"
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZenthraLauncher'
# Zenthra's own key and folder beside the launcher's: the uninstaller must leave them alone.
timeout 60 wine reg add "$ZENTHRA_KEY" /v Version /t REG_SZ /d 1.2.0 /f /reg:64 >/dev/null 2>&1
timeout 60 wine reg add "$ZENTHRA_KEY" /v InstallPath /t REG_SZ /d 'C:\Program Files\Velmora\Zenthra' /f /reg:64 \
    >/dev/null 2>&1
mkdir -p "$DRIVE_C/Program Files/Velmora/Zenthra" && echo zenthra >"$DRIVE_C/Program Files/Velmora/Zenthra/Zenthra.exe"

# --- silent install of the older build -----------------------------------------------------
cp "$WORK/ZenthraLauncherSetup-0.9.0.exe" "$DRIVE_C/users/Public/"
timeout 180 wine 'C:\users\Public\ZenthraLauncherSetup-0.9.0.exe' /VERYSILENT /SUPPRESSMSGBOXES /NORESTART \
    >"$WORK/install-old.out" 2>&1
code=$?
[[ $code == 0 ]] || fail "silent install exit code $code"
rm -f "$DRIVE_C/users/Public/ZenthraLauncherSetup-0.9.0.exe"
for file in $(cd "$DEPLOY" && find . -type f); do
    [[ -f $INSTALL_UNIX/$file ]] || fail "installed folder lacks $file"
done
[[ -f $INSTALL_UNIX/uninstall.exe ]] || fail "no uninstaller"
cmp -s "$INSTALL_UNIX/ZenthraLauncher.exe" "$WORK/old-deploy/ZenthraLauncher.exe" || fail "older launcher not installed"
[[ -f $START_MENU ]] || fail "no Start-menu shortcut"
[[ -f $DESKTOP ]] || fail "no desktop shortcut"
[[ $(reg_value "$LAUNCHER_KEY" Version) == 0.9.0 ]] || fail "Version is '$(reg_value "$LAUNCHER_KEY" Version)'"
[[ $(reg_value "$LAUNCHER_KEY" InstallPath) == "$INSTALL" ]] || fail "InstallPath is '$(reg_value "$LAUNCHER_KEY" InstallPath)'"
[[ $(reg_value "$UNINSTALL_KEY" DisplayVersion) == 0.9.0 ]] || fail "no installed-programs entry"
log "installed 0.9.0: $(find "$INSTALL_UNIX" -type f | wc -l) files"

# --- the installed launcher reports its version; the service offers the new build ----------
write_catalogue "$WORK/catalogue.json" "$NEW_VERSION" "$NEW" 1.2.0 "$WIN_BUILD/demo/demo_zenthra_setup/ZenthraSetup.exe"
start_service "$WORK/catalogue.json"
# The installed .env stays as shipped; the test's end point comes from an override that the
# restarted launcher inherits too.
cp "$DEPLOY/.env" "$WORK/test.env"
point_env_at_service "$WORK/test.env"
export ZENTHRA_LAUNCHER_ENV
ZENTHRA_LAUNCHER_ENV=$(winepath_of "$WORK/test.env")
install_powershell_standin
start_launcher launcher-old.out
wait_for 150 "the login" service_seen 'POST /api/Login 200' 1
[[ $(last_login_version) == 0.9.0 ]] || fail "installed launcher reported '$(last_login_version)', not 0.9.0"
wait_for 30 "the launcher window" launcher_window
sleep 4
shot installed_update_guide
click 840 454
wait_for 90 "the new installer downloaded" service_seen 'GET /files/ZenthraLauncherSetup.exe 200' 1
sleep 3
logins=$(service_count 'POST /api/Login 200')
click 865 396
code=0; launcher_exit_code 60 || code=$?
[[ $code == 0 ]] || fail "launcher ended with $code at the hand-over"

# --- the silent upgrade run by run_background.vbs -------------------------------------------
wait_for 180 "the upgrade" reg_is "$LAUNCHER_KEY" Version "$NEW_VERSION"
cmp -s "$INSTALL_UNIX/ZenthraLauncher.exe" "$DEPLOY/ZenthraLauncher.exe" || fail "launcher binary not replaced"
grep -q "^BUILD_VERSION=$NEW_VERSION" "$INSTALL_UNIX/.env" || fail ".env not replaced"
[[ $(reg_value "$UNINSTALL_KEY" DisplayVersion) == "$NEW_VERSION" ]] || fail "installed-programs entry not updated"
wait_for 120 "the upgraded launcher's login" service_seen 'POST /api/Login 200' $((logins + 1))
[[ $(last_login_version) == "$NEW_VERSION" ]] || fail "upgraded launcher reported '$(last_login_version)'"
wait_for 60 "the upgraded launcher's window" launcher_window
sleep 3
shot installed_after_upgrade
log "upgraded to $NEW_VERSION through run_background.vbs"

# The installer started by hand while the launcher runs: it waits, writing nothing, and goes on
# once the launcher has ended.
cp "$NEW" "$DRIVE_C/users/Public/ZenthraLauncherSetup.exe"
# The outcome file of an earlier run would read as this installer's end.
rm -f "$WORK/install-while-open.code"
before=$(stat -c %Y.%s "$INSTALL_UNIX/ZenthraLauncher.exe")
(timeout 240 wine 'C:\users\Public\ZenthraLauncherSetup.exe' /VERYSILENT /SUPPRESSMSGBOXES /NORESTART \
    >"$WORK/install-while-open.out" 2>&1; echo $? >"$WORK/install-while-open.code") &
sleep 8
[[ ! -e $WORK/install-while-open.code ]] || fail "the installer ended while the launcher ran (code $(cat "$WORK/install-while-open.code"))"
[[ $(stat -c %Y.%s "$INSTALL_UNIX/ZenthraLauncher.exe") == "$before" ]] || fail "the installer wrote files of a running launcher"
launcher_running || fail "the launcher is not running"
touch -d '2001-01-01' "$INSTALL_UNIX/ZenthraLauncher.exe"
timeout 60 wine taskkill /F /IM ZenthraLauncher.exe >/dev/null 2>&1
wait_for 120 "the installer after the launcher's end" test -s "$WORK/install-while-open.code"
[[ $(cat "$WORK/install-while-open.code") == 0 ]] || fail "installer after the launcher's end: exit code $(cat "$WORK/install-while-open.code")"
[[ $(date -d @"$(stat -c %Y "$INSTALL_UNIX/ZenthraLauncher.exe")" +%Y) != 2001 ]] || fail "the launcher was not replaced after its end"
rm -f "$DRIVE_C/users/Public/ZenthraLauncherSetup.exe"
log "the installer waited for the open launcher"

timeout 30 wineserver -k
sleep 1

# --- silent uninstall ----------------------------------------------------------------------
# What the launcher keeps for the user beside its log: a crash dump of an earlier run with its
# frames and mark, and a notices write cut off by the end of the process.
CACHE_UNIX=$(user_folder)/AppData/Local/ZenthraLauncher
mkdir -p "$CACHE_UNIX/crashes"
for name in ZenthraLauncher-20261218-101500-42.dmp ZenthraLauncher-20261218-101500-42.dmp.txt \
    ZenthraLauncher-20261218-101500-42.dmp.reported notices.json.Ab12Cd; do
    case $name in notices*) echo x >"$CACHE_UNIX/$name" ;; *) echo x >"$CACHE_UNIX/crashes/$name" ;; esac
done
timeout 120 wine "$INSTALL\\uninstall.exe" /VERYSILENT >"$WORK/uninstall.out" 2>&1
code=$?
[[ $code == 0 ]] || fail "silent uninstall exit code $code"
# The uninstaller goes on from a temporary copy of itself.
wait_for 120 "the install folder removed" test ! -e "$INSTALL_UNIX"
wait_for 30 "the uninstaller finished" uninstaller_gone
timeout 60 wineserver -w
[[ ! -e $START_MENU && ! -e $DESKTOP ]] || fail "shortcuts left behind"
! reg_key_exists "$LAUNCHER_KEY" || fail "launcher key left behind"
! reg_key_exists "$UNINSTALL_KEY" || fail "installed-programs entry left behind"
[[ $(reg_value "$ZENTHRA_KEY" Version) == 1.2.0 ]] || fail "Zenthra's key was touched"
[[ -f "$DRIVE_C/Program Files/Velmora/Zenthra/Zenthra.exe" ]] || fail "Zenthra's files were touched"
left=$(find "$DRIVE_C" -iname '*zenthralauncher*' -o -iname 'Zenthra Launcher*' -o -name systemInfo.txt 2>/dev/null)
[[ -z $left ]] || fail "left behind: $left"
log "PASS"
