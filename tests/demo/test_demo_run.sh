#!/usr/bin/env bash
# The demo journey as a newcomer meets it: the real ./scripts/run, exactly as the README gives it,
# on a display of its own. The service must start, the launcher reach its home screen through it
# offering "Zenthra 설치" with the demo's notice, a click install the demo Zenthra and turn the
# button into "Zenthra 실행", and a second click start Zenthra; then the launcher ends with 0 and
# everything ./scripts/run started is gone. Checked from outside: the launcher's log, the files
# and the emulated registry the demo writes, the processes and the port.
#
# The user's own registry, cache and downloads are left alone: the run gets folders of its own.
# Environment (set by CTest): SOURCE_DIR, WORK, SHOTS.
TEST_NAME=demo_run
source "$(dirname "$0")/../support/check_lib.sh"

for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool not found (Debian packages: xvfb xdotool imagemagick)"
done
RUN_OUT=$WORK/run.out
RUN_PID=""

cleanup() {
    local status=$?
    # ./scripts/run leads a session of its own: its service and launcher go with it.
    [[ -n $RUN_PID ]] && kill -- -"$RUN_PID" 2>/dev/null
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    ((status == 0)) || { log "what ./scripts/run printed:"; sed 's/^/    /' "$RUN_OUT" 2>/dev/null | tail -n 60; } >&2
    return "$status"
}
trap cleanup EXIT
# Ended from outside (a time-out): the clean-up still runs, since ./scripts/run has a session of
# its own that a kill of this process group would not reach.
trap 'exit 143' TERM INT

rm -rf "$WORK"
mkdir -p "$WORK/data" "$WORK/cache" "$WORK/tmp" "$SHOTS"
# Never skipped: with 8787 taken (a demo running beside the suite) the run gets a free port
# through the switch the README names, so the check still runs the demo.
PORT=8787
RUN_ARGS=()
if port_open 8787; then
    PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    RUN_ARGS=(--port "$PORT")
    log "port 8787 is taken: ./scripts/run --port $PORT"
fi
start_display

# The compiler cache is found through XDG_CACHE_HOME too: keep the user's, so the build step of
# ./scripts/run reuses what is built.
if command -v ccache >/dev/null; then
    CCACHE_DIR=$(ccache -k cache_dir)
    export CCACHE_DIR
fi
export XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache TMPDIR=$WORK/tmp
# The test suite's own settings would send the launcher offscreen or to another registry.
unset QT_QPA_PLATFORM ZENTHRA_LAUNCHER_REGISTRY ZENTHRA_DOWNLOAD_RETRIES
(cd "$SOURCE_DIR" && exec setsid ./scripts/run "${RUN_ARGS[@]}") >"$RUN_OUT" 2>&1 </dev/null &
RUN_PID=$!
log "./scripts/run started (pid $RUN_PID)"

# said PATTERN: the run printed a line matching PATTERN. A run that ended without it fails the
# test at once, with what it printed.
said() {
    grep -qE -- "$1" "$RUN_OUT" && return 0
    grep -q 'launcher starts without it' "$RUN_OUT" && fail "./scripts/run started the launcher without the service"
    kill -0 "$RUN_PID" 2>/dev/null || fail "./scripts/run ended before printing '$1'"
    return 1
}

launcher_pid() { pgrep -P "$RUN_PID" -x ZenthraLauncher; }
# The launcher's window (Qt names the window's process on X).
launcher_window() {
    local pid; pid=$(launcher_pid) || return 1
    xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sed -n 1p
}
# click X Y: a real click at window coordinates.
click() {
    local id; id=$(launcher_window)
    [[ -n $id ]] || fail "no launcher window to click"
    eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    [[ $WIDTH == 1280 && $HEIGHT == 720 ]] || fail "window is ${WIDTH}x${HEIGHT}, not 1280x720"
    xdotool mousemove $((X + $1)) $((Y + $2)) sleep 0.2 click 1
    sleep 0.3
    xdotool mousemove 1 1
}
shot() {
    import -display "$DISPLAY" -window "$(launcher_window)" "$SHOTS/$1.png" 2>/dev/null
    log "screenshot $SHOTS/$1.png"
}

# The release build is made by ./scripts/test before the suite; run alone, the build is this
# wait's to cover.
wait_for 1500 "the home screen offering an install" said '^mainButton : Zenthra 설치$'
said 'POST /api/Notification' || fail "the service was not asked for notices"
said '^LoadingProcessStepAddEvent' || fail "no loading steps logged"
wait_for 30 "the launcher window" launcher_window
# The notice and the caption are drawn once the home screen has faded in.
sleep 2
shot home_install

click 1010 580
wait_for 60 "the download of the setup program" said 'GET /files/ZenthraSetup'
wait_for 180 "the button offering to run Zenthra" said '^mainButton : Zenthra 실행$'
REGISTRY=$WORK/data/ZenthraLauncher/registry.reg
ZENTHRA=$WORK/data/ZenthraDemo/Zenthra
grep -q 'Velmora\\Zenthra\]' "$REGISTRY" || fail "the demo setup did not record Zenthra in $REGISTRY"
[[ -x $ZENTHRA/Zenthra.exe ]] || fail "the demo Zenthra is not installed in $ZENTHRA"
sleep 1
shot home_run

click 1010 580
wait_for 30 "the demo Zenthra started" test -s "$ZENTHRA/zenthra-runs.log"
end=$((SECONDS + 30))
while kill -0 "$RUN_PID" 2>/dev/null; do
    ((SECONDS < end)) || fail "./scripts/run did not end after Zenthra started"
    sleep 0.5
done
code=0
wait "$RUN_PID" || code=$?
RUN_PID=""
[[ $code == 0 ]] || fail "./scripts/run ended with $code"
wait_for 10 "port $PORT closed" bash -c "! (exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null"
# The launcher ended without unwinding, right after Zenthra's start: its hand-over socket went
# all the same, so nothing of it is left for the next start to find.
[[ -d $WORK/cache/ZenthraLauncher/run ]] || fail "the launcher made no folder of its own for its hand-over socket"
[[ ! -e $WORK/cache/ZenthraLauncher/run/hand-over ]] || fail "the launcher's hand-over socket was left behind"
left=$(pgrep -f "$SOURCE_DIR/build-release/bin/" || true)
[[ -z $left ]] || fail "still running after ./scripts/run ended: $(ps -o pid=,args= -p "${left//$'\n'/,}")"
log "installed, started Zenthra, and everything ended"
