#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every end of the program while the drive still holds a save: every window goes at once, and the
# program waits out of sight for the save, which lands once the drive answers within the wait.
# quilmet runs under Xvfb in a folder of the fault file system, mounted afresh for each end, which
# holds the first fsync until it is let go. Takes the program, the close-box tool and the fault file
# system; as root, runs in a mount namespace of its own.
set -euo pipefail

[ -n "${3:-}" ] || { echo "SKIP: this build has no fault file system (libfuse3)"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "SKIP: mounting the fault file system needs root"; exit 77; }
[ -c /dev/fuse ] || { echo "SKIP: no /dev/fuse here"; exit 77; }
if [ -z "${QUILMET_PRIVATE_MOUNTS:-}" ]; then
    QUILMET_PRIVATE_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
fi

here=$(dirname "$(realpath "$0")")
quilmet=$(realpath "$1") closewindow=$(realpath "$2") faultfs=$(realpath "$3")
work=$(mktemp -d)
xvfb_pid='' faultfs_pid='' pid=''
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
    release_drive
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$here/../../tools/xsession.sh"
require_locale
start_xvfb "$work" || fail "Xvfb did not start"
export XDG_STATE_HOME=$work/state

# Mounts the fault file system over an empty folder at $work/drive, holding its first fsync.
mount_drive() {
    rm -rf "$work/backing" "$work/faultfs.log"
    mkdir -p "$work/backing" "$work/drive"
    "$faultfs" "$work/backing" "$work/drive" fsync-hold-first "$work/faultfs.log" >>"$work/faultfs.out" 2>&1 &
    faultfs_pid=$!
    for _ in $(seq 100); do
        mountpoint -q "$work/drive" && return 0
        sleep 0.1
    done
    fail "the fault file system did not mount: $(cat "$work/faultfs.out")"
}

# Lets the held call go, then ends the fault file system and its mount.
release_drive() {
    [ -n "$faultfs_pid" ] || return 0
    kill -USR2 "$faultfs_pid" 2>/dev/null || true
    kill -TERM "$faultfs_pid" 2>/dev/null || true
    wait "$faultfs_pid" 2>/dev/null || true
    mountpoint -q "$work/drive" && umount -l "$work/drive"
    faultfs_pid=
}

now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

# Prints how many windows of a process are shown; a search that meets a window going is made again.
shown_windows() { # pid
    local found
    for _ in $(seq 10); do
        found=$(xdotool search --all --onlyvisible --pid "$1" --name . 2>"$work/search.err") || true
        [ -s "$work/search.err" ] || break
    done
    echo -n "$found" | grep -c . || true
}

# Whether a process runs; one that ended is a zombie until waited for.
running() { # pid
    [[ "$(ps -o stat= -p "$1" || true)" =~ ^[^Z] ]]
}

# A state file of 153 counts, 0 but the first, which is 1.
{
    printf '1\r\n'
    for _ in $(seq 152); do printf '0\r\n'; done
} >"$work/expected"

for end in TERM HUP INT おわるの 終了 close-box last-window; do
    mount_drive
    (cd "$work/drive" && exec "$quilmet") >>"$work/quilmet.log" 2>&1 &
    pid=$!
    window=$(timeout 10 xdotool search --all --sync --onlyvisible --pid "$pid" --name '^Quilmet（Quilmet）ver3\.00$' | head -1)
    [ -n "$window" ] || fail "no main window"
    menu_height=$(($(xwininfo -id "$window" | awk '/Height:/ {print $2}') - 411))
    click 40 308 1 # "1"
    # A save that the drive holds past the dialog's deadline: the dialog says it may still land.
    click 44 388 1
    dialog=$(expect_window 'file save')
    click_in "$dialog" 192 276
    xdotool type --delay 20 held
    click_in "$dialog" 240 316
    answer_box '保存できなかったよ'
    grep -q fsync-hold-first "$work/faultfs.log" || fail "the drive did not hold the save"
    if [ "$end" = last-window ]; then
        # The main window first, while the dialog stays open; the dialog's exit then ends the program.
        "$closewindow" "$window"
        for _ in $(seq 50); do
            [ "$(shown_windows "$pid")" -eq 1 ] && break
            sleep 0.1
        done
        [ "$(shown_windows "$pid")" -eq 1 ] || fail "the main window did not close before the dialog"
    else
        click_in "$dialog" 336 316 # exit
        window_closes 'file save' || fail "the save dialog stayed open"
    fi

    case $end in
    TERM | HUP | INT) kill -"$end" "$pid" ;;
    おわるの) xdotool mousemove --window "$window" 608 $((388 + menu_height)) click 1 ;;
    終了) choose_menu_item 3 ;;
    close-box) "$closewindow" "$window" ;;
    last-window) xdotool mousemove --window "$dialog" $((336 + ($(xwininfo -id "$dialog" | awk '/Width:/ {print $2}') - 401) / 2)) 316 click 1 ;;
    esac
    # Taken once the end is sent: a menu takes its time to open and close.
    start=$(now_ms)
    # The windows go while the drive still holds the save, and so while the program still waits.
    until [ "$(shown_windows "$pid")" -eq 0 ]; do
        (($(now_ms) < start + 5000)) || fail "$end: the windows stayed while the drive held the save"
        sleep 0.01
    done
    gone=$(now_ms)
    running "$pid" || fail "$end: the program ended without waiting for the save"
    echo "$end: every window gone after $((gone - start)) ms, the program still waiting"
    # The drive answers within the wait: the save lands, and the program ends as that end ends it.
    kill -USR2 "$faultfs_pid"
    for _ in $(seq 50); do
        running "$pid" || break
        sleep 0.1
    done
    running "$pid" && fail "$end: the program did not end once the save had landed"
    status=0
    wait "$pid" || status=$?
    pid=
    case $end in
    TERM | HUP | INT) expected_status=$((128 + $(kill -l "$end"))) ;;
    *) expected_status=0 ;;
    esac
    [ "$status" -eq "$expected_status" ] || fail "$end: the program ended with status $status"
    cmp "$work/backing/held" "$work/expected" || fail "$end: the end cut the save"
    release_drive
done

echo "end test passed"
