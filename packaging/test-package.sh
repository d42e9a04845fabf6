#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of a build directory, checks it with lintian and by what it holds, installs it, starts it.
# As root with CI set the package is installed with apt, as a user would, and removed again; elsewhere it is
# unpacked into a temp dir.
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
    [ -n "$installed" ] && apt_get remove -y quilmet >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs apt-get, waiting for the package system's lock while another installation holds it.
apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600 "$@"
}

# The package is made in this test's own directory, so that parallel runs share no files.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}
echo "package: $(basename "$deb")"
# A second build of the same tree, a second later, is the same bytes.
sleep 1
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/again" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "the second cpack"; }
cmp "$deb" "$work/again/$(basename "$deb")" || fail "two builds of the package differ"

# What the package holds.
dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/contents"
expected=(
    ./usr/bin/quilmet
    "./usr/share/applications/$id.desktop"
    "./usr/share/metainfo/$id.metainfo.xml"
    "./usr/share/icons/hicolor/scalable/apps/$id.svg"
    ./usr/share/man/man1/quilmet.1.gz
    ./usr/share/doc/quilmet/copyright
    ./usr/share/doc/quilmet/changelog.Debian.gz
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
# It depends on a Japanese Gothic face, as alternatives, each of which gives one of the faces the windows
# look for (ui/fonts.cpp), seen through fontconfig with that package's fonts alone; an alternative not
# installed here can't be shown and is said so.
fonts=$(tr ',' '\n' <<<"$depends" | grep 'fonts-ipafont-gothic') || fail "Depends ($depends) names no Gothic face"
faces=$(sed -n '/const QStringList faces = {/,/};/p' "$(dirname "$(realpath "$0")")/../ui/fonts.cpp" | grep -o 'u"[^"]*"_s' |
    sed 's/^u"//; s/"_s$//')
for package in $(tr '|' '\n' <<<"$fonts" | sed 's/(.*)//; s/ //g'); do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        echo "not shown here: $package is not installed"
        continue
    fi
    {
        echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>'
        dpkg -L "$package" | grep -E '\.(ttf|otf|ttc)$' | xargs -r -n1 dirname | sort -u | sed 's|.*|<dir>&</dir>|'
        echo "<cachedir>$work/fontcache</cachedir></fontconfig>"
    } >"$work/$package.conf"
    families=$(FONTCONFIG_FILE=$work/$package.conf fc-list : family | tr ',' '\n')
    grep -qxFf <(echo "$faces") <<<"$families" ||
        fail "$package gives none of the faces the windows look for: $(echo $families)"
    echo "$package gives $(grep -xFf <(echo "$faces") <<<"$families" | head -1)"
done
# It recommends Qt's Wayland platform, for a session without X, and Qt's own Japanese texts.
recommends=$(dpkg-deb -f "$deb" Recommends)
for package in qt6-wayland qt6-translations-l10n; do
    [[ ", $recommends," == *", $package,"* ]] || fail "Recommends ($recommends) does not name $package"
done
# Debian's own checks of a package, all of them down to the pedantic and the informational: any tag
# fails the test.
# Its temporary files, an index it leaves behind, go in the test's own directory.
TMPDIR=$work lintian --pedantic -I --fail-on error,warning,info,pedantic "$deb" >"$work/lintian.log" 2>&1 ||
    { grep -v 'running with root privileges' "$work/lintian.log" >&2; fail "lintian finds something"; }
grep -v 'running with root privileges' "$work/lintian.log" || true

if [ "$(id -u)" -eq 0 ] && [ -n "${CI:-}" ]; then
    installed=yes
    # apt installs the dependencies that the package names, from the file given by its path.
    apt_get install -y "$deb" || fail "apt-get install $deb"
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
# The package's version is the program's, then the package's own revision.
version=$(dpkg-deb -f "$deb" Version)
grep -qF "<release version=\"${version%-*}\"" "$root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo has no release ${version%-*}"
# The licence in Debian's machine-readable copyright format, covering every file with the one licence.
# python3-debian is a module of Debian's own Python, which a python3 earlier on PATH may not see.
doc=$root/usr/share/doc/quilmet
/usr/bin/python3 - "$doc/copyright" <<'EOF' || fail "$doc/copyright is not the machine-readable copyright file"
import sys
from debian.copyright import Copyright

with open(sys.argv[1], encoding="utf-8") as file:
    parsed = Copyright(file, strict=True)
if not parsed.header.known_format():
    sys.exit(f"unknown Format {parsed.header.format}")
if parsed.find_files_paragraph("any/file") is None:
    sys.exit("no Files paragraph covers every file")
texts = {paragraph.license.synopsis for paragraph in parsed.all_license_paragraphs() if paragraph.license.text}
for paragraph in parsed.all_files_paragraphs():
    terms = paragraph.license
    if terms.synopsis != "GPL-3+" or not paragraph.copyright:
        sys.exit(f"Files: {paragraph.files} is under {terms.synopsis} by {paragraph.copyright}")
    if not terms.text and terms.synopsis not in texts:
        sys.exit(f"{terms.synopsis} has no License paragraph")
EOF
# The changelog of the package's version, compressed as gzip -9n leaves it (no name, no time).
gzip -t "$doc/changelog.Debian.gz" || fail "changelog.Debian.gz is not gzip data"
[[ "$(file -b "$doc/changelog.Debian.gz")" == "gzip compressed data, max compression, from Unix,"* ]] ||
    fail "changelog.Debian.gz is $(file -b "$doc/changelog.Debian.gz")"
gzip -dc "$doc/changelog.Debian.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's last version is not $version"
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
icons=$(xprop -len 100000000 -id "$window" _NET_WM_ICON)
for size in 16 32 48 64 128 256; do
    [[ "$icons" == *"Icon ($size x $size)"* ]] || fail "the window's icon lacks the $size x $size size"
done
kill "$quilmet_pid"
wait "$quilmet_pid" 2>/dev/null || true
quilmet_pid=

if [ -n "$installed" ]; then
    apt_get remove -y quilmet || fail "apt-get remove quilmet"
    installed=
    [ ! -e /usr/bin/quilmet ] || fail "apt-get remove left /usr/bin/quilmet"
fi
echo "package test passed"
