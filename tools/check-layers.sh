#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Lists the includes that break the program's layers, and the platform guards that can't see their
# macro, one a line; fails if there are any. The rooms
# stand from the lowest to the highest: model, system, countfiles, recovery, assets, ui, app. A room's
# files include headers of their own room and of those below it, never of one above; only ui and app
# see Qt Widgets, model sees no Qt at all, and the windows (ui) call the system only through the rooms
# below them, so they include none of its own headers: the only native libraries they call are X's
# (xcb) and fontconfig, through those libraries' own headers. The tests and benchmarks may include
# anything. A platform guard is decided only after a header that defines its macro: Q_OS_* and
# QT_CONFIG below a header of Qt's, __GLIBC__ below a header of the system's; one tested above is
# always false, and the code under it vanishes without a word.
# Takes the include folder of Qt Widgets, beside which Qt's other modules stand.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v git >/dev/null || ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "check-layers.sh: not a git work tree, so there are no tracked files to check" >&2
    exit 77
fi
widgets=${1:-}
if [ "$(basename "$widgets")" != QtWidgets ] || [ ! -d "$widgets" ]; then
    echo "usage: $0 QT_WIDGETS_INCLUDE_FOLDER (one named QtWidgets)" >&2
    exit 2
fi
qt=$(dirname "$widgets")

rooms=(model system countfiles recovery assets ui app)
declare -A rank
for i in "${!rooms[@]}"; do
    rank[${rooms[i]}]=$i
done

# Whether an include names a header of Qt, as <QtWidgets/QWidget>, <QWidget> or <qglobal.h>.
is_qt_header() {
    case $1 in
    Qt*/*) [ -f "$qt/$1" ] ;;
    *) compgen -G "$qt/Qt*/$1" >/dev/null ;;
    esac
}
# Whether an include names a header of the system's own calls, POSIX's or Windows'.
is_system_header() {
    case $1 in
    unistd.h | fcntl.h | dirent.h | pwd.h | grp.h | malloc.h | signal.h | csignal | sys/* | linux/* | \
        windows.h | winbase.h | fileapi.h | io.h | direct.h | shlobj.h) return 0 ;;
    *) return 1 ;;
    esac
}
is_widgets_header() {
    [ "${1%%/*}" = QtWidgets ] || [ -f "$widgets/$1" ]
}

# The room of an included file: its first folder, as the libraries' include folder (the project's
# root) finds it, or the folder a quoted include finds it in beside the including file.
room_of_include() {
    local file=$1 included=$2 quoted=$3 resolved
    if [ "$quoted" = '"' ] && [ -f "$(dirname "$file")/$included" ]; then
        resolved=$(realpath -m --relative-to=. "$(dirname "$file")/$included")
    else
        resolved=$included
    fi
    echo "${resolved%%/*}"
}

# An include, its opening quote or bracket, and the name it gives.
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]+)[">]'
broken=()
while IFS= read -r -d '' file; do
    room=${file%%/*}
    [ -n "${rank[$room]:-}" ] && [ -f "$file" ] || continue
    case $file in
    *.c | *.cpp | *.h | *.hpp) ;;
    *) continue ;;
    esac
    while IFS=: read -r line text; do
        [[ $text =~ $include ]] || continue
        quote=${BASH_REMATCH[1]} included=${BASH_REMATCH[2]}
        other=$(room_of_include "$file" "$included" "$quote")
        if [ -n "${rank[$other]:-}" ] && [ "${rank[$other]}" -gt "${rank[$room]}" ]; then
            broken+=("$file:$line: includes $included, of the room $other above its own room $room")
        elif [ "$room" = model ] && is_qt_header "$included"; then
            broken+=("$file:$line: includes $included, a header of Qt, in model, which is plain C++")
        elif [ "${rank[$room]}" -lt "${rank[ui]}" ] && is_widgets_header "$included"; then
            broken+=("$file:$line: includes $included, a header of Qt Widgets, below ui")
        elif [ "$room" = ui ] && [ "$quote" = '<' ] && is_system_header "$included"; then
            broken+=("$file:$line: includes $included, a header of the system's own calls, in ui")
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
    # Qt's platform macros come with any header of Qt's; the C library's with any header of the system's.
    first_qt=$(grep -n -m1 -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file" | cut -d: -f1 || true)
    first_system=$(grep -n -m1 -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "$file" | cut -d: -f1 || true)
    while IFS=: read -r line text; do
        case $text in
        *__GLIBC__*) defined_at=${first_system:-} ;;
        *) defined_at=${first_qt:-} ;;
        esac
        [ -n "$defined_at" ] && [ "$line" -gt "$defined_at" ] && continue
        broken+=("$file:$line: tests a platform's macro before a header defines it: $text")
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)\b.*(Q_OS_|QT_CONFIG|__GLIBC__)' \
        "$file" || true)
done < <(git ls-files -z)

[ ${#broken[@]} -eq 0 ] && exit 0
echo "check-layers.sh: lines that break the layers or hide a platform's code (${#broken[@]}):" >&2
printf '%s\n' "${broken[@]}"
exit 1
