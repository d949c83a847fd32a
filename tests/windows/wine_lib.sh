# Shared by the Wine tests of the Windows build (sourced, not run). Each test gets a fresh
# Wine prefix, its own Xvfb display and, where it needs one, the Linux reference service on
# 127.0.0.1; everything started here is ended when the test ends. Every wait is bounded.
#
# Environment (set by CTest): WIN_BUILD (the cross build folder), SERVICE (the Linux
# launcher-service), SOURCE_DIR, WORK (a scratch folder of this test), SHOTS (where
# screenshots go).
source "$(dirname "${BASH_SOURCE[0]}")/../support/check_lib.sh"

# Skips the test, with the reason, when what it needs is not on this machine.
require_tools() {
    local tool
    for tool in wine wineboot wineserver "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool not found (Debian packages: wine wine64 xvfb xdotool imagemagick)"
    done
    [[ -n ${WIN_BUILD:-} && -f $WIN_BUILD/deploy/ZenthraLauncher/ZenthraLauncher.exe ]] ||
        skip "no Windows cross build with a deploy folder at '${WIN_BUILD:-}' (./scripts/test builds it when the Windows SDK is found)"
}

cleanup() {
    local status=$?
    [[ -n ${WINEPREFIX:-} && -d ${WINEPREFIX:-/nonexistent} ]] && timeout 20 wineserver -k >/dev/null 2>&1
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    # A prefix is about 700 MB: kept only when the test failed, to look into.
    [[ $status == 0 && -n ${WINEPREFIX:-} ]] && rm -rf "$WINEPREFIX"
    return "$status"
}
trap cleanup EXIT

