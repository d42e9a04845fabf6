#!/usr/bin/env bash
# Sets up a Debian machine for Quilmet, builds it, and starts it (run) or runs its tests (test).
set -euo pipefail
cd "$(dirname "$0")"

# What building and running the program needs.
run_packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-qpa-plugins libgl-dev
    fonts-ipafont-gothic qt6-translations-l10n
)
# What the tests and benchmarks need besides.
test_packages=(
    xvfb xdotool x11-utils imagemagick
    libbenchmark-dev clang libx11-dev
    dpkg-dev file desktop-file-utils appstream
    lintian python3-debian
    chromium
    libfuse3-dev fuse3
)

# Installs those of the packages named that are missing.
install_missing_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

build() {
    local werror=OFF
    [ -n "${CI:-}" ] && werror=ON
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUILMET_WERROR="$werror"
    cmake --build build --parallel "$(nproc)" "$@"
}

case "${1:-}" in
run)
    install_missing_packages "${run_packages[@]}"
    build --target quilmet
    exec build/app/quilmet
    ;;
test)
    install_missing_packages "${run_packages[@]}" "${test_packages[@]}"
    build
    exec ctest --test-dir build --output-on-failure --parallel "$(nproc)"
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
