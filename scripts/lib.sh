# Shared by scripts/run and scripts/test: installs what a fresh Debian 12 machine lacks and
# builds the launcher into build/.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ZENTHRA_BUILD_DIR:-$ROOT/build}"
# What ./scripts/run starts is what a user starts: an optimised build, in a folder of its own so
# that the tests' debug build is left alone.
RUN_BUILD_DIR="${ZENTHRA_RUN_BUILD_DIR:-$ROOT/build-release}"

PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-qpa-plugins libgl-dev
    qcoro-qt6-dev libprotobuf-dev protobuf-compiler
    fonts-noto-cjk curl
    # Tests make throw-away TLS certificates for the service.
    openssl
    # Downloads: libcurl and OpenSSL's SHA-256.
    libcurl4-openssl-dev libssl-dev
    # The Windows platform layer is cross-compiled and run under Wine by its own test.
    g++-mingw-w64-x86-64-win32 wine wine64
    # The publisher check's own Wine test signs its setup programs at test time.
    osslsigncode openssl
)

install_packages() {
    local missing=()
    for pkg in "${PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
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

build() {
    local extra=()
    if [[ "${CI:-}" == "true" ]]; then
        extra+=(-DZENTHRA_WARNINGS_AS_ERRORS=ON)
    fi
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${extra[@]}" >/dev/null
    cmake --build "$BUILD_DIR" -j "$(nproc)"
}

build_release() {
    cmake -S "$ROOT" -B "$RUN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$RUN_BUILD_DIR" -j "$(nproc)" --target ZenthraLauncher
    # The reference service needs Qt HttpServer; without it the launcher runs alone.
    if ninja -C "$RUN_BUILD_DIR" -t targets all | grep -q '^launcher-service:'; then
        cmake --build "$RUN_BUILD_DIR" -j "$(nproc)" --target launcher-service
    fi
}
