#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Lists the tracked source, script and build files that lack the licence line, one a line; fails if any do.
set -euo pipefail
cd "$(dirname "$0")/.."
identifier='SPDX-License-Identifier: GPL-3.0-or-later'
# The identifier ends its line, or comes before the end of an XML or C block comment.
pattern='SPDX-License-Identifier: GPL-3\.0-or-later( -->| \*/)?$'

if ! command -v git >/dev/null || ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "check-spdx.sh: not a git work tree, so there are no tracked files to check" >&2
    exit 77
fi

# Code is what a compiler, interpreter or build tool reads: C and C++ sources and headers, CMake files,
# scripts (by their extension or a shebang), Qt and Windows resource files. Pictures, test fixtures, expected
# outputs, fuzz seeds and installed data (the desktop entry, the metainfo with its own metadata licence, the
# Debian copyright file, changelog and manual page) are not code and carry no licence line.
is_code() {
    case $1 in
    *.c | *.cpp | *.h | *.hpp | CMakeLists.txt | */CMakeLists.txt | *.cmake | *.cmake.in | *.sh | *.py | *.ps1 | *.qrc | *.rc)
        return 0
        ;;
    esac
    head -c 2 "$1" | grep -q '^#!'
}

missing=()
while IFS= read -r -d '' path; do
    [ -f "$path" ] && is_code "$path" || continue
    first= second=
    { IFS= read -r first || true; IFS= read -r second || true; } <"$path"
    # The line comes first, or second after a shebang or an XML declaration, which must stay first.
    line=$first
    [[ $first == '#!'* || $first == '<?xml'* ]] && line=$second
    [[ $line =~ $pattern ]] || missing+=("$path")
done < <(git ls-files -z)

[ ${#missing[@]} -eq 0 ] && exit 0
echo "check-spdx.sh: ${#missing[@]} tracked files lack the line '$identifier' at their top:" >&2
printf '%s\n' "${missing[@]}"
exit 1
