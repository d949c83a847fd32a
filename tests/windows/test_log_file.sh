#!/usr/bin/env bash
# The log file as Windows treats it: once full it is moved to launcher.log.old while the launcher
# holds it (it is opened so that it can be), and when another program holds it without letting
# it be moved (an editor, a scanner) it keeps every line it had, is told so in a last line, and
# takes no more: it neither grows past its cap nor loses its history.
TEST_NAME=log_file
source "$(dirname "$0")/wine_lib.sh"
source "$(dirname "$0")/launcher_setup_lib.sh"
require_tools Xvfb x86_64-w64-mingw32-gcc
fresh_prefix
start_display
install_launcher_without_service
printf '\nLOG_FILE_NAME=launcher.log\n' >>"$INSTALL_UNIX/.env"
x86_64-w64-mingw32-gcc -municode -O2 -o "$WORK/hold_file.exe" "$(dirname "$0")/hold_file.c" ||
    fail "the holder did not build"

CACHE=$(user_folder)/AppData/Local/ZenthraLauncher
LOG=$CACHE/launcher.log
mkdir -p "$CACHE"
# A full log: a first line to find it by, then lines up to exactly the 5 MiB cap.
fill_log() {
    rm -f "$LOG" "$LOG.old"
    { echo "2026-12-01 10:00:00.000 the first line of an earlier run"; yes 'an earlier line' ; } |
        head -c $((5 * 1024 * 1024)) >"$LOG"
}
said() { tr -d '\r' <"$WORK/$1" | grep -q -- "$2"; }
end_launchers() {
    timeout 60 wine taskkill /F /IM ZenthraLauncher.exe >/dev/null 2>&1
    wait_for 60 "the launcher gone" no_launcher_running
}

# Nobody else holds it: moved aside whole, and a new file begins.
fill_log
start_launcher free.out
wait_for 180 "the launcher's start-up" said free.out 'LoadingProcessStepAddEvent'
[[ -f $LOG.old ]] || fail "the full log was not moved aside"
[[ $(head -n 1 "$LOG.old") == *"the first line of an earlier run" ]] || fail "launcher.log.old is not the earlier log"
(($(stat -c %s "$LOG") < 1024 * 1024)) || fail "no new log began"
grep -q 'LoadingProcessStepAddEvent' "$LOG" || fail "the new log does not hold this run's lines"
end_launchers
log "a full log is moved aside while held by the launcher"

# Another program holds it without letting it be moved: nothing is lost, one line says why.
fill_log
(cd "$WORK" && exec wine "$(winepath_of "$WORK/hold_file.exe")" "$(winepath_of "$LOG")" 120000) >"$WORK/holder.out" 2>&1 &
PIDS+=($!)
wait_for 60 "the holder" grep -q held "$WORK/holder.out"
start_launcher held.out
wait_for 180 "the launcher's start-up" said held.out 'LoadingProcessStepAddEvent'
said held.out 'log file : .*launcher.log cannot be moved to .*launcher.log.old (.*); no more lines are written to it' ||
    fail "the launcher did not say that the log cannot be moved"
[[ ! -e $LOG.old ]] || fail "something was moved aside"
[[ $(head -n 1 "$LOG") == *"the first line of an earlier run" ]] || fail "the earlier lines are gone"
tail -n 1 "$LOG" | tr -d '\r' | grep -q 'no more lines are written to it$' || fail "the log's last line does not say why it ends"
size=$(stat -c %s "$LOG")
sleep 3
[[ $(stat -c %s "$LOG") == "$size" ]] || fail "the log grew after it was given up"
((size < 5 * 1024 * 1024 + 4096)) || fail "the log grew past its cap: $size bytes"
launcher_running || fail "the launcher ended"
end_launchers
log "PASS"
