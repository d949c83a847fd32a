#!/usr/bin/env bash
# The launcher as a screen reader reads it: the real launcher on an Xvfb display, a session bus
# with the accessibility bus on it (at-spi2-core), accessibility turned on as a screen reader
# turns it on, and the tree read over AT-SPI by a client (pyatspi, the library Orca reads with):
# the window's name and role, every control's name and description, Tab landing on a named
# control, the close confirmation read as a dialog with the focus inside it and back on close.
#
# Environment (set by CTest): LAUNCHER, SERVICE, DEMO (the demo catalogue's folder), WORK, SHOTS.
TEST_NAME=screen_reader
source "$(dirname "$0")/../support/check_lib.sh"

PYTHON=/usr/bin/python3
for tool in Xvfb xdotool import dbus-daemon; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool not found (Debian packages: xvfb xdotool imagemagick dbus)"
done
[[ -x /usr/libexec/at-spi-bus-launcher ]] || skip "no accessibility bus (Debian package at-spi2-core)"
"$PYTHON" -c 'import pyatspi' 2>/dev/null || skip "no pyatspi (Debian package python3-pyatspi)"

cleanup() {
    local status=$?
    [[ -n ${BUS_PID:-} ]] && kill "$BUS_PID" 2>/dev/null
    end_and_tell "$status" "$WORK"/launcher.out "$WORK"/service.out
}
trap cleanup EXIT
trap 'exit 143' TERM INT

rm -rf "$WORK"
mkdir -p "$WORK/tmp" "$SHOTS"
start_display
unset QT_QPA_PLATFORM ZENTHRA_DOWNLOAD_RETRIES QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY

# A session bus of its own: the accessibility bus is started on it by D-Bus activation, as in a
# desktop session.
eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | {
    read -r address; read -r pid; printf 'export DBUS_SESSION_BUS_ADDRESS=%q; BUS_PID=%q\n' "$address" "$pid"; })"
[[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || fail "no session bus"
log "session bus $DBUS_SESSION_BUS_ADDRESS"
"$PYTHON" "$(dirname "$0")/screen_reader_client.py" enable || fail "accessibility could not be turned on"

port=$(free_port)
"$SERVICE" --port "$port" --catalogue "$DEMO/catalogue.json" >"$WORK/service.out" 2>&1 &
PIDS+=($!)
wait_for 20 "the service on port $port" port_open "$port"
sed "s|127.0.0.1:8787|127.0.0.1:$port|g" "$(dirname "$LAUNCHER")/.env" >"$WORK/launcher.env"
# The launcher installed as the demo's setup installs it: no self-update guide comes first.
env XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" TMPDIR="$WORK/tmp" \
    ZENTHRA_LAUNCHER_REGISTRY="$WORK/registry.reg" sh "$DEMO/files/ZenthraLauncherSetup.sh" >/dev/null
env XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" TMPDIR="$WORK/tmp" \
    ZENTHRA_LAUNCHER_REGISTRY="$WORK/registry.reg" ZENTHRA_LAUNCHER_ENV="$WORK/launcher.env" \
    "$LAUNCHER" >"$WORK/launcher.out" 2>&1 &
LAUNCHER_PID=$!
PIDS+=($LAUNCHER_PID)

window() { xdotool search --onlyvisible --pid "$LAUNCHER_PID" 2>/dev/null | sed -n 1p; }
wait_for 60 "the launcher window" window
# No window manager here: the keyboard goes to the window it is given to.
xdotool windowfocus --sync "$(window)" 2>/dev/null || true

"$PYTHON" "$(dirname "$0")/screen_reader_client.py" check "$LAUNCHER_PID" "$WORK/launcher.env" ||
    fail "the screen reader's view is wrong"
key_shot() {
    import -display "$DISPLAY" -window "$(window)" "$SHOTS/$1.png" 2>/dev/null
    log "screenshot $SHOTS/$1.png"
}
key_shot after_dialog
kill -0 "$LAUNCHER_PID" 2>/dev/null || fail "the launcher ended"
log "the window, its controls and the dialog read as a screen reader reads them"
