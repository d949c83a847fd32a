#!/usr/bin/env bash
# Two launchers of one user, one temporary folder: the second click comes while the first
# launcher's download is under way. The first downloads, checks and installs what it was
# offered; the second is refused with a message and never writes into, renames or removes the
# first one's file. Once with the service's validators (a partial file could be continued) and
# once without them. Real launcher processes, real clicks on an Xvfb display.
#
# Environment (set by CTest): LAUNCHER, SERVICE, DEMO (the demo catalogue's folder), WORK, SHOTS.
TEST_NAME=two_launchers
source "$(dirname "$0")/../support/check_lib.sh"

for tool in Xvfb xdotool import sha256sum; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool not found (Debian packages: xvfb xdotool imagemagick)"
done
cleanup() { end_and_tell $? "$WORK"/*/launcher-*.out; }
trap cleanup EXIT
trap 'exit 143' TERM INT

rm -rf "$WORK"
mkdir -p "$WORK" "$SHOTS"
start_display
unset QT_QPA_PLATFORM ZENTHRA_DOWNLOAD_RETRIES

window_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | sed -n 1p; }
# click PID X Y: a click at window coordinates of that launcher's window, raised first.
click() {
    local id; id=$(window_of "$1")
    [[ -n $id ]] || fail "no window of launcher $1 to click"
    xdotool windowraise "$id"
    sleep 0.3
    eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y)=')"
    xdotool mousemove $((X + $2)) $((Y + $3)) sleep 0.2 click 1
    sleep 0.3
}
# shot PID NAME: that launcher's window, raised first (without a compositor a covered window
# shows black).
shot() {
    local id; id=$(window_of "$1")
    xdotool windowraise "$id"
    sleep 0.5
    import -display "$DISPLAY" -window "$id" "$SHOTS/$2.png" 2>/dev/null
    log "screenshot $SHOTS/$2.png"
}

# round NAME [SERVICE SWITCH...]
round() {
    local name=$1; shift
    local dir=$WORK/$name port
    mkdir -p "$dir/tmp"
    port=$(free_port)
    # 40 MiB at 4 MiB/s: ten seconds for the second click to come in the middle.
    "$SERVICE" --port "$port" --catalogue "$DEMO/catalogue.json" --throttle 4096 "$@" >"$dir/service.out" 2>&1 &
    PIDS+=($!)
    wait_for 20 "the service on port $port" port_open "$port"
    sed "s|127.0.0.1:8787|127.0.0.1:$port|g" "$(dirname "$LAUNCHER")/.env" >"$dir/launcher.env"

    local pids=() n
    for n in 1 2; do
        mkdir -p "$dir/user$n"
        # Each its own data, cache and registry (and so its own single-instance lock); the
        # temporary folder, where the setup program is downloaded, is the same.
        env XDG_DATA_HOME="$dir/user$n/data" XDG_CACHE_HOME="$dir/user$n/cache" TMPDIR="$dir/tmp" \
            ZENTHRA_LAUNCHER_REGISTRY="$dir/user$n/registry.reg" \
            sh "$DEMO/files/ZenthraLauncherSetup.sh" >/dev/null
        env XDG_DATA_HOME="$dir/user$n/data" XDG_CACHE_HOME="$dir/user$n/cache" TMPDIR="$dir/tmp" \
            ZENTHRA_LAUNCHER_REGISTRY="$dir/user$n/registry.reg" ZENTHRA_LAUNCHER_ENV="$dir/launcher.env" \
            "$LAUNCHER" >"$dir/launcher-$n.out" 2>&1 &
        pids+=($!)
        PIDS+=($!)
    done
    for n in 1 2; do
        wait_for 60 "launcher $n's home screen" grep -q '^mainButton : Zenthra 설치$' "$dir/launcher-$n.out"
        wait_for 30 "launcher $n's window" window_of "${pids[n - 1]}"
    done
    sleep 2

    click "${pids[0]}" 1010 580
    wait_for 30 "launcher 1's download to begin" test -s "$dir/tmp/zenthra-launcher-$(id -u)/ZenthraSetup.exe.partial"
    sleep 2
    click "${pids[1]}" 1010 580
    wait_for 30 "launcher 2 refused" grep -q 'refused: another launcher is downloading or starting' "$dir/launcher-2.out"
    grep -q '^install failed : downloadZenthra refused: another launcher' "$dir/launcher-2.out" ||
        fail "launcher 2 did not tell the refusal"
    sleep 1
    shot "${pids[1]}" "two_launchers_${name}_second_refused"

    wait_for 120 "launcher 1 installed Zenthra" grep -q '^mainButton : Zenthra 실행$' "$dir/launcher-1.out"
    [[ -x $dir/user1/data/ZenthraDemo/Zenthra/Zenthra.exe ]] || fail "launcher 1's setup did not install Zenthra"
    # What was checked and started is the file the service offered, byte for byte, in one piece.
    local offered; offered=$(sha256sum <"$DEMO/files/ZenthraSetup.sh" | cut -d' ' -f1)
    grep -q "^downloadZenthra verified $(stat -c %s "$DEMO/files/ZenthraSetup.sh") bytes, SHA-256 $offered\$" \
        "$dir/launcher-1.out" || fail "launcher 1 did not check the offered file"
    ! grep -q 'downloadZenthra resuming\|downloadZenthra starting over' "$dir/launcher-1.out" ||
        fail "launcher 1's download was disturbed"
    ! grep -q 'downloadZenthra verified \|downloadZenthra resuming\|downloadZenthra starting over' "$dir/launcher-2.out" ||
        fail "launcher 2 touched the download"
    # One download reached the service: launcher 1's first request, and its ranges when it
    # fetched the file as ranges side by side.
    local gets ranges expected
    gets=$(grep -c 'GET /files/ZenthraSetup' "$dir/service.out")
    ranges=$(sed -n 's/^downloadZenthra fetching [0-9]* bytes as \([0-9]*\) ranges side by side$/\1/p' "$dir/launcher-1.out")
    expected=$((1 + ${ranges:-0}))
    ((gets == expected)) || fail "the service saw $gets requests for the setup program, not $expected"
    shot "${pids[0]}" "two_launchers_${name}_first_installed"
    log "$name: the first launcher installed, the second was refused"
    kill "${pids[@]}" 2>/dev/null
    wait "${pids[@]}" 2>/dev/null || true
}

round validators
round no_validators --no-validators
log "both rounds: one download, checked and installed; the other launcher refused"
