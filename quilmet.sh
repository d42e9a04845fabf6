#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up a Debian machine for Quilmet, builds it, and starts it (run), runs its tests (test), or
# cross-builds the Windows program and its zip (windows).
set -euo pipefail
# The program starts where the user ran this script, so that its dialogs open there, not in the clone.
caller=$PWD
cd "$(dirname "$0")"

# What building and running the program needs.
run_packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-qpa-plugins libgl-dev libxcb1-dev libxcb-xinput-dev libfontconfig-dev
    fonts-ipafont-gothic qt6-translations-l10n
)
# What the tests and benchmarks need besides.
test_packages=(
    xvfb xdotool x11-utils imagemagick
    libbenchmark-dev clang libx11-dev libxtst-dev
    dpkg-dev file desktop-file-utils appstream
    lintian python3-debian
    chromium
    libfuse3-dev fuse3
    acl attr e2fsprogs
    locales openbox tint2 icewm xfwm4 dbus
    weston xwayland qt6-wayland
    at-spi2-core python3-dbus qt6-gtk-platformtheme
    strace
)

# The Windows build: the MinGW-w64 compilers for a static Qt built from Debian's source, the machine's
# own compiler and Qt for the tools the build runs, Wine to test it.
windows_packages=(
    cmake g++ qt6-base-dev libgl-dev
    g++-mingw-w64-x86-64-posix ninja-build dpkg-dev
    wine64 wine qt6-translations-l10n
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

# Generates the Japanese locale that the tests run in besides C.UTF-8, when the system lacks it.
ensure_japanese_locale() {
    locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8' && return
    if [ "$(id -u)" -ne 0 ]; then
        echo "The ja_JP.UTF-8 locale is missing: the tests in it skip. As root: locale-gen ja_JP.UTF-8" >&2
        return
    fi
    grep -q '^ja_JP\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null ||
        echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen
}

# Cross-builds quilmet.exe with the cached static Qt into build-windows; with "zip", packs the zip
# too, which only a work tree without changes gives.
build_windows() {
    local werror=OFF qt
    [ -n "${CI:-}" ] && werror=ON
    qt=$(tools/build-qt-windows.sh)
    "$qt/bin/qt-cmake" -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILMET_WERROR="$werror"
    cmake --build build-windows --parallel "$(nproc)"
    if [ "${1:-}" = zip ]; then
        tools/make-windows-zip.sh build-windows "$qt"
    fi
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
    # The program and what an install copies besides it, so that an install after a run completes.
    build --target quilmet quilmet_gzipped_docs
    program=$PWD/build/app/quilmet
    cd "$caller"
    exec "$program"
    ;;
test)
    install_missing_packages "${run_packages[@]}" "${test_packages[@]}"
    ensure_japanese_locale
    build
    # The Windows program, whose tests the suite then runs under Wine (the windows group). Its first
    # build makes a static Qt, about ten minutes on ten cores and reused from the cache afterwards; a
    # smaller machine leaves it out, and the windows group skips saying why.
    if [ "$(nproc)" -ge 8 ]; then
        install_missing_packages "${windows_packages[@]}"
        build_windows
    else
        echo "Windows build skipped: it needs at least 8 cores to stay well inside CI's time; this machine has $(nproc)"
    fi
    exec ctest --test-dir build --output-on-failure --parallel "$(nproc)"
    ;;
windows)
    install_missing_packages "${windows_packages[@]}"
    build_windows zip
    ;;
*)
    echo "usage: $0 run|test|windows" >&2
    exit 2
    ;;
esac
