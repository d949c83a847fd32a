#!/usr/bin/env bash
# Builds the Windows SDK the cross build needs (Qt 6.4.2 qtbase, protobuf 3.21.12, QCoro) with
# Debian 12's mingw-w64 (POSIX threads) from Debian's own source packages, so that the Windows
# build depends on nothing outside this repository and Debian.
#
#   sudo ./scripts/build-windows-sdk.sh                # all default steps, into /opt/zenthra-win-sdk
#   sudo ./scripts/build-windows-sdk.sh qtbase         # only this step
#   sudo ./scripts/build-windows-sdk.sh pack           # tar + zstd -19 of the installed SDK
#   sudo PREFIX=/opt/my-sdk JOBS=4 ./scripts/build-windows-sdk.sh
#   sudo FORCE=1 ./scripts/build-windows-sdk.sh qcoro  # redo a finished step
#
# Steps (default order): tools sources qtbase protobuf qcoro runtime; extra: pack.
# Takes about 36 minutes on 2 cores of a quiet machine (qtbase alone 33), 1.5 GB of disk.
# Re-running is safe: a finished step leaves a stamp in $BUILD_DIR/stamps and is skipped;
# an interrupted build resumes in its build folder. Wall time of every step goes to
# $LOG_DIR/times.txt. Needs root (apt-get, /etc/apt, /opt). Then build the launcher with
# `cmake --preset windows-cross -DZENTHRA_WIN_SDK=$PREFIX`.
set -euo pipefail

PREFIX=${PREFIX:-/opt/zenthra-win-sdk}
JOBS=${JOBS:-2}
NICE=${NICE:-5}
SRC_DIR=${SRC_DIR:-/opt/winsdk-src}
BUILD_DIR=${BUILD_DIR:-/opt/winsdk-build}
LOG_DIR=${LOG_DIR:-$BUILD_DIR/logs}
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PATCH_DIR=$ROOT/packaging/windows/sdk
TOOLCHAIN=${TOOLCHAIN:-$ROOT/cmake/mingw-w64-x86_64.cmake}
PACK_OUT=${PACK_OUT:-$PWD/zenthra-win-sdk.tar.zst}
PACK_LIMIT_MB=${PACK_LIMIT_MB:-150}
# QCoro 0.8.0's source files were missing (HTTP 404) on the Debian mirror this was written
# on; the fallback takes the newest qcoro source package of this Debian suite instead.
# Set QCORO_FALLBACK_SUITE= (empty) to forbid the fallback.
QCORO_FALLBACK_SUITE=${QCORO_FALLBACK_SUITE-trixie}
FORCE=${FORCE:-0}

HOST_QT_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
DEFAULT_STEPS=(tools sources qtbase protobuf qcoro runtime)

TOOLS_PACKAGES=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 xvfb xdotool imagemagick
                cmake ninja-build qt6-base-dev qt6-base-dev-tools protobuf-compiler libprotobuf-dev
                dpkg-dev zstd python3 file)

mkdir -p "$LOG_DIR" "$BUILD_DIR/stamps"
TIMES=$LOG_DIR/times.txt

