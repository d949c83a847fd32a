#!/usr/bin/env bash
# A fatal error of the launcher itself (qFatal, which Qt ends with a fail-fast that no handler
# sees) leaves a crash dump on Windows like any other crash: the dump and its frames in the
# crashes folder beside the log, the process ended with a failure code, and the next start names
# the dump once.
TEST_NAME=crash_dump
source "$(dirname "$0")/wine_lib.sh"
source "$(dirname "$0")/launcher_setup_lib.sh"
require_tools Xvfb
fresh_prefix
start_display
install_launcher_without_service
said() { tr -d '\r' <"$WORK/$1" | grep -q -- "$2"; }

export ZENTHRA_LAUNCHER_FATAL_AFTER_SHOW=1
start_launcher fatal.out
code=0; launcher_exit_code 180 || code=$?
unset ZENTHRA_LAUNCHER_FATAL_AFTER_SHOW
[[ $code != 0 ]] || fail "the fatal error ended the launcher with 0"
said fatal.out 'fatal : ended as ZENTHRA_LAUNCHER_FATAL_AFTER_SHOW asks' || fail "the fatal message was not logged"
CRASHES=$(user_folder)/AppData/Local/ZenthraLauncher/crashes
dump=$(find "$CRASHES" -name 'ZenthraLauncher-*.dmp' -print -quit 2>/dev/null)
[[ -n $dump ]] || fail "no dump in $CRASHES"
[[ $(head -c 4 "$dump") == MDMP ]] || fail "$dump is not a minidump"
grep -q '(abort)' "$dump.txt" || fail "the frames file does not name the abort: $(head -n 1 "$dump.txt")"
log "qFatal left $(basename "$dump") (exit code $code)"

start_launcher next.out
wait_for 180 "the next start" said next.out 'LoadingProcessStepAddEvent'
said next.out "crash dump of an earlier run : .*$(basename "$dump")" || fail "the next start did not name the dump"
timeout 60 wine taskkill /F /IM ZenthraLauncher.exe >/dev/null 2>&1
log "PASS"
