#!/usr/bin/env bash
# The launcher as Windows runs it: the cross-built deploy folder under Wine against the Linux
# reference service, clicked with xdotool and checked from outside (files, registry, processes,
# the service's request log). Start, install of Zenthra, start of Zenthra, self-update through
# run_background.vbs, each screen photographed. Both setup programs are signed here and the
# launcher pins the signer, so each is checked on a worker thread before it runs.
TEST_NAME=journey
source "$(dirname "$0")/wine_lib.sh"
source "$(dirname "$0")/launcher_setup_lib.sh"
require_tools Xvfb xdotool import
[[ -x ${SERVICE:-} ]] || skip "launcher-service not built (needs Qt HttpServer)"

sign_demo_setups
fresh_prefix
start_display
serve_and_install "$SIGNED_ZENTHRA_SETUP" "$SIGNED_LAUNCHER_SETUP"
printf '\nSETUP_SIGNER_SHA256=%s\n' "$SIGNER_SHA256" >>"$INSTALL_UNIX/.env"
USER_DIR=$(user_folder)
TEMP_DIR=$(temp_folder)
[[ -d $TEMP_DIR ]] || fail "no %TEMP% folder ($TEMP_DIR)"

# --- start ---------------------------------------------------------------------------------
start_launcher launcher-1.out
wait_for 120 "the launcher window" launcher_window
shot start
wait_for 120 "the login" service_seen 'POST /api/Login 200' 1
sleep 3
window_origin
log "window ${WIN_W}x${WIN_H} at ${WIN_X},${WIN_Y}"
[[ $WIN_W == 1280 && $WIN_H == 720 ]] || fail "window is ${WIN_W}x${WIN_H}, not 1280x720"
shot home_install
[[ $(service_count 'POST /api/Notification 200') -ge 1 ]] || fail "no notices asked"
[[ $(last_login_version) == 1.0.0 ]] || fail "login reported launcher '$(last_login_version)', not 1.0.0 from HKLM"
grep -q 'AMD Ryzen 7 5800H' "$WORK/requests.log" || fail "login lacks the machine description"
[[ $(grep -c . "$TEMP_DIR/powershell-queries.log") == 3 ]] ||
    fail "stand-in PowerShell not asked three times: $(cat "$TEMP_DIR/powershell-queries.log" 2>/dev/null)"
cache=$(find "$USER_DIR/AppData/Local" -name systemInfo.txt -print -quit)
[[ -n $cache ]] || fail "no systemInfo.txt under %LOCALAPPDATA%"
grep -q 'AMD Ryzen 7 5800H' "$cache" && grep -q 'RTX 3060' "$cache" && grep -q 17179869184 "$cache" ||
    fail "cache file lacks the machine description: $(cat "$cache")"
log "cache file ${cache#"$DRIVE_C"/}"

# --- install -------------------------------------------------------------------------------
# An earlier run ended in the middle of the download: this one appends the rest through the
# Windows file layer, and the whole file must still pass its checks.
leave_partial_download "$TEMP_DIR" ZenthraSetup.exe 300000
logins=$(service_count 'POST /api/Login 200')
click 1010 580
wait_for 60 "the setup download" service_seen 'GET /files/ZenthraSetup.exe 206' 1
grep -q '^downloadZenthra resuming at 300000 of ' "$WORK/launcher-1.out" ||
    fail "the partial download was not resumed: $(grep '^downloadZenthra' "$WORK/launcher-1.out")"
shot home_installing
ZENTHRA_DIR=$DRIVE_C/'Program Files/Velmora/Zenthra'
wait_for 90 "Zenthra installed" test -f "$ZENTHRA_DIR/Zenthra.exe"
grep -q '\[/VERYSILENT\] \[/SUPPRESSMSGBOXES\] \[/NORESTART\]' "$ZENTHRA_DIR/setup-arguments.txt" ||
    fail "setup not started with the silent switches: $(cat "$ZENTHRA_DIR/setup-arguments.txt")"
[[ $(reg_value "$ZENTHRA_KEY" Version) == 1.2.0 ]] || fail "Zenthra's version not in HKLM"
wait_for 60 "the login after the setup" service_seen 'POST /api/Login 200' $((logins + 1))
wait_for 30 "the setup program deleted from %TEMP%" test ! -e "$TEMP_DIR/ZenthraSetup.exe"
# Appended where it belongs: the pieced-together file passed the offered SHA-256 at once,
# with no second fetch from zero.
grep -q '^downloadZenthra verified [0-9]* bytes, SHA-256 ' "$WORK/launcher-1.out" &&
    ! grep -q '^downloadZenthra starting over' "$WORK/launcher-1.out" ||
    fail "the resumed file did not pass its check: $(grep '^downloadZenthra' "$WORK/launcher-1.out")"
