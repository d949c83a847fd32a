# Shared by scripts/run and scripts/test: installs what a fresh Debian 12 machine lacks and
# builds the launcher through the presets of CMakePresets.json.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Every build goes through a preset of CMakePresets.json, so a build by hand with the same preset
# lands in the same folder with the same settings. The folders below are the presets' own.
# The tests' debug build; CI's (warnings are errors) keeps to a folder of its own, so a CI run
# on a developer's clone never reconfigures the everyday build.
if [[ "${CI:-}" == "true" ]]; then
    PRESET=ci BUILD_DIR="$ROOT/build-ci"
else
    PRESET=default BUILD_DIR="$ROOT/build"
fi
# What ./scripts/run starts is what a user starts: an optimised build, in a folder of its own so
# that the tests' debug build is left alone.
RUN_BUILD_DIR="$ROOT/build-release"
SANITIZE_BUILD_DIR="$ROOT/build-sanitize"

PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-qpa-plugins libgl-dev
    qcoro-qt6-dev libprotobuf-dev protobuf-compiler
    fonts-noto-cjk curl ccache
    # Tests make throw-away TLS certificates for the service.
    openssl
    # Downloads: libcurl and OpenSSL's SHA-256.
    libcurl4-openssl-dev libssl-dev
    # Downloads are tested against nginx as the file server, and timed beside curl and aria2c.
    nginx aria2
    # The Windows platform layer is cross-compiled and run under Wine by its own test.
    g++-mingw-w64-x86-64-win32 wine wine64
    # The publisher check's own Wine test signs its setup programs at test time.
    osslsigncode openssl
    # The Windows build (mingw-w64 cross build, installer, signing) and its tests under Wine.
    g++-mingw-w64-x86-64-posix mingw-w64-tools zstd nsis osslsigncode ccache
    # apt-get source unpacks the curl source package that the Windows build makes libcurl from.
    dpkg-dev
    xvfb xdotool imagemagick
    # The screen reader's view: the accessibility bus on a session bus, read through pyatspi.
    dbus at-spi2-core python3-pyatspi
)

