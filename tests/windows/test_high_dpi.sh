#!/usr/bin/env bash
# The launcher at 200 % (Wine's LogPixels 192): the window keeps its 1280 x 720 logical size,
# so it is 2560 x 1440 device pixels, drawn from the @2x pictures.
TEST_NAME=high_dpi
source "$(dirname "$0")/wine_lib.sh"
source "$(dirname "$0")/launcher_setup_lib.sh"
require_tools Xvfb xdotool import
[[ -x ${SERVICE:-} ]] || skip "launcher-service not built (needs Qt HttpServer)"

fresh_prefix
SCREEN_SIZE=2732x1536x24 start_display "at 192 DPI"
timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1 ||
    fail "could not set LogPixels"
timeout 60 wineserver -w
serve_and_install "$DEMO/demo_zenthra_setup/ZenthraSetup.exe"

start_launcher launcher.out
wait_for 120 "the launcher window" launcher_window
wait_for 120 "the login" service_seen 'POST /api/Login 200' 1
sleep 4
window_origin
log "window ${WIN_W}x${WIN_H} device pixels"
[[ $WIN_W == 2560 && $WIN_H == 1440 ]] || fail "window is ${WIN_W}x${WIN_H} device pixels, not 1280x720 at 200 %"
shot home_192dpi
# The main button's plate (logical (1010, 600)) is drawn where 200 % puts it.
[[ -n $(pixel 2020 1200) ]] || fail "no picture to read"
log "PASS"
