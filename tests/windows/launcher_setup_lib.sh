# Shared by the Windows journey and high-DPI tests (sourced after wine_lib.sh): installs the
# deploy folder where the installer puts it, the launcher's registry key, and the stand-in
# PowerShell where Windows keeps the real one.
INSTALL='C:\Program Files\Velmora\Zenthra Launcher'
DEMO=$WIN_BUILD/demo
LAUNCHER_KEY='HKLM\SOFTWARE\Velmora\ZenthraLauncher'
ZENTHRA_KEY='HKLM\SOFTWARE\Velmora\Zenthra'

# A failure shows the end of what each program of the test printed (every *.out in WORK): the
# prefix, and with it the launcher's log, may be gone by the time anyone reads it.
fail() {
    log "FAIL: $*" >&2
    local out
    for out in "$WORK"/*.out; do
        [[ -f $out ]] || continue
        log "${out##*/}:" >&2
        tr -d '\r' <"$out" | tail -n 20 | sed 's/^/    /' >&2
    done
    exit 1
}

# The launcher installed with no service to reach: it stops at the server-error dialog and stays
# open, which is all a launcher has to do in the tests of its own files and processes.
install_launcher_without_service() {
    LAUNCHER_PORT=1
    install_launcher 1.0.0
    install_powershell_standin
}

# install_launcher VERSION: the deploy folder under Program Files, .env pointed at the service,
# the launcher's key imported with `reg import`.
install_launcher() {
    INSTALL_UNIX=$(unix_path "$INSTALL")
    mkdir -p "$INSTALL_UNIX"
    cp -r "$WIN_BUILD/deploy/ZenthraLauncher/." "$INSTALL_UNIX/"
    point_env_at_service "$INSTALL_UNIX/.env"
    # Backslashes doubled, as the registry editor writes them.
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n"Version"="%s"\r\n"InstallPath"="%s"\r\n\r\n' \
        'HKEY_LOCAL_MACHINE\SOFTWARE\Velmora\ZenthraLauncher' "$1" "${INSTALL//\\/\\\\}" >"$WORK/launcher.reg"
    timeout 60 wine reg import "$(winepath_of "$WORK/launcher.reg")" /reg:64 >/dev/null 2>&1 ||
        fail "reg import failed"
    [[ $(reg_value "$LAUNCHER_KEY" InstallPath) == "$INSTALL" ]] || fail "imported key not readable"
}

point_env_at_service() {
    sed -i -e "s#^END_POINT=.*#END_POINT=http://127.0.0.1:$LAUNCHER_PORT/#" \
        -e "s#^END_POINT_LIVE=.*#END_POINT_LIVE=http://127.0.0.1:$LAUNCHER_PORT/#" "$1"
}

winepath_of() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

install_powershell_standin() {
    local folder=$DRIVE_C/windows/system32/WindowsPowerShell/v1.0
    mkdir -p "$folder"
    cp "$WIN_BUILD/demo/demo_powershell/Powershell.exe" "$folder/powershell.exe"
}

# start_launcher OUT: the installed launcher, started from its folder; LAUNCHER_PID is Wine's
# process, whose exit code is the launcher's.
start_launcher() {
    (cd "$INSTALL_UNIX" && exec wine "$INSTALL\\ZenthraLauncher.exe") >"$WORK/$1" 2>&1 &
    LAUNCHER_PID=$!
    PIDS+=($LAUNCHER_PID)
}

# The launcher process's exit code, once it ended by itself within `seconds`.
launcher_exit_code() {
    local end=$((SECONDS + $1))
    while kill -0 "$LAUNCHER_PID" 2>/dev/null; do
        ((SECONDS < end)) || fail "the launcher did not end within $1s"
        sleep 0.5
    done
    wait "$LAUNCHER_PID"
}

user_folder() { find "$DRIVE_C/users" -mindepth 1 -maxdepth 1 -type d ! -name Public -print -quit; }

