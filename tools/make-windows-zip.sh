#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs quilmet.exe of a Windows build, the user's notes, every licence it needs and the source it
# was built from into one zip, written to OUTPUT_DIR (by default the top of the source tree).
# Refuses, making nothing, when the work tree differs from its commit: the source in the zip is the
# commit's, and it must be that of the program beside it.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 BUILD_DIR QT_PREFIX [OUTPUT_DIR]" >&2
    exit 2
fi
build=$(realpath "$1")
qt=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
output=$(realpath "${3:-$root}")

if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    changes=$(git -C "$root" status --porcelain --untracked-files=all)
    if [ -n "$changes" ]; then
        echo "make-windows-zip.sh: no zip made: the work tree differs from HEAD, so the source in the zip" >&2
        echo "would not be that of its program. Commit (or stash) these changes, build again and rerun:" >&2
        echo "$changes" >&2
        exit 3
    fi
fi
version=$(sed -n 's/^project(Quilmet VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name="quilmet-$version-windows-x86_64"
qt_source=$(cat "$qt/.source")

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
folder="$stage/quilmet-$version"
mkdir -p "$folder/licenses/third-party" "$folder/licenses/Qt" "$folder/licenses/MinGW-w64"

x86_64-w64-mingw32-strip -o "$folder/quilmet.exe" "$build/app/quilmet.exe"
# The program must need no DLL beyond those of Windows itself.
if x86_64-w64-mingw32-objdump -p "$folder/quilmet.exe" | grep -i 'DLL Name:' |
    grep -viE ' (kernel32|user32|gdi32|shell32|ole32|oleaut32|advapi32|comdlg32|winmm|imm32|uxtheme|dwmapi|ws2_32|shlwapi|shcore|mpr|version|netapi32|userenv|wtsapi32|setupapi|d3d9|d3d11|dxgi|dwrite|d2d1|authz|uiautomationcore|msvcrt|api-ms-win-[a-z0-9-]+)\.dll$'; then
    echo "quilmet.exe needs the DLLs above" >&2
    exit 1
fi

# Notepad reads UTF-8 with a byte order mark on every Windows this program runs on; lines end in CR LF,
# whatever mark and line ends the text had before.
windows_text() {
    printf '\xef\xbb\xbf' >"$2"
    sed '1s/^\xef\xbb\xbf//; s/\r$//; s/$/\r/' "$1" >>"$2"
}
windows_text "$root/packaging/windows/hajimeni.txt" "$folder/はじめに.txt"
windows_text "$root/packaging/windows/readme.txt" "$folder/README.txt"

# The program's own licence, Qt's, the notices of what Qt carries, and those of the compiler's runtime.
if [ -f "$root/COPYING" ]; then
    windows_text "$root/COPYING" "$folder/licenses/COPYING.txt"
else
    windows_text /usr/share/common-licenses/GPL-3 "$folder/licenses/COPYING.txt"
fi
for licence in "$qt_source"/LICENSES/*.txt; do
    windows_text "$licence" "$folder/licenses/Qt/$(basename "$licence")"
done
python3 "$root/tools/windows-notices.py" "$qt_source" "$qt/build-deps.txt" "$build" \
    "$folder/licenses/third-party" >"$stage/index"
windows_text "$stage/index" "$folder/licenses/third-party/index.txt"
# libgcc and libstdc++ (the GCC Runtime Library Exception), and the MinGW-w64 start-up code and winpthreads.
windows_text /usr/share/doc/gcc-mingw-w64-base/copyright "$folder/licenses/MinGW-w64/gcc-runtime.txt"
windows_text /usr/share/doc/mingw-w64-x86-64-dev/copyright "$folder/licenses/MinGW-w64/mingw-w64-runtime.txt"

# The source of this very build, for the GPL and for relinking against another Qt as the LGPL allows.
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$root" archive --format=zip --prefix="quilmet-$version/" -o "$folder/quilmet-$version-source.zip" HEAD
fi

# Python's zipfile marks a name that is not ASCII as UTF-8 (bit 11 of its flags), by which Explorer
# shows the Japanese file name; Info-ZIP's zip leaves the bit clear.
rm -f "$output/$name.zip"
python3 - "$stage" "quilmet-$version" "$output/$name.zip" <<'PYTHON'
import os, sys, zipfile
stage, folder, output = sys.argv[1:]
with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for directory, _, names in sorted(os.walk(os.path.join(stage, folder))):
        for name in sorted(names):
            path = os.path.join(directory, name)
            archive.write(path, os.path.relpath(path, stage))
PYTHON
echo "$output/$name.zip: $(du -k "$output/$name.zip" | cut -f1) kB, quilmet.exe $(du -k "$folder/quilmet.exe" | cut -f1) kB"