# A fresh 64-bit prefix (no Mono/Gecko prompts), booted once.
fresh_prefix() {
    export WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=${WINE_TEST_DEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
    unset WINEPATH
    rm -rf "$WINEPREFIX"
    mkdir -p "$WORK"
    # Logs are appended to while a test runs: a rerun must not read the last run's requests.
    rm -f "$WORK"/*.log "$WORK"/*.out
    log "wineboot in $WINEPREFIX"
    timeout 300 wineboot -i >"$WORK/wineboot.log" 2>&1 || fail "wineboot failed (see $WORK/wineboot.log)"
    timeout 60 wineserver -w
    DRIVE_C=$WINEPREFIX/drive_c
}

# start_service CATALOGUE: the reference service on a free port; its request log is
# $WORK/service.log.
start_service() {
    SERVICE_PORT=$(free_port)
    "$SERVICE" --catalogue "$1" --port "$SERVICE_PORT" >>"$WORK/service.log" 2>&1 &
    SERVICE_PID=$!
    PIDS+=($SERVICE_PID)
    wait_for 20 "the service on port $SERVICE_PORT" port_open "$SERVICE_PORT"
    # The launcher talks to the service through a recorder of what it sends; downloads go to
    # the service itself (it names its own address in the offers).
    LAUNCHER_PORT=$(free_port)
    python3 "$(dirname "${BASH_SOURCE[0]}")/login_recorder.py" "$LAUNCHER_PORT" "$SERVICE_PORT" \
        "$WORK/requests.log" >>"$WORK/recorder.log" 2>&1 &
    RECORDER_PID=$!
    PIDS+=($RECORDER_PID)
    wait_for 20 "the request recorder on port $LAUNCHER_PORT" port_open "$LAUNCHER_PORT"
    log "service on 127.0.0.1:$SERVICE_PORT, launcher's end point 127.0.0.1:$LAUNCHER_PORT"
}

# The launcher version the last login reported ("" when none was sent).
last_login_version() {
    python3 - "$WORK/requests.log" <<'PY'
import json, sys
version = ""
for line in open(sys.argv[1], encoding="utf-8"):
    entry = json.loads(line)
    if entry["path"].rstrip("/").endswith("api/Login"):
        version = json.loads(entry["body"] or "{}").get("launcherServiceVersion", "")
print(version)
PY
}
stop_service() {
    kill "$SERVICE_PID" "$RECORDER_PID" 2>/dev/null
    wait "$SERVICE_PID" "$RECORDER_PID" 2>/dev/null
}

# write_catalogue FILE LAUNCHER_VERSION LAUNCHER_SETUP ZENTHRA_VERSION ZENTHRA_SETUP
write_catalogue() {
    cat >"$1" <<JSON
{
  "launcher": { "version": "$2", "setupFile": "$3" },
  "zenthra": { "version": "$4", "setupFile": "$5" },
  "notices": [
    { "title": "정기 점검 안내", "description": "12월 20일 09:00부터 11:00까지 서버 점검이 있습니다.",
      "begin": "2026-12-20T00:00:00Z", "end": "2026-12-20T02:00:00Z" }
  ]
}
JSON
}

# Number of lines in the service's log matching a pattern.
service_count() { grep -c -- "$1" "$WORK/service.log" 2>/dev/null || true; }
# service_seen PATTERN N: at least N such lines (a condition for wait_for, evaluated each time).
service_seen() { (($(service_count "$1") >= $2)); }

# The Windows path Wine gives a Unix path under the prefix's drive C.
unix_path() { printf '%s/%s' "$DRIVE_C" "$(printf '%s' "${1#C:\\}" | tr '\\' /)"; }

# reg_value KEY NAME: the data of a REG_SZ value, empty when missing (64-bit view).
reg_value() {
    timeout 60 wine reg query "$1" /v "$2" /reg:64 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
reg_key_exists() { timeout 60 wine reg query "$1" /reg:64 >/dev/null 2>&1; }

# The launcher's top-level window (Wine names its X class after the executable).
# (`sed -n 1p` reads to the end: `head` could stop xdotool with SIGPIPE, a failure under pipefail.)
launcher_window() { xdotool search --onlyvisible --class "zenthralauncher.exe" 2>/dev/null | sed -n 1p; }

# window_origin: sets WIN_X/WIN_Y to the launcher window's top-left corner on the screen.
window_origin() {
    local id; id=$(launcher_window)
    [[ -n $id ]] || return 1
    eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    WIN_X=$X WIN_Y=$Y WIN_W=$WIDTH WIN_H=$HEIGHT
}

# click X Y: a click at window coordinates (device pixels).
click() {
    window_origin || fail "no launcher window to click"
    xdotool mousemove $((WIN_X + $1)) $((WIN_Y + $2)) sleep 0.2 click 1
    sleep 0.3
    xdotool mousemove 1 1
}

# shot NAME: the launcher window as a PNG in $SHOTS.
shot() {
    mkdir -p "$SHOTS"
    local id; id=$(launcher_window)
    if [[ -n $id ]]; then
        import -display "$DISPLAY" -window "$id" "$SHOTS/$1.png" 2>/dev/null
    else
        import -display "$DISPLAY" -window root "$SHOTS/$1.png" 2>/dev/null
    fi
    log "screenshot $SHOTS/$1.png"
}

# The colour of the pixel at window coordinates X Y, as "r,g,b".
pixel() {
    local id; id=$(launcher_window)
    import -display "$DISPLAY" -window "$id" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
        sed -n 's/.*srgb[a]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | sed -n 1p
}

# Launcher processes of this test's prefix (another test's Wine may run beside it).
launcher_processes() {
    local pid count=0
    for pid in $(pgrep -f 'ZenthraLauncher\.exe' 2>/dev/null); do
        # Read by grep itself: `tr | grep -q` could end tr with SIGPIPE and miss a launcher.
        grep -qzx "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && count=$((count + 1))
    done
    echo $count
}
no_launcher_running() { [[ $(launcher_processes) == 0 ]]; }
launcher_running() { (($(launcher_processes) >= 1)); }
# reg_is KEY NAME DATA: a condition for wait_for.
reg_is() { [[ $(reg_value "$1" "$2") == "$3" ]]; }
