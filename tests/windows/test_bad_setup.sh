#!/usr/bin/env bash
# A ZenthraSetup.exe of random bytes, offered with its own checksum: downloaded whole, checked
# and held, then refused by Windows as no program. The launcher must say so within seconds (one
# attempt, the reason in words, the install-error dialog), not try it again for minutes.
TEST_NAME=bad_setup
source "$(dirname "$0")/wine_lib.sh"
source "$(dirname "$0")/launcher_setup_lib.sh"
require_tools Xvfb xdotool import
[[ -x ${SERVICE:-} ]] || skip "launcher-service not built (needs Qt HttpServer)"

fresh_prefix
start_display
mkdir -p "$WORK/files"
head -c 200000 /dev/urandom >"$WORK/files/ZenthraSetup.exe"
serve_and_install "$WORK/files/ZenthraSetup.exe"

start_launcher launcher.out
wait_for 120 "the launcher window" launcher_window
wait_for 120 "the login" service_seen 'POST /api/Login 200' 1
sleep 3
window_origin
click 1010 580
wait_for 60 "the setup download" service_seen 'GET /files/ZenthraSetup.exe 200' 1
started=$SECONDS
wait_for 60 "the reason in words" grep -q 'installProcess : the setup program is not a valid Windows program' \
    "$WORK/launcher.out"
took=$((SECONDS - started))
((took <= 20)) || fail "the failure was told after ${took}s"
grep -q '^setup program held, SHA-256 as offered' "$WORK/launcher.out" || fail "the setup was not checked where it was held"
grep -q 'not a valid Windows program : .*ZenthraSetup.exe' "$WORK/launcher.out" && ! grep -q '%1' "$WORK/launcher.out" ||
    fail "the system's reason does not name the program: $(grep 'not a valid' "$WORK/launcher.out")"
[[ $(grep -c '^installProcess : attempt' "$WORK/launcher.out") == 0 ]] || fail "a program that is none was tried again"
wait_for 30 "the install-error dialog's cause" grep -q '^install failed : the setup program is not a valid' \
    "$WORK/launcher.out"
sleep 2
# The dialog itself, "설치 실패", is looked at in the screenshot.
shot install_error
kill "$LAUNCHER_PID" 2>/dev/null
log "told in ${took}s"
log "PASS"
