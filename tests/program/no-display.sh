#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program started where no display opens: with no display named, with an X display that no server
# serves, on a Wayland that isn't there, and with a window system Qt doesn't know. Each time it says in
# one line, in Japanese and English, that it needs a desktop, and ends with status 1, leaving no file
# in its folder. Takes the program; runs in C.UTF-8, or in the locale QUILMET_LOCALE names.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
quilmet=$(realpath "$1")
source "$here/../../tools/xsession.sh"
require_locale

work=$(mktemp -d -t quilmet-nodisplay.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p -m 700 "$work/runtime" "$work/folder"
export XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state"

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done

expected='quilmet: デスクトップ（X11 か Wayland）の画面がないので始められません / quilmet needs a desktop (X11 or Wayland) to show its windows'
failures=0
# Each case: its name, then the environment the program starts in.
while IFS='|' read -r name environment; do
    status=0
    (cd "$work/folder" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE $environment \
        timeout 30 "$quilmet") >"$work/out" 2>"$work/err" || status=$?
    said=$(cat "$work/out" "$work/err")
    if [ "$status" -ne 1 ] || [ "$said" != "$expected" ] || [ -n "$(ls -A "$work/folder")" ]; then
        echo "FAIL: $name: status $status (1 expected), said:"
        printf '%s\n' "$said" | sed 's/^/    /'
        ls -A "$work/folder" | sed 's/^/    left: /'
        failures=$((failures + 1))
    else
        echo "PASS: $name"
    fi
done <<CASES
no display named|
an X display no server serves|DISPLAY=:$display
the X window system asked for, with no display|QT_QPA_PLATFORM=xcb
a Wayland session without its compositor|XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=quilmet-missing QT_QPA_PLATFORM=wayland
a window system Qt doesn't know|QT_QPA_PLATFORM=quilmet-unknown
CASES
[ "$failures" -eq 0 ]
