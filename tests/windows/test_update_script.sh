#!/usr/bin/env bash
# packaging/windows/run_background.vbs under Wine's own script host (cscript), with stand-in
# setup programs: an update that works, a setup that fails, a setup that is missing, and a
# setup name that leads out of the download folder. On every path the installed launcher (a
# stand-in that notes its start) must be running again afterwards.
TEST_NAME=update_script
source "$(dirname "$0")/wine_lib.sh"
require_tools Xvfb xdotool
DEMO=$WIN_BUILD/demo
[[ -f $DEMO/demo_launcher_setup/ZenthraLauncherSetup.exe ]] || skip "demo programs not built in $WIN_BUILD"

fresh_prefix
start_display
KEY='HKLM\SOFTWARE\Velmora\ZenthraLauncher'
INSTALL='C:\Program Files\Velmora\Zenthra & Launcher'
DOWNLOADS='C:\users\Public\Temp Downloads'
install_unix=$(unix_path "$INSTALL")
downloads_unix=$(unix_path "$DOWNLOADS")
mkdir -p "$install_unix" "$downloads_unix"
cp "$SOURCE_DIR/packaging/windows/run_background.vbs" "$install_unix/"
cp "$DEMO/demo_started_marker/started_marker.exe" "$install_unix/ZenthraLauncher.exe"
timeout 60 wine reg add "$KEY" /v InstallPath /t REG_SZ /d "$INSTALL" /f /reg:64 >/dev/null 2>&1
export ZENTHRA_DEMO_SETUP_RECORD='C:\users\Public\setup-runs.txt'
record_unix=$(unix_path "$ZENTHRA_DEMO_SETUP_RECORD")
started=$install_unix/ZenthraLauncher.exe.started

# scenario NAME EXPECTED_EXIT SETUP_NAME ARGS...: runs the script from the install folder the
# way the launcher does and checks its exit code and the launcher's restart.
run_script() {
    local name=$1 expected=$2; shift 2
    rm -f "$started"
    timeout 60 wine reg add "$KEY" /v Version /t REG_SZ /d 1.0.0 /f /reg:64 >/dev/null 2>&1
    log "scenario $name"
    (cd "$install_unix" && timeout 150 wine cscript //nologo run_background.vbs "$@") >"$WORK/$name.out" 2>&1
    local code=$?
    [[ $code == "$expected" ]] || { cat "$WORK/$name.out"; fail "$name: script exit code $code, expected $expected"; }
    wait_for 30 "$name: the installed launcher started again" test -s "$started"
    grep -qF "started in $INSTALL with" "$started" || fail "$name: launcher not started in its folder: $(cat "$started")"
}

# 1. The update works: the setup runs silently under the name the launcher gives, is removed,
#    the new version is recorded, the launcher runs again.
cp "$DEMO/demo_launcher_setup/ZenthraLauncherSetup.exe" "$downloads_unix/Zenthra Launcher Setup (1).exe"
rm -f "$record_unix"
run_script success 0 "$DOWNLOADS" "$INSTALL" "Zenthra Launcher Setup (1).exe"
grep -q 'Zenthra Launcher Setup (1).exe \[/VERYSILENT\] \[/SUPPRESSMSGBOXES\] \[/NORESTART\]' "$record_unix" ||
    fail "setup not run with the three silent switches: $(cat "$record_unix" 2>/dev/null)"
[[ ! -e "$downloads_unix/Zenthra Launcher Setup (1).exe" ]] || fail "the setup program was left in the download folder"
[[ $(reg_value "$KEY" Version) == 1.1.0 ]] || fail "setup's version not recorded: '$(reg_value "$KEY" Version)'"

# 2. The setup fails: nothing recorded, the old launcher runs again, the code says so.
cp "$DEMO/demo_launcher_setup/ZenthraLauncherSetup.exe" "$downloads_unix/ZenthraLauncherSetup.exe"
rm -f "$record_unix"
ZENTHRA_DEMO_SETUP_EXIT=7 run_script failure 5 "$DOWNLOADS" "$INSTALL" ZenthraLauncherSetup.exe
grep -q '^ZenthraLauncherSetup.exe ' "$record_unix" || fail "failing setup was not run"
[[ $(reg_value "$KEY" Version) == 1.0.0 ]] || fail "a failed setup changed the version"

# 3. The setup is missing: nothing runs but the launcher.
rm -f "$record_unix"
run_script missing 3 "$DOWNLOADS" "$INSTALL" ZenthraLauncherSetup.exe
[[ ! -e $record_unix ]] || fail "something ran although the setup was missing"

# 4. A name that leads out of the download folder is never run.
cp "$DEMO/demo_launcher_setup/ZenthraLauncherSetup.exe" "$(dirname "$downloads_unix")/Outside.exe"
rm -f "$record_unix"
run_script outside 3 "$DOWNLOADS" "$INSTALL" '..\Outside.exe'
[[ ! -e $record_unix ]] || fail "a setup outside the download folder was run"

# 5. An older launcher names no file: the usual name is taken.
cp "$DEMO/demo_launcher_setup/ZenthraLauncherSetup.exe" "$downloads_unix/ZenthraLauncherSetup.exe"
rm -f "$record_unix"
run_script default-name 0 "$DOWNLOADS" "$INSTALL"
grep -q '^ZenthraLauncherSetup.exe \[/VERYSILENT\]' "$record_unix" || fail "default setup name not run"

# 6. A launcher of this session still runs past the wait: nothing is run, the code says so, and
#    no second launcher is started beside the open one.
cp "$DEMO/demo_launcher_setup/ZenthraLauncherSetup.exe" "$downloads_unix/ZenthraLauncherSetup.exe"
rm -f "$record_unix" "$started"
log "scenario launcher-open"
(cd "$install_unix" && ZENTHRA_DEMO_STAY_SECONDS=40 timeout 60 wine ZenthraLauncher.exe) >/dev/null 2>&1 &
open_launcher=$!
wait_for 30 "the open launcher" test -s "$started"
(cd "$install_unix" && ZENTHRA_UPDATE_WAIT_SECONDS=3 timeout 60 wine cscript //nologo run_background.vbs \
    "$DOWNLOADS" "$INSTALL" ZenthraLauncherSetup.exe 0) >"$WORK/launcher-open.out" 2>&1
code=$?
[[ $code == 4 ]] || { cat "$WORK/launcher-open.out"; fail "launcher-open: script exit code $code, expected 4"; }
[[ ! -e $record_unix ]] || fail "the setup ran while a launcher was open"
[[ -e "$downloads_unix/ZenthraLauncherSetup.exe" ]] || fail "launcher-open: the setup program was removed"
[[ $(grep -c '^started in' "$started") == 1 ]] || fail "a second launcher was started beside the open one"
kill "$open_launcher" 2>/dev/null; wait "$open_launcher" 2>/dev/null
timeout 60 wineserver -k 2>/dev/null; sleep 1

# 7. A session that is not a number never reaches the process query.
rm -f "$record_unix"
run_script bad-session 2 "$DOWNLOADS" "$INSTALL" ZenthraLauncherSetup.exe "0 OR Name <> ''"
[[ ! -e $record_unix ]] || fail "something ran with a bad session argument"

log "PASS"