install_packages() {
    local missing=()
    for pkg in "${PACKAGES[@]}"; do
        # Compared whole, not piped into `grep -q`: under pipefail a reader that stops early
        # can fail the writer with SIGPIPE and turn a match into a miss.
        if [[ $(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null) != "install ok installed" ]]; then
            missing+=("$pkg")
        fi
    done
    if ((${#missing[@]} == 0)); then
        return
    fi
    echo "Installing Debian packages: ${missing[*]}"
    local sudo=""
    if [[ $(id -u) -ne 0 ]]; then
        sudo="sudo"
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Builds go through ccache: the same sources built again, in this or another clone, take
# seconds. Paths are taken relative to the checkout so that another clone hits the same entries.
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
compiler_cache() {
    if command -v ccache >/dev/null; then
        echo "-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
    fi
}

# Configures and builds one preset (more arguments go to the build, e.g. --target).
build_preset() {
    local preset=$1
    shift
    (cd "$ROOT" && cmake --preset "$preset" $(compiler_cache) >/dev/null)
    (cd "$ROOT" && cmake --build --preset "$preset" -j "$(nproc)" "$@")
}

# Runs one preset's tests; extra arguments go to ctest.
test_preset() {
    local preset=$1
    shift
    (cd "$ROOT" && ctest --preset "$preset" -j "$(nproc)" "$@")
}

build() {
    build_preset "$PRESET"
}

# What ./scripts/run starts: the launcher and the reference service it talks to, both from the
# release build. Whether the service can be built is the configure step's own answer (a cache
# entry written where the service's folder is read), so nothing here races a pipe; without it
# the launcher could show only a connection error, so this stops and says why instead.
build_release() {
    (cd "$ROOT" && cmake --preset release $(compiler_cache) >/dev/null)
    local service
    service=$(sed -n 's/^ZENTHRA_LAUNCHER_SERVICE:INTERNAL=//p' "$RUN_BUILD_DIR/CMakeCache.txt")
    if [[ $service != ON ]]; then
        echo "The reference launcher service cannot be built: ${service:-the build does not say}." >&2
        echo "It needs Qt HttpServer (Debian package qt6-httpserver-dev) and the tools (-DZENTHRA_BUILD_TOOLS=ON)." >&2
        return 1
    fi
    (cd "$ROOT" && cmake --build --preset release -j "$(nproc)" --target ZenthraLauncher launcher-service)
}

# --- The Windows cross build ------------------------------------------------------------------
WIN_BUILD_DIR="$ROOT/build-win"
WIN_SDK_ARCHIVE="${ZENTHRA_WIN_SDK_ARCHIVE:-$ROOT/../shared/windows-sdk/zenthra-win-sdk.tar.zst}"
WIN_SDK_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/zenthra-win-sdk"

# Sets WIN_SDK to a usable Windows SDK folder: $ZENTHRA_WIN_SDK when set, else the packed SDK
# beside the checkout unpacked into the cache (once per archive, keyed by its hash), else one
# installed by scripts/build-windows-sdk.sh. Otherwise sets WIN_SKIP_REASON and fails.
find_windows_sdk() {
    WIN_SDK="" WIN_SKIP_REASON=""
    if [[ -n "${ZENTHRA_WIN_SDK:-}" ]]; then
        if [[ -f "$ZENTHRA_WIN_SDK/lib/cmake/Qt6/Qt6Config.cmake" ]]; then
            WIN_SDK="$ZENTHRA_WIN_SDK"
            return 0
        fi
        WIN_SKIP_REASON="ZENTHRA_WIN_SDK=$ZENTHRA_WIN_SDK holds no Windows Qt"
        return 1
    fi
    if [[ -f "$WIN_SDK_ARCHIVE" ]]; then
        local hash folder
        hash=$(sha256sum "$WIN_SDK_ARCHIVE" | cut -c1-16)
        folder="$WIN_SDK_CACHE/$hash"
        if [[ ! -f "$folder/.unpacked" ]]; then
            echo "Unpacking the Windows SDK $WIN_SDK_ARCHIVE into $folder"
            rm -rf "$folder" "$folder.partial"
            mkdir -p "$folder.partial"
            zstd -dc "$WIN_SDK_ARCHIVE" | tar -C "$folder.partial" -xf - || return 1
            mv "$folder.partial" "$folder"
            touch "$folder/.unpacked"
        fi
        ln -sfn "$hash/zenthra-win-sdk" "$WIN_SDK_CACHE/current"
        WIN_SDK="$folder/zenthra-win-sdk"
        return 0
    fi
    if [[ -f /opt/zenthra-win-sdk/lib/cmake/Qt6/Qt6Config.cmake ]]; then
        WIN_SDK=/opt/zenthra-win-sdk
        return 0
    fi
    WIN_SKIP_REASON="no Windows SDK: neither $WIN_SDK_ARCHIVE nor /opt/zenthra-win-sdk (scripts/build-windows-sdk.sh builds one, ~36 min)"
    return 1
}

# The downloads need libcurl, which the packed SDK lacks: it is built once from Debian's own
# source package of the host's curl (static, Schannel TLS, HTTP only) and installed into the SDK
# folder, where the cross build finds it. About 3 minutes on 2 cores.
windows_curl() {
    [[ -f "$WIN_SDK/lib/cmake/CURL/CURLConfig.cmake" ]] && return 0
    local version src="${XDG_CACHE_HOME:-$HOME/.cache}/zenthra-win-src" sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    version=$(dpkg-query -W -f='${Version}' libcurl4-openssl-dev)
    if ! ls /etc/apt/sources.list.d/*src* >/dev/null 2>&1; then
        if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
            sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
                $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
        else
            grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
                $sudo tee /etc/apt/sources.list.d/debian-src.list >/dev/null
        fi
        $sudo apt-get update -qq
    fi
    echo "Building libcurl $version for Windows into $WIN_SDK"
    mkdir -p "$src"
    (cd "$src" && { ls -d curl-*/ >/dev/null 2>&1 || apt-get source -qq "curl=$version" >/dev/null; }) || return 1
    local dir
    dir=$(ls -d "$src"/curl-*/ | sed -n 1p)
    cmake -S "$dir" -B "$src/curl-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DZENTHRA_WIN_SDK="$WIN_SDK" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$WIN_SDK" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON \
        -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_ZLIB=OFF -DUSE_LIBIDN2=OFF \
        -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
        -DENABLE_UNICODE=ON $(compiler_cache) >/dev/null || return 1
    cmake --build "$src/curl-build" -j "$(nproc)" >/dev/null || return 1
    cmake --install "$src/curl-build" >/dev/null
}

# The launcher, its deploy folder, its installer and the demo programs of the Wine tests, cross-
# built into build-win/. Without an SDK the Windows tests skip themselves and say why.
build_windows() {
    if ! find_windows_sdk; then
        echo "Windows build skipped: $WIN_SKIP_REASON"
        return 0
    fi
    local extra=($(compiler_cache))
    if [[ "${CI:-}" == "true" ]]; then
        extra+=(-DZENTHRA_WARNINGS_AS_ERRORS=ON)
    fi
    windows_curl || { echo "Windows build failed: no libcurl for Windows"; return 1; }
    echo "Windows cross build into $WIN_BUILD_DIR (SDK $WIN_SDK)"
    (cd "$ROOT" && cmake --preset windows-cross -DZENTHRA_WIN_SDK="$WIN_SDK" "${extra[@]}" >/dev/null)
    (cd "$ROOT" && cmake --build --preset windows-cross -j "$(nproc)")
}
