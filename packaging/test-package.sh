#!/usr/bin/env bash
# Builds the Debian package of a build directory, checks what it holds, installs it and starts the installed program.
# As root with CI set the package is installed with dpkg and removed again; elsewhere it is unpacked into a temp dir.
set -euo pipefail

build=$(realpath "$1")
id=$2
work=$(mktemp -d)
xvfb_pid=
quilmet_pid=
installed=
cleanup() {
    [ -n "$quilmet_pid" ] && kill "$quilmet_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "$installed" ] && dpkg -r quilmet >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The package is made in this test's own directory, so that parallel runs share no files.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# What the package holds.
dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/contents"
expected=(
    ./usr/bin/quilmet
    "./usr/share/applications/$id.desktop"
    "./usr/share/metainfo/$id.metainfo.xml"
    "./usr/share/icons/hicolor/scalable/apps/$id.svg"
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("./usr/share/icons/hicolor/${size}x$size/apps/$id.png")
done
for path in "${expected[@]}"; do
    grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done

# Its dependencies, computed from the binary, name the Qt 6 libraries it links.
dpkg-deb -I "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
    [[ ", $depends," =~ [\ ,]$package[\ ,\(] ]] || fail "Depends ($depends) does not name $package"
done
# It recommends the Gothic face the windows ask for and Qt's own Japanese texts.
recommends=$(dpkg-deb -f "$deb" Recommends)
for package in fonts-ipafont-gothic qt6-translations-l10n; do
    [[ ", $recommends," == *", $package,"* ]] || fail "Recommends ($recommends) does not name $package"
done

if [ "$(id -u)" -eq 0 ] && [ -n "${CI:-}" ]; then
    installed=yes
    dpkg -i "$deb" || fail "dpkg -i"
    [ "$(dpkg-query -W -f='${Status}' quilmet)" = "install ok installed" ] || fail "dpkg does not list quilmet as installed"
    root=
else
    dpkg -x "$deb" "$work/root"
    root=$work/root
fi

# The installed files: a valid desktop entry and metainfo that name the installed binary, icon and entry.
applications=$root/usr/share/applications
desktop-file-validate "$applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
entry() { sed -n "s/^$1=//p" "$applications/$id.desktop"; }
[ -x "$root/usr/bin/$(entry Exec)" ] || fail "Exec=$(entry Exec) is not an installed program"
[ "$(entry Icon)" = "$id" ] || fail "Icon=$(entry Icon) is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo does not launch $id.desktop"
version=$(dpkg-deb -f "$deb" Version)
grep -qF "<release version=\"$version\"" "$root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo has no release $version"
for size in 16 22 24 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x$size/apps/$id.png
    file -b "$icon" | grep -q "^PNG image data, $size x $size," || fail "$icon is $(file -b "$icon")"
done

# The installed program starts under its own X server and shows its main window.
source "$(dirname "$(realpath "$0")")/../tools/xsession.sh"
start_xvfb "$work" || fail "Xvfb did not start"
(cd "$work" && exec "$root/usr/bin/quilmet") >"$work/quilmet.log" 2>&1 &
quilmet_pid=$!
wait_main_window 60 ||
    { cat "$work/quilmet.log" >&2; fail "the installed program shows no main window"; }
[ "$(xdotool getwindowpid "$window")" = "$quilmet_pid" ] || fail "the window is not the installed program's"
icons=$(xprop -id "$window" _NET_WM_ICON)
for size in 16 32 48 64; do
    [[ "$icons" == *"Icon ($size x $size)"* ]] || fail "the window's icon lacks the $size x $size size"
done
kill "$quilmet_pid"
wait "$quilmet_pid" 2>/dev/null || true
quilmet_pid=

if [ -n "$installed" ]; then
    dpkg -r quilmet || fail "dpkg -r"
    installed=
    [ ! -e /usr/bin/quilmet ] || fail "dpkg -r left /usr/bin/quilmet"
fi
echo "package test passed"
