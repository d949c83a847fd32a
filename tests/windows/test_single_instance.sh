#!/usr/bin/env bash
# One launcher per user, as Windows keeps it: a second start of the installed launcher hands over
# to the first (named mutex in the session, a message to the running launcher) and ends with 0
# before it reads the registry; after the first is killed outright, the next start runs as usual.
TEST_NAME=single_instance
source "$(dirname "$0")/wine_lib.sh"
source "$(dirname "$0")/launcher_setup_lib.sh"
require_tools Xvfb xdotool
# A failure shows what each launcher printed (the prefix, and with it the logs, may be gone).
fail() {
    log "FAIL: $*" >&2
    local name
    for name in first second third; do
        [[ -f $WORK/$name.out ]] || continue
        log "$name.out:" >&2
        tr -d '\r' <"$WORK/$name.out" | tail -n 20 | sed 's/^/    /' >&2
    done
    exit 1
}

fresh_prefix
start_display
# No service: the launcher stops at the server-error dialog and stays open, which is all a first
# launcher has to do here.
LAUNCHER_PORT=1
install_launcher 1.0.0
install_powershell_standin

said() { grep -q -- "$2" "$WORK/$1"; }
start_launcher first.out
FIRST_PID=$LAUNCHER_PID
wait_for 120 "the first launcher's window" launcher_window
wait_for 120 "the first launcher's start-up" said first.out 'LoadingProcessStepAddEvent'

start_launcher second.out
code=0; launcher_exit_code 120 || code=$?
[[ $code == 0 ]] || fail "the second launcher ended with $code"
said second.out 'single launcher : another launcher runs; it was asked to come to the front' ||
    fail "the second launcher did not hand over: $(tr -d '\r' <"$WORK/second.out")"
! said second.out 'InstallVersion' || fail "the second launcher read the registry"
wait_for 60 "the first launcher told" said first.out 'single launcher : a later start handed over'
kill -0 "$FIRST_PID" 2>/dev/null || fail "the first launcher ended"
[[ $(launcher_processes) == 1 ]] || fail "$(launcher_processes) launchers run"
log "second start handed over and ended with 0"

# Killed outright: the system releases the mutex with the process.
for pid in $(pgrep -f 'ZenthraLauncher\.exe'); do
    grep -qzx "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && kill -9 "$pid"
done
wait_for 60 "the first launcher gone" no_launcher_running
start_launcher third.out
wait_for 180 "the next launcher's start-up" said third.out 'LoadingProcessStepAddEvent'
! said third.out 'single launcher' || fail "the next start after a kill did not run: $(tr -d '\r' <"$WORK/third.out")"
log "PASS"
