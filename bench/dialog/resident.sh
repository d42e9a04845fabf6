#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Weighs what the real program keeps of its memory once file dialogs have come and gone: each build
# given is started under Xvfb in a folder of 100,000 and then 1,000,000 files, its save dialog opened
# from the main window's button and closed with its exit button 100 times, and its resident memory
# (VmRSS) printed at the start and after the 1st, 10th and 100th close. The builds take turns on
# each folder, so that the machine's load falls on them alike.
# The dialog is closed once it lists its files, or, with AT_ONCE=1, as soon as it shows (its read
# of the start folder then still running).
#   bench/dialog/resident.sh before/quilmet build/app/quilmet     # OPENINGS=100 SIZES="100000 1000000"
set -euo pipefail

here=$(dirname "$(realpath "$0")")
source "$here/../../tools/xsession.sh"
[ $# -ge 1 ] || { echo "usage: $0 quilmet..." >&2; exit 2; }
builds=()
for build in "$@"; do builds+=("$(realpath "$build")"); done
openings=${OPENINGS:-100}
sizes=${SIZES:-100000 1000000}

xvfb_pid= quilmet_pid=
open_workspace quilmet_pid xvfb_pid
start_xvfb "$work" || fail "Xvfb did not start"

resident() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$quilmet_pid/status"; }

# Returns whether the dialog's file list shows names: ink on its white ground.
lists_files() {
    [ "$(import -window "$1" -crop 193x198+184+48 -depth 8 txt:- 2>/dev/null | tail -n +2 | grep -vc '#FFFFFF')" -gt 400 ]
}

# Opens the save dialog and closes it with its exit button once it lists its start folder's files,
# as a user who has looked at them does.
open_and_close() {
    local dialog
    click 44 388 1
    dialog=$(expect_window 'file save')
    for _ in $(seq 600); do
        [ -n "${AT_ONCE:-}" ] || lists_files "$dialog" && break
        sleep 0.05
    done
    for _ in $(seq 600); do
        click_in "$dialog" 336 316
        window_open 'file save' || return 0
        sleep 0.05
    done
    fail "the save dialog did not close"
}

# Waits until the resident size holds still for half a second: the dialog gives back what its lists
# freed a turn of the event loop after it closed.
settled_resident() {
    local last now
    last=$(resident)
    for _ in $(seq 40); do
        sleep 0.5
        now=$(resident)
        [ "$now" = "$last" ] && break
        last=$now
    done
    echo "$now"
}

echo "| build | folder | at start | after 1 | after 10 | after $openings | peak |"
echo "|---|---|---|---|---|---|---|"
for size in $sizes; do
    folder="$work/files-$size"
    mkdir "$folder"
    (cd "$folder" && seq -f 'tally-%.0f.txt' 1 "$size" | xargs touch)
    for build in "${builds[@]}"; do
        (cd "$folder" && exec "$build") >>"$work/quilmet.log" 2>&1 &
        quilmet_pid=$!
        wait_main_window 30 || fail "no main window: $(cat "$work/quilmet.log")"
        row="| $build | $size files | $(settled_resident) MiB"
        for i in $(seq "$openings"); do
            open_and_close
            case $i in 1 | 10 | "$openings") row+=" | $(settled_resident) MiB" ;; esac
        done
        row+=" | $(awk '/^VmHWM:/ {printf "%.1f", $2 / 1024}' "/proc/$quilmet_pid/status") MiB |"
        echo "$row"
        kill "$quilmet_pid"
        wait "$quilmet_pid" 2>/dev/null || true
        quilmet_pid=
    done
    rm -rf "$folder"
done
