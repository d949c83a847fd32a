#!/usr/bin/env bash
# The installer build signs with osslsigncode when given a certificate and key: the installer
# and the launcher inside it carry a valid Authenticode signature; without them the build says
# the installer is unsigned. A small stand-in deploy folder keeps it quick; no Wine needed.
TEST_NAME=installer_signing
source "$(dirname "$0")/wine_lib.sh"
trap - EXIT
for tool in makensis osslsigncode openssl; do
    command -v "$tool" >/dev/null || skip "$tool not found (Debian packages nsis osslsigncode openssl)"
done
MARKER=${WIN_BUILD:-}/demo/demo_started_marker/started_marker.exe
[[ -f $MARKER ]] || skip "no Windows cross build with demo programs at '${WIN_BUILD:-}'"
rm -rf "$WORK" && mkdir -p "$WORK/deploy"
cp "$MARKER" "$WORK/deploy/ZenthraLauncher.exe"
cp "$SOURCE_DIR/config/demo.env" "$WORK/deploy/.env"
cp "$SOURCE_DIR/packaging/windows/run_background.vbs" "$WORK/deploy/"

build() { # OUT [cmake -D arguments...]
    local out=$1; shift
    cmake -DDEPLOY="$WORK/deploy" -DWORK="$WORK/work-$(basename "$out")" -DOUTFILE="$out" \
        -DNSI="$SOURCE_DIR/packaging/windows/installer.nsi" -DMAKENSIS="$(command -v makensis)" \
        -DVERSION=1.0.0 -DCOMPANY=Velmora -DENV_FILE="$WORK/deploy/.env" -DCOMPRESSOR=zlib \
        -DOSSLSIGNCODE="$(command -v osslsigncode)" "$@" -P "$SOURCE_DIR/packaging/windows/installer.cmake"
}

build "$WORK/unsigned.exe" >"$WORK/unsigned.log" 2>&1 || { cat "$WORK/unsigned.log"; fail "unsigned build failed"; }
grep -q 'unsigned (no certificate given' "$WORK/unsigned.log" || fail "no line saying the installer is unsigned"
! osslsigncode verify -in "$WORK/unsigned.exe" >/dev/null 2>&1 || fail "unsigned installer carries a signature"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Velmora Test Publisher" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$WORK/key.pem" -out "$WORK/cert.pem" >/dev/null 2>&1 ||
    fail "could not make a test certificate"
build "$WORK/signed.exe" -DSIGN_CERT="$WORK/cert.pem" -DSIGN_KEY="$WORK/key.pem" >"$WORK/signed.log" 2>&1 ||
    { cat "$WORK/signed.log"; fail "signed build failed"; }
grep -q "signed with $WORK/cert.pem" "$WORK/signed.log" || fail "build did not report signing"
osslsigncode verify -in "$WORK/signed.exe" -CAfile "$WORK/cert.pem" >"$WORK/verify.log" 2>&1 ||
    { cat "$WORK/verify.log"; fail "installer signature does not verify"; }
grep -q 'Velmora Test Publisher' "$WORK/verify.log" || fail "installer not signed by the given certificate"
osslsigncode verify -in "$WORK/work-signed.exe/stage/ZenthraLauncher.exe" -CAfile "$WORK/cert.pem" \
    >"$WORK/verify-exe.log" 2>&1 || { cat "$WORK/verify-exe.log"; fail "the launcher inside is not signed"; }
cmp -s "$WORK/deploy/ZenthraLauncher.exe" "$MARKER" || fail "signing touched the deploy folder"
log "PASS"