grep -q '^setup program verified : .*ZenthraSetup.exe' "$WORK/launcher-1.out" ||
    fail "Zenthra's setup program was not checked against the pinned signer"
sleep 3
shot home_run
click 1010 580
wait_for 60 "Zenthra started" test -s "$ZENTHRA_DIR/Zenthra.exe.started"
code=0; launcher_exit_code 60 || code=$?
[[ $code == 0 ]] || fail "launcher ended with $code after starting Zenthra"
log "Zenthra started: $(tr -d '\r' <"$ZENTHRA_DIR/Zenthra.exe.started")"

# --- offline start -------------------------------------------------------------------------
# The service is away (nothing listens on the launcher's end point); a publisher that allows
# offline play lets the installed Zenthra start all the same, from the home screen.
stop_service
printf '\nOFFLINE_PLAY=true\n' >>"$INSTALL_UNIX/.env"
starts=$(grep -c . "$ZENTHRA_DIR/Zenthra.exe.started")
start_launcher launcher-offline.out
wait_for 120 "the launcher window" launcher_window
wait_for 60 "the offline home screen" grep -q '^mainButton : Zenthra 실행' "$WORK/launcher-offline.out"
sleep 2
shot home_offline
click 1010 580
zenthra_started_again() { (($(grep -c . "$ZENTHRA_DIR/Zenthra.exe.started") > starts)); }
wait_for 60 "Zenthra started offline" zenthra_started_again
code=0; launcher_exit_code 60 || code=$?
[[ $code == 0 ]] || fail "launcher ended with $code after starting Zenthra offline"
grep -q '^offline : ' "$WORK/launcher-offline.out" || fail "the launcher did not say it was offline"
sed -i '/^OFFLINE_PLAY=/d' "$INSTALL_UNIX/.env"
log "offline start: Zenthra started without the service"

# --- self-update ---------------------------------------------------------------------------
write_catalogue "$WORK/catalogue.json" 1.1.0 "$SIGNED_LAUNCHER_SETUP" 1.2.0 "$SIGNED_ZENTHRA_SETUP"
start_service "$WORK/catalogue.json"
point_env_at_service "$INSTALL_UNIX/.env"
logins=$(service_count 'POST /api/Login 200')
start_launcher launcher-2.out
wait_for 120 "the login offering a launcher" service_seen 'POST /api/Login 200' $((logins + 1))
wait_for 30 "the launcher window" launcher_window
sleep 4
shot dialog_update_guide
click 840 454
wait_for 60 "the launcher setup download" service_seen 'GET /files/ZenthraLauncherSetup.exe 200' 1
sleep 3
shot update_dialog
logins=$(service_count 'POST /api/Login 200')
click 865 396
code=0; launcher_exit_code 60 || code=$?
[[ $code == 0 ]] || fail "launcher ended with $code at the hand-over"
grep -q '^setup program verified : .*ZenthraLauncherSetup.exe' "$WORK/launcher-2.out" ||
    fail "the launcher's setup program was not checked against the pinned signer"
wait_for 120 "the launcher setup run by run_background.vbs" test -s "$INSTALL_UNIX/launcher-setup-ran.txt"
[[ $(reg_value "$LAUNCHER_KEY" Version) == 1.1.0 ]] || fail "new launcher version not recorded"
wait_for 120 "the launcher started again" launcher_running
wait_for 120 "the restarted launcher's login" service_seen 'POST /api/Login 200' $((logins + 1))
[[ $(last_login_version) == 1.1.0 ]] || fail "restarted launcher reported '$(last_login_version)', not 1.1.0"
wait_for 60 "the restarted launcher's window" launcher_window
sleep 4
shot home_after_update
[[ ! -e $TEMP_DIR/ZenthraLauncherSetup.exe ]] || fail "launcher setup left in %TEMP%"
# The script's host held the checked setup program until it ended, so the script could not
# delete it: the restarted launcher did.
grep -rqs --include='*.log' 'leftover launcher setup removed' "$USER_DIR/AppData/Local" ||
    fail "the restarted launcher did not remove the held setup program (was it held at all?)"
log "PASS"
