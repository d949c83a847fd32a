# Shared by the tests that drive real programs from outside (sourced, not run): the Wine tests of
# the Windows build and the check of ./scripts/run. Logging, bounded waits, an Xvfb display and
# loopback ports; each test ends what it started through PIDS.
#
# Environment (set by CTest): WORK (a scratch folder of this test), SHOTS (where screenshots go).
set -uo pipefail

SKIP=77
log() { printf '[%s %s] %s\n' "$(date +%H:%M:%S)" "${TEST_NAME:-check}" "$*"; }
# To standard error: a failure inside a wait_for condition, whose output is dropped, is still said.
fail() { log "FAIL: $*" >&2; exit 1; }
skip() { log "SKIP: $*"; exit $SKIP; }

PIDS=()

# Polls `command` every half second until it succeeds; fails the test after `seconds`.
wait_for() {
    local seconds=$1 what=$2; shift 2
    local end=$((SECONDS + seconds))
    until "$@" >/dev/null; do
        ((SECONDS < end)) || fail "timed out after ${seconds}s waiting for: $what"
        sleep 0.5
    done
}

# start_display [NOTE]: an Xvfb display of its own (SCREEN_SIZE, default 1366x768x24); DISPLAY
# points at it.
start_display() {
    local note=${1:-}
    local n
    for n in $(seq 120 199); do
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] || { DISPLAY_NUMBER=$n; break; }
    done
    [[ -n ${DISPLAY_NUMBER:-} ]] || fail "no free X display"
    Xvfb ":$DISPLAY_NUMBER" -screen 0 "${SCREEN_SIZE:-1366x768x24}" -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    PIDS+=($!)
    export DISPLAY=:$DISPLAY_NUMBER
    wait_for 20 "Xvfb on $DISPLAY" xdpyinfo_ok
    log "display $DISPLAY $note"
}
xdpyinfo_ok() { xdotool getdisplaygeometry >/dev/null 2>&1; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# end_and_tell STATUS FILE...: ends what the test started (PIDS) and, when it failed, shows the
# end of each FILE that exists. For a test's EXIT trap.
end_and_tell() {
    local status=$1 pid out
    shift
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    if ((status != 0)); then
        for out in "$@"; do
            [[ -f $out ]] && { log "$out:"; tail -n 40 "$out" | sed 's/^/    /'; } >&2
        done
    fi
    return "$status"
}
