#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds a static Qt for 64-bit Windows from Debian's own Qt source, once per set of inputs, and prints its prefix.
#
# The source comes from the same archive the machine installs its packages from: a private apt
# configuration in the cache turns the machine's own entries into source entries, so nothing
# outside the cache changes. The result is kept under a name made from the Qt version and a hash
# of everything that shapes the build, and reused while those stay the same.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/quilmet"
jobs="${QUILMET_QT_JOBS:-$(($(nproc) * 2 / 3 > 0 ? $(nproc) * 2 / 3 : 1))}"

# The host Qt must be the very version being cross-built: its moc, rcc and uic do the host's share.
qt_package_version="$(dpkg-query -W -f='${Version}' qt6-base-dev)"
qt_version="${qt_package_version%%+*}"

configure_options=(
    -release -static -static-runtime
    -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
    -nomake examples -nomake tests
    -no-opengl -no-dbus -no-icu
    -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz
    -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-concurrent -no-feature-xml
    -qt-host-path /usr
)
cmake_options=(
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    # Debian's source carries no wintab.h, which tablet events need.
    -DFEATURE_tabletevent=OFF
)

# Raise recipe when this script changes what it builds or installs, so that caches made before go.
recipe=2
key="$(printf '%s\n' "$recipe" "$qt_package_version" "${configure_options[@]}" "${cmake_options[@]}" \
    | cat - "$here/mingw-toolchain.cmake" | sha256sum | cut -c1-12)"
prefix="$cache/qt-$qt_version-windows-x86_64-$key"

if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

log() { echo "[qt-windows $(date +%H:%M:%S)] $*" >&2; }

# A private apt configuration: the machine's entries, as source entries, with lists and caches in ours.
fetch_source() {
    local apt="$cache/apt"
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
    : >"$apt/sources.list"
    local parts
    parts="$(apt-config shell P Dir::Etc::sourceparts/d | sed -n "s/^P='\(.*\)'$/\1/p")"
    local list
    list="$(apt-config shell L Dir::Etc::sourcelist/f | sed -n "s/^L='\(.*\)'$/\1/p")"
    rm -f "$apt/sources.list.d/"*
    for file in "$parts"/*.sources; do
        [ -e "$file" ] || continue
        sed 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$file" >"$apt/sources.list.d/$(basename "$file")"
    done
    if [ -f "$list" ]; then
        sed -n 's/^deb[[:space:]]/deb-src /p' "$list" >"$apt/sources.list"
    fi
    local apt_options=(
        -o Dir::Etc::sourcelist="$apt/sources.list"
        -o Dir::Etc::sourceparts="$apt/sources.list.d"
        -o Dir::State::lists="$apt/lists"
        -o Dir::Cache="$apt/cache"
        -o Dir::Cache::archives="$apt/cache/archives"
        -o APT::Sandbox::User=root
    )
    log "updating the source lists in $apt"
    apt-get "${apt_options[@]}" -q update >&2
    log "fetching qt6-base $qt_package_version"
    mkdir -p "$cache/source"
    (cd "$cache/source" && apt-get "${apt_options[@]}" -q source --download-only "qt6-base=$qt_package_version" >&2)
}

source_dir="$cache/source/qt6-base-$qt_version"
if [ ! -f "$source_dir/configure" ]; then
    dsc="$(ls "$cache"/source/qt6-base_"${qt_package_version#*:}".dsc 2>/dev/null || true)"
    [ -n "$dsc" ] || fetch_source
    log "unpacking the source into $source_dir"
    rm -rf "$source_dir"
    (cd "$cache/source" && dpkg-source --no-check -x "qt6-base_${qt_package_version#*:}.dsc" "qt6-base-$qt_version" >&2)
fi

build_dir="$cache/qt-build-$key"
rm -rf "$build_dir" "$prefix"
mkdir -p "$build_dir" "$prefix"
# Qt's own toolchain file loads this one by its path, so it lives with the Qt that needs it.
cp "$here/mingw-toolchain.cmake" "$prefix/"
cd "$build_dir"
log "configuring Qt $qt_version for x86_64-w64-mingw32 in $build_dir"
"$source_dir/configure" -prefix "$prefix" "${configure_options[@]}" -- "${cmake_options[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-toolchain.cmake" >&2
log "building with $jobs jobs (about eight minutes with ten)"
# Ninja's status line carries the progress: [done/total].
NINJA_STATUS='[qt-windows %f/%t %p] ' cmake --build . --parallel "$jobs" >&2
log "installing"
cmake --install . >&2
# What each object was compiled from, for the notices of the third-party code a program links,
# and where the source with those notices lies.
ninja -t deps | grep -E "^[^ ]|^ +$source_dir/" >"$prefix/build-deps.txt"
echo "$source_dir" >"$prefix/.source"
touch "$prefix/.complete"
rm -rf "$build_dir"
log "done: $prefix"
echo "$prefix"