say() { printf '[build-windows-sdk %s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }
die() { say "ERROR: $*"; exit 1; }

# Run a command with its output in a log file; on failure show the log's tail.
logged() {
    local log=$1; shift
    if ! "$@" >>"$log" 2>&1; then
        say "command failed: $* (log: $log)"
        tail -n 40 "$log" >&2
        return 1
    fi
}

stamp() { echo "$BUILD_DIR/stamps/$1.done"; }
done_already() { [[ $FORCE != 1 && -f $(stamp "$1") ]]; }

# Version of the Debian source package that built an installed binary package.
src_version() { dpkg-query -W -f='${source:Version}' "$1"; }
# Folder dpkg-source extracts a source package into: <name>-<upstream version>.
src_folder() { local v=${2#*:}; echo "$SRC_DIR/$1-${v%-*}"; }

# The qcoro source folder the sources step chose (Debian bookworm's, or the fallback suite's).
qcoro_folder() {
    local d; d=$(cat "$SRC_DIR/.qcoro-dir" 2>/dev/null || true)
    [[ -n $d && -d $d ]] || die "no extracted qcoro source recorded in $SRC_DIR/.qcoro-dir (run the sources step)"
    echo "$d"
}

# ---------------------------------------------------------------------------------------------
step_tools() {
    logged "$LOG_DIR/tools.log" apt-get update -q
    logged "$LOG_DIR/tools.log" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${TOOLS_PACKAGES[@]}"
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || die "x86_64-w64-mingw32-g++-posix missing"
}

# The system's Debian URIs/Suites/Components, as deb-src.
write_deb_src() {
    local out=/etc/apt/sources.list.d/debian-src.sources
    [[ -f $out ]] && return 0
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$out"
    elif grep -qs '^deb ' /etc/apt/sources.list; then
        grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >/etc/apt/sources.list.d/debian-src.list
    else
        die "cannot find the system's Debian sources to copy"
    fi
    say "wrote $out"
}

fetch_source() { # name version
    local dir; dir=$(src_folder "$1" "$2")
    if [[ -d $dir ]]; then say "source $1 $2 already in $dir"; return 0; fi
    (cd "$SRC_DIR" && logged "$LOG_DIR/sources.log" apt-get source -q "$1=$2") || return 1
    [[ -d $dir ]] || { say "apt-get source $1=$2 did not produce $dir"; return 1; }
}

# QCoro from another Debian suite's source package, with a private apt state that leaves the
# system's apt configuration alone. Unpacks by hand when the .dsc itself is missing.
fetch_qcoro_fallback() {
    local suite=$1 alt uri
    alt="$SRC_DIR/.apt-$suite"
    uri=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null)
    uri=${uri:-http://deb.debian.org/debian}
    mkdir -p "$alt/lists/partial" "$alt/cache/archives/partial" "$alt/parts" "$alt/dl"
    cat >"$alt/sources.sources" <<EOF
Types: deb-src
URIs: $uri
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    local o=(-o "Dir::Etc::SourceList=$alt/sources.sources" -o "Dir::Etc::SourceParts=$alt/parts"
             -o "Dir::State::Lists=$alt/lists" -o "Dir::Cache=$alt/cache")
    logged "$LOG_DIR/sources.log" apt-get "${o[@]}" update -q
    local ver; ver=$(apt-cache "${o[@]}" showsrc qcoro | awk '/^Version:/{print $2}' | sort -V | tail -n 1)
    [[ -n $ver ]] || die "no qcoro source package in $suite"
    local up=${ver%-*} dir
    dir="$SRC_DIR/qcoro-$up"
    if [[ -d $dir ]]; then say "source qcoro $ver ($suite) already in $dir"; echo "$dir" >"$SRC_DIR/.qcoro-dir"; return 0; fi
    say "QCoro fallback: qcoro $ver from Debian $suite"
    # apt checks every file it fetches against the signed Sources index; the .dsc may 404.
    (cd "$alt/dl" && apt-get "${o[@]}" source -q --download-only "qcoro=$ver" >>"$LOG_DIR/sources.log" 2>&1) || true
    local orig debtar
    orig=$(ls "$alt"/dl/qcoro_"$up".orig.tar.* 2>/dev/null | sed -n 1p)
    debtar=$(ls "$alt"/dl/qcoro_"$ver".debian.tar.* 2>/dev/null | sed -n 1p)
    [[ -n $orig && -n $debtar ]] || die "qcoro $ver ($suite): source tarballs could not be fetched"
    if [[ -f $alt/dl/qcoro_$ver.dsc ]]; then
        (cd "$alt/dl" && dpkg-source -x "qcoro_$ver.dsc" "$dir")
    else
        mkdir -p "$dir"
        tar -C "$dir" --strip-components=1 -xf "$orig"
        tar -C "$dir" -xf "$debtar"
        if [[ -f $dir/debian/patches/series ]]; then
            local p
            while read -r p; do
                [[ -z $p || $p == \#* ]] && continue
                patch -d "$dir" -p1 -s <"$dir/debian/patches/${p%% *}"
            done <"$dir/debian/patches/series"
        fi
    fi
    echo "qcoro $ver from Debian $suite (fallback: qcoro $(src_version qcoro-qt6-dev) sources unavailable)" >"$dir/.zenthra-origin"
    echo "$dir" >"$SRC_DIR/.qcoro-dir"
}

step_sources() {
    write_deb_src
    logged "$LOG_DIR/sources.log" apt-get update -q
    mkdir -p "$SRC_DIR"
    fetch_source qt6-base "$(src_version qt6-base-dev)" || die "qt6-base source unavailable"
    fetch_source protobuf "$(src_version libprotobuf-dev)" || die "protobuf source unavailable"
    local qv; qv=$(src_version qcoro-qt6-dev)
    if fetch_source qcoro "$qv"; then
        src_folder qcoro "$qv" >"$SRC_DIR/.qcoro-dir"
        return 0
    fi
    [[ -n $QCORO_FALLBACK_SUITE ]] || die "qcoro $qv source unavailable and QCORO_FALLBACK_SUITE is empty"
    say "qcoro $qv source could not be fetched; trying Debian $QCORO_FALLBACK_SUITE"
    fetch_qcoro_fallback "$QCORO_FALLBACK_SUITE"
}

# ---------------------------------------------------------------------------------------------
QT_FEATURES=(
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_MANUAL_TESTS=OFF
    -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
    # modules: Core Gui Widgets Network Test only
    -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_network=ON -DFEATURE_testlib=ON
    -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF
    -DFEATURE_concurrent=OFF
    # graphics: raster only, no OpenGL/Vulkan/Direct2D plugin
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF
    # TLS through Windows schannel, no OpenSSL
    -DINPUT_openssl=no -DFEATURE_openssl=OFF -DFEATURE_schannel=ON
    # everything third-party from qtbase's bundled copies (PNG built into QtGui)
    -DFEATURE_png=ON -DFEATURE_system_png=OFF -DFEATURE_jpeg=OFF -DFEATURE_system_zlib=OFF
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF
    -DFEATURE_pkg_config=OFF
    # Debian's +dfsg tarball drops src/3rdparty/wintab (wintab.h): no tablet events
    -DFEATURE_tabletevent=OFF
    # Debian's cross.patch would build androiddeployqt when cross-compiling
    -DFEATURE_androiddeployqt=OFF
    # QNetworkInformation's Windows backend (plugins/networkinformation/qnetworklistmanager.dll).
    # Qt's configure test lacks an include that mingw-w64 10 needs (IConnectionPoint, ocidl.h);
    # the plugin itself includes comdef.h and builds. Skip the test:
    -DTEST_networklistmanager=ON -DFEATURE_networklistmanager=ON
)

# Configure a CMake build folder; a folder configured with other arguments is wiped first, so
# that a changed option in this script always takes effect.
configure() { # name source-folder cmake-args...
    local name=$1 src=$2 b=$BUILD_DIR/$1; shift 2
    local want; want=$(printf '%s\n' "$src" "$@" | sha256sum | cut -c1-16)
    if [[ -f $b/build.ninja && $(cat "$b/.build-sdk-args" 2>/dev/null) == "$want" ]]; then return 0; fi
    rm -rf "$b"; mkdir -p "$b"
    logged "$LOG_DIR/$name-configure.log" cmake -S "$src" -B "$b" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZENTHRA_WIN_SDK="$PREFIX" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" "$@"
    echo "$want" >"$b/.build-sdk-args"
}

# Apply a patch unless it is applied already.
apply_patch() { # source-folder patch-file
    if patch -d "$1" -p1 -R -s -f --dry-run <"$2" >/dev/null 2>&1; then return 0; fi
    patch -d "$1" -p1 -N -s <"$2" || die "patch $2 does not apply to $1"
    say "applied $(basename "$2")"
}

step_qtbase() {
    local ver src b=$BUILD_DIR/qtbase p
    ver=$(src_version qt6-base-dev); src=$(src_folder qt6-base "$ver")
    [[ -d $src ]] || die "missing $src (run the sources step)"
    for p in "$PATCH_DIR"/qtbase-*.patch; do [[ -e $p ]] && apply_patch "$src" "$p"; done
    configure qtbase "$src" -DBUILD_SHARED_LIBS=ON \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$HOST_QT_CMAKE_DIR" "${QT_FEATURES[@]}"
    logged "$LOG_DIR/qtbase-build.log" nice -n "$NICE" cmake --build "$b" -j "$JOBS"
    logged "$LOG_DIR/qtbase-install.log" cmake --install "$b"
}

step_protobuf() {
    local ver src b=$BUILD_DIR/protobuf
    ver=$(src_version libprotobuf-dev); src=$(src_folder protobuf "$ver")
    [[ -d $src ]] || die "missing $src (run the sources step)"
    configure protobuf "$src" \
        -Dprotobuf_BUILD_SHARED_LIBS=OFF -Dprotobuf_BUILD_TESTS=OFF \
        -Dprotobuf_BUILD_PROTOC_BINARIES=OFF -Dprotobuf_BUILD_LIBPROTOC=OFF \
        -Dprotobuf_BUILD_EXAMPLES=OFF -Dprotobuf_BUILD_CONFORMANCE=OFF -Dprotobuf_WITH_ZLIB=OFF
    logged "$LOG_DIR/protobuf-build.log" nice -n "$NICE" cmake --build "$b" -j "$JOBS"
    logged "$LOG_DIR/protobuf-install.log" cmake --install "$b"
}

step_qcoro() {
    local src b=$BUILD_DIR/qcoro
    src=$(qcoro_folder)
    # QCoro marks its classes with QCORO*_EXPORT but not the awaitable operation classes nested
    # in them (QCoroNetworkReply::WaitForFinishedOperation, QCoroIODevice::ReadOperation, ...).
    # MSVC-style export of the outer class does not cover them with GCC, so export everything.
    configure qcoro "$src" -DCMAKE_PREFIX_PATH="$PREFIX" \
        -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--export-all-symbols \
        -DBUILD_SHARED_LIBS=ON -DUSE_QT_VERSION=6 -DBUILD_TESTING=OFF \
        -DQCORO_BUILD_EXAMPLES=OFF -DQCORO_BUILD_TESTING=OFF \
        -DQCORO_WITH_QTNETWORK=ON -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTWEBSOCKETS=OFF \
        -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QML=OFF -DQCORO_WITH_QTTEST=OFF
    logged "$LOG_DIR/qcoro-build.log" nice -n "$NICE" cmake --build "$b" -j "$JOBS"
    logged "$LOG_DIR/qcoro-install.log" cmake --install "$b"
}

# The GCC runtime DLLs next to the Qt DLLs, and a record of what the SDK was built from.
step_runtime() {
    local gccdir=/usr/lib/gcc/x86_64-w64-mingw32/12-posix
    install -m 0644 "$gccdir/libstdc++-6.dll" "$gccdir/libgcc_s_seh-1.dll" \
        /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$PREFIX/bin/"
    # Debian ships them with debug info (libstdc++-6.dll: 24 MB, 2 MB stripped).
    x86_64-w64-mingw32-strip --strip-unneeded "$PREFIX/bin/libstdc++-6.dll" \
        "$PREFIX/bin/libgcc_s_seh-1.dll" "$PREFIX/bin/libwinpthread-1.dll"
    install -m 0644 "$TOOLCHAIN" "$PREFIX/mingw-w64-x86_64.cmake"
    local qsrc; qsrc=$(qcoro_folder)
    {
        echo "Zenthra Windows SDK (x86_64-w64-mingw32, Debian 12 mingw-w64 $(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix), posix threads)"
        echo "built $(date -u +%Y-%m-%dT%H:%MZ) by scripts/build-windows-sdk.sh"
        echo "qtbase:   Debian source qt6-base $(src_version qt6-base-dev)"
        echo "protobuf: Debian source protobuf $(src_version libprotobuf-dev) (static libprotobuf, host protoc)"
        if [[ -f $qsrc/.zenthra-origin ]]; then echo "qcoro:    Debian source $(cat "$qsrc/.zenthra-origin")"
        else echo "qcoro:    Debian source qcoro $(src_version qcoro-qt6-dev)"; fi
        echo "host tools: Qt $(src_version qt6-base-dev) (moc/rcc/uic), protoc $(src_version protobuf-compiler)"
        echo "qtbase patches (packaging/windows/sdk/):"; for p in "$PATCH_DIR"/qtbase-*.patch; do echo "  $(basename "$p")"; done
        echo "qcoro: linked with -Wl,--export-all-symbols (nested awaiter classes lack QCORO*_EXPORT)"
        echo "qtbase configure options:"; printf '  %s\n' "${QT_FEATURES[@]}"
    } >"$PREFIX/BUILDINFO.txt"
}

step_pack() {
    local tmp="$PACK_OUT.partial"
    tar -C "$(dirname "$PREFIX")" -cf - "$(basename "$PREFIX")" | zstd -19 -T"$JOBS" -q >"$tmp"
    local size; size=$(stat -c %s "$tmp")
    say "packed size $((size / 1024 / 1024)) MiB ($size bytes)"
    if (( size < PACK_LIMIT_MB * 1000 * 1000 )); then mv "$tmp" "$PACK_OUT"; say "wrote $PACK_OUT"
    else rm -f "$tmp"; say "not kept: over ${PACK_LIMIT_MB} MB"; fi
}

# ---------------------------------------------------------------------------------------------
run_step() {
    local s=$1
    declare -F "step_$s" >/dev/null || die "unknown step '$s'"
    if done_already "$s"; then say "step $s: done already (FORCE=1 to redo)"; return 0; fi
    say "step $s: start"
    local t0; t0=$(date +%s)
    "step_$s"
    local dt=$(( $(date +%s) - t0 ))
    printf '%s\t%s\t%ds\tjobs=%s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$s" "$dt" "$JOBS" >>"$TIMES"
    say "step $s: done in ${dt}s"
    [[ $s == pack ]] || touch "$(stamp "$s")"
}

# Sourced (for its functions) rather than run: stop here.
(return 0 2>/dev/null) && return 0

[[ $(id -u) == 0 ]] || die "run as root (apt-get, /etc/apt, $PREFIX)"
steps=("$@"); [[ ${#steps[@]} -gt 0 ]] || steps=("${DEFAULT_STEPS[@]}")
for s in "${steps[@]}"; do run_step "$s"; done
say "all requested steps done; times in $TIMES"