# The prefix's %TEMP%, as a Unix path.
temp_folder() { unix_path "$(timeout 60 wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')"; }

# serve_and_install ZENTHRA_SETUP [LAUNCHER_SETUP]: the reference service offering launcher 1.0.0
# and Zenthra 1.2.0 with that setup program, the launcher 1.0.0 installed against it, the
# stand-in PowerShell.
serve_and_install() {
    write_catalogue "$WORK/catalogue.json" 1.0.0 "${2:-$DEMO/demo_launcher_setup/ZenthraLauncherSetup.exe}" 1.2.0 "$1"
    start_service "$WORK/catalogue.json"
    install_launcher 1.0.0
    install_powershell_standin
}

# sign_demo_setups: both demo setup programs signed with a throw-away code-signing certificate,
# as a publisher signs its own: SIGNED_ZENTHRA_SETUP and SIGNED_LAUNCHER_SETUP name the signed
# copies, SIGNER_SHA256 the certificate's thumbprint (what SETUP_SIGNER_SHA256 pins).
sign_demo_setups() {
    local tool
    for tool in openssl osslsigncode; do
        command -v "$tool" >/dev/null || skip "$tool not found (Debian packages openssl osslsigncode)"
    done
    local folder=$WORK/signed
    rm -rf "$folder" && mkdir -p "$folder"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Velmora Test Publisher" \
        -addext "extendedKeyUsage=codeSigning" -keyout "$folder/key.pem" -out "$folder/cert.pem" \
        >"$folder/openssl.log" 2>&1 || fail "could not make a test certificate"
    local setup
    for setup in "$DEMO/demo_zenthra_setup/ZenthraSetup.exe" "$DEMO/demo_launcher_setup/ZenthraLauncherSetup.exe"; do
        osslsigncode sign -certs "$folder/cert.pem" -key "$folder/key.pem" -h sha256 \
            -in "$setup" -out "$folder/$(basename "$setup")" >>"$folder/sign.log" 2>&1 ||
            fail "could not sign $setup (see $folder/sign.log)"
    done
    SIGNED_ZENTHRA_SETUP=$folder/ZenthraSetup.exe
    SIGNED_LAUNCHER_SETUP=$folder/ZenthraLauncherSetup.exe
    SIGNER_SHA256=$(openssl x509 -in "$folder/cert.pem" -outform DER | sha256sum | cut -c1-64)
}

# leave_partial_download FOLDER NAME BYTES: what a launcher that ended in the middle of a download
# leaves behind: the first BYTES of the service's /files/NAME as FOLDER/NAME.partial, and beside
# it the record of what they were downloaded from (address, validators, length) and of what the
# file holds (its length and SHA-256).
leave_partial_download() {
    local url="http://127.0.0.1:$SERVICE_PORT/files/$2"
    curl -sf -D "$WORK/partial-headers.txt" -r "0-$(($3 - 1))" -o "$1/$2.partial" "$url" ||
        fail "could not fetch the start of $url"
    [[ $(stat -c %s "$1/$2.partial") == "$3" ]] || fail "the service did not send a range of $url"
    python3 - "$WORK/partial-headers.txt" "$url" "$1/$2.partial" >"$1/$2.partial.json" <<'PY' || fail "no record for $url"
import hashlib, json, sys
held = open(sys.argv[3], "rb").read()
headers = {}
for line in open(sys.argv[1], encoding="latin-1"):
    name, sep, value = line.partition(":")
    if sep:
        headers[name.strip().lower()] = value.strip()
length = int(headers["content-range"].rsplit("/", 1)[1])
print(json.dumps({"url": sys.argv[2], "etag": headers.get("etag", ""),
                  "lastModified": headers.get("last-modified", ""), "length": length,
                  "held": len(held), "heldSha256": hashlib.sha256(held).hexdigest()}))
PY
}
