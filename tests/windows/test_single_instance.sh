#!/usr/bin/env bash
# One launcher per user, as Windows keeps it: a second start of the installed launcher hands over
# to the first (named mutex in the session, a message to the running launcher) and ends with 0
# before it reads the registry; after the first is killed outright, the next start runs as usual.
# The hand-over pipe is the user's alone: a name another program took first is neither shared nor
# written to.
TEST_NAME=single_instance
source "$(dirname "$0")/wine_lib.sh"
source "$(dirname "$0")/launcher_setup_lib.sh"
require_tools Xvfb xdotool x86_64-w64-mingw32-gcc
fresh_prefix
start_display
install_launcher_without_service

said() { grep -q -- "$2" "$WORK/$1"; }
end_launchers() {
    local pid
    for pid in $(pgrep -f 'ZenthraLauncher\.exe'); do
        grep -qzx "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && kill -9 "$pid"
    done
    wait_for 60 "the launchers gone" no_launcher_running
}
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
log "after a kill the next start runs"

# Another program took the hand-over pipe's name first (made by SYSTEM's owner, open to all): the
# launcher never shares it and says so, yet runs; a later start does not write "show" into a pipe
# the user does not own, and ends as one that found a launcher it cannot reach.
x86_64-w64-mingw32-gcc -municode -O2 -o "$WORK/squat_pipe.exe" "$(dirname "$0")/squat_pipe.c" ||
    fail "the squatter did not build"
# The pipe's name is made of the cache folder's hash (the folder as the launcher logs it), the
# user's SID and the session: the squatter adds the last two itself, so the launcher finding its
# name taken shows that it is named after both.
cache=$(tr -d '\r' <"$WORK/third.out" | sed -n 's|/systemInfo\.txt$||p' | head -n 1)
[[ $cache == *ZenthraLauncher ]] || fail "no cache folder in the launcher's log"
HASH=$(printf '%s' "$cache" | sha256sum | cut -c1-16)
end_launchers
(cd "$WORK" && exec wine "$(winepath_of "$WORK/squat_pipe.exe")" squat "$HASH" 90000) >"$WORK/squatter.out" 2>&1 &
PIDS+=($!)
wait_for 60 "the squatter" grep -q squatting "$WORK/squatter.out"
start_launcher fourth.out
wait_for 180 "the launcher beside the squatter" said fourth.out 'LoadingProcessStepAddEvent'
said fourth.out "single launcher : later starts cannot hand over : another program holds the pipe's name" ||
    fail "the launcher did not say its pipe's name was taken"
start_launcher fifth.out
code=0; launcher_exit_code 120 || code=$?
[[ $code == 0 ]] || fail "the start beside a squatter ended with $code"
said fifth.out "single launcher : another launcher holds the lock and did not answer : the pipe is not this user's" ||
    fail "the later start did not refuse the squatter's pipe"
! grep -q 'received show' "$WORK/squatter.out" || fail "\"show\" reached the squatter"
log "PASS"
