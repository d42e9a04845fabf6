#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The recovery copy with real processes and signals: quilmet started under Xvfb, pressed with
# xdotool, ended in every way it can be, and the next run's menu item loading what the last one
# counted. Takes the program and the close-box tool. As root, runs in a mount namespace of its own, where a full and a
# read-only state folder are mounted.
set -euo pipefail

if [ "$(id -u)" -eq 0 ] && [ -z "${QUILMET_PRIVATE_MOUNTS:-}" ]; then
    QUILMET_PRIVATE_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
fi

here=$(dirname "$(realpath "$0")")
quilmet=$(realpath "$1") closewindow=$(realpath "$2")
work=$(mktemp -d)
xvfb_pid=
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    for mount in "$work/full" "$work/readonly"; do
        mountpoint -q "$mount" && umount "$mount"
    done
    rm -rf "$work"
}
trap cleanup EXIT

source "$here/../../tools/xsession.sh"
start_xvfb "$work" || fail "Xvfb did not start"
mkdir "$work/files"
export XDG_STATE_HOME=$work/state
copies=$XDG_STATE_HOME/quilmet

# Starts a run in the files folder, or in the folder that RUN_FOLDER names, and waits for its main
# window, the program started through the command given, if any. Sets pid, and window and
# menu_height for click; the window is found by the run's pid, so that two runs can be told apart.
start_run() { # [launcher...]
    (cd "${RUN_FOLDER:-$work/files}" && exec "$@" "$quilmet") >>"$work/quilmet.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    window=$(timeout 10 xdotool search --all --sync --onlyvisible --pid "$pid" --name '^Quilmet（Quilmet）ver3\.00$' | head -1)
    [ -n "$window" ] || fail "no main window"
    menu_height=$(($(xwininfo -id "$window" | awk '/Height:/ {print $2}') - 411))
}

# Prints the path of the copy of the run of a pid, if there is one; each path when a replaced table
# gave the run more than one.
copy_of() {
    compgen -G "$copies/*-$1.txt" || true
}

# Prints a state file: 153 counts, 0 but in the cells given as index=count (category × 9 + character).
state_file() {
    local cells=() cell
    for _ in $(seq 153); do cells+=(0); done
    for cell in "$@"; do cells[${cell%%=*}]=${cell#*=}; done
    printf '%s\r\n' "${cells[@]}"
}

# Waits, at most until a time in milliseconds, for a copy of a run to hold the bytes of a file.
copy_holds_within() { # deadline-ms run-pid expected
    local deadline=$1 copy
    while :; do
        while read -r copy; do
            [ -n "$copy" ] && cmp -s "$copy" "$3" && return 0
        done < <(copy_of "$2")
        (($(date +%s%N) / 1000000 >= deadline)) && return 1
        sleep 0.05
    done
}

now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

# Saves the counts through the save dialog into the files folder under a name.
save_as() {
    local dialog
    click 44 388 1
    dialog=$(expect_window 'file save')
    click_in "$dialog" 192 276 # the name box
    xdotool type --delay 20 "$1"
    click_in "$dialog" 240 316 # the action button
    answer_box 'あのね'
    window_closes 'file save' || fail "the save dialog stayed open"
}

# Waits for a run to end and checks how: "0" for an end of its own, or the signal that ended it.
expect_ended() { # pid how what
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$1" 2>/dev/null && fail "$3 did not end the program"
    local status=0
    wait "$1" || status=$?
    if [ "$2" = 0 ]; then
        [ "$status" -eq 0 ] || fail "$3 ended the program with status $status"
    else
        [ "$status" -eq $((128 + $(kill -l "$2"))) ] || fail "$3 ended the program with status $status"
    fi
}

# Loads the last run's copy from the menu in a new run and saves it: the file holds the bytes given.
expect_next_run_loads() { # expected what
    start_run
    choose_menu_item 2
    answer_box 'あのね'
    save_as "loaded-$pid"
    cmp "$work/files/loaded-$pid" "$1" || fail "the next run loaded other counts than $2"
    click 608 388 1
    expect_ended "$pid" 0 "おわるの"
}

# A run with no copy before it: the menu item finds none and changes nothing, and nothing is written.
start_run
choose_menu_item 2
answer_box 'あのね'
save_as nothing-loaded
state_file >"$work/zero"
cmp "$work/files/nothing-loaded" "$work/zero" || fail "the menu item changed counts with no copy"
click 608 388 1
expect_ended "$pid" 0 "おわるの"
[ -z "$(copy_of "$pid")" ] || fail "a run that changed no count left a copy"

# Presses, then SIGKILL once the copy's time is up: the copy holds every press, and the next run
# loads exactly those counts.
start_run
click 144 77 1 # "sweet"
for _ in 1 2 3; do click 184 308 1; done # "3", left
click 40 308 3 # "1", right
last_press=$(now_ms)
state_file 11=3 9=-1 >"$work/killed"
copy_holds_within $((last_press + 1500)) "$pid" "$work/killed" ||
    fail "1.5 seconds after the last press the copy does not hold the counts"
kill -KILL "$pid"
expect_ended "$pid" KILL "SIGKILL"
expect_next_run_loads "$work/killed" "the killed run's"

# Presses, then おわるの at once: the copy holds all of them. A save of the same counts in that run
# has the copy's bytes.
start_run
click 432 77 1 # "memoir"
for _ in 1 2 3 4 5; do click 328 308 1; done # "5"
save_as same-counts
click 40 308 1 # "1"
click 608 388 1
expect_ended "$pid" 0 "おわるの"
state_file 40=5 36=1 >"$work/ended"
cmp "$(copy_of "$pid")" "$work/ended" || fail "おわるの at once after the presses lost some of them"
state_file 40=5 >"$work/saved"
cmp "$work/files/same-counts" "$work/saved" || fail "the save in the run wrote other counts"
expect_next_run_loads "$work/ended" "the run ended by おわるの"

# The menu item 終了 right after a press.
start_run
click 40 308 3
choose_menu_item 3
expect_ended "$pid" 0 "終了"
state_file 0=-1 >"$work/exited"
cmp "$(copy_of "$pid")" "$work/exited" || fail "終了 at once after a press lost it"

# The close box of the last window right after a press.
start_run
click 112 308 3 # "2", right
"$closewindow" "$window"
expect_ended "$pid" 0 "the close box of the last window"
state_file 1=-1 >"$work/closed"
cmp "$(copy_of "$pid")" "$work/closed" || fail "closing the last window at once after a press lost it"

# The end signals at once after a press: the copy holds it, and the program ends by the signal.
for signal in TERM HUP INT; do
    start_run
    for _ in 1 2; do click 616 308 1; done # "9"
    kill -"$signal" "$pid"
    expect_ended "$pid" "$signal" "SIG$signal"
    state_file 8=2 >"$work/signalled"
    cmp "$(copy_of "$pid")" "$work/signalled" || fail "SIG$signal at once after the presses lost them"
done

# Two runs at once, each with its own counts, each ended: neither copy is damaged, and the next run
# loads the newer run's counts.
start_run
older=$pid older_window=$window
click 40 308 1
start_run
newer=$pid newer_window=$window
click 112 308 1 # "2"
click 112 308 1
# Without a window manager both windows stand at one place: the one pressed is raised first.
window=$older_window
xdotool windowraise "$window"
click 40 308 1
click 608 388 1
expect_ended "$older" 0 "おわるの of the older run"
window=$newer_window
xdotool windowraise "$window"
click 608 388 1
expect_ended "$newer" 0 "おわるの of the newer run"
state_file 0=2 >"$work/older"
state_file 1=2 >"$work/newer"
cmp "$(copy_of "$older")" "$work/older" || fail "the older run's copy is damaged"
cmp "$(copy_of "$newer")" "$work/newer" || fail "the newer run's copy is damaged"
expect_next_run_loads "$work/newer" "the newer of two runs'"

# Only the ten newest copies are kept, whoever made the others; files of other names stay.
for i in $(seq 10 22); do
    state_file 50="$i" >"$copies/20000101-0000$i-000-1$i.txt"
done
touch "$copies/notes.txt"
start_run
click 40 308 1
click 608 388 1
expect_ended "$pid" 0 "おわるの"
kept=$(cd "$copies" && ls | grep -c -E '^[0-9]{8}-[0-9]{6}-[0-9]{3}-[0-9]+\.txt$')
[ "$kept" -eq 10 ] || fail "$kept copies kept"
[ -n "$(copy_of "$pid")" ] || fail "the newest run's copy was removed"
[ -e "$copies/notes.txt" ] || fail "a file of another name was removed"
# Those of the old ones left are the newest of them.
left=$(cd "$copies" && ls 20000101-* 2>/dev/null | sort || true)
newest_old=$(for i in $(seq 10 22); do echo "20000101-0000$i-000-1$i.txt"; done | tail -n "$(echo -n "$left" | grep -c . || true)")
[ "$left" = "$newest_old" ] || fail "old copies left are not the newest of them: $left"

# The menu item in a run with counts of its own: the earlier run's counts come in, and the item
# chosen again, past the oldest table, brings back the run's own.
rm -rf "$copies"
start_run
click 40 308 1
click 608 388 1
expect_ended "$pid" 0 "おわるの"
state_file 0=1 >"$work/run-a"
start_run
click 336 77 1 # "silky"
for _ in 1 2 3 4 5; do click 328 308 1; done
last_press=$(now_ms)
state_file 31=5 >"$work/run-b"
copy_holds_within $((last_press + 1500)) "$pid" "$work/run-b" || fail "the copy does not hold the presses"
choose_menu_item 2
answer_box 'あのね'
save_as "first-choice-$pid"
cmp "$work/files/first-choice-$pid" "$work/run-a" || fail "the item did not load the earlier run's counts"
choose_menu_item 2
answer_box 'あのね'
save_as "second-choice-$pid"
cmp "$work/files/second-choice-$pid" "$work/run-b" || fail "the item chosen again did not bring back the run's own counts"
click 608 388 1
expect_ended "$pid" 0 "おわるの"

# A load by mistake, right after some presses: the item brings back the counts from before it.
rm -rf "$copies"
mkdir "$work/wrong"
state_file 100=7 >"$work/wrong/a-wrong-state"
RUN_FOLDER=$work/wrong start_run
for _ in 1 2 3; do click 40 308 1; done
state_file 0=3 >"$work/before-load"
click 132 388 1
dialog=$(expect_window 'file open')
click_in "$dialog" 260 58 # the first file of the list: a-wrong-state
click_in "$dialog" 240 316
answer_box 'あのね'
copy_holds_within $(($(now_ms) + 1500)) "$pid" "$work/wrong/a-wrong-state" || fail "no copy holds the loaded counts"
choose_menu_item 2
answer_box 'あのね'
save_as undone-load
cmp "$work/wrong/undone-load" "$work/before-load" || fail "the item did not bring back the counts from before the load"
click 608 388 1
expect_ended "$pid" 0 "おわるの"

# Across runs: presses, a load by mistake, the end; the next run's item, chosen again and again, goes
# back through both tables in turn, newest first, and writes no copy of its own: the presses' copy
# stays in the folder however often it is chosen.
rm -rf "$copies"
RUN_FOLDER=$work/wrong start_run
for _ in 1 2 3; do click 40 308 1; done
copy_holds_within $(($(now_ms) + 1500)) "$pid" "$work/before-load" || fail "the copy does not hold the presses"
click 132 388 1
dialog=$(expect_window 'file open')
click_in "$dialog" 260 58
click_in "$dialog" 240 316
answer_box 'あのね'
click 608 388 1
expect_ended "$pid" 0 "おわるの"
start_run
for choice in $(seq 10); do
    choose_menu_item 2
    answer_box 'あのね'
    if [ "$choice" -le 3 ] || [ "$choice" -eq 10 ]; then
        save_as "walk-$choice-$pid"
        # Odd choices bring the load's counts, even ones the presses from before it.
        expected=$work/before-load
        [ $((choice % 2)) -eq 1 ] && expected=$work/wrong/a-wrong-state
        cmp "$work/files/walk-$choice-$pid" "$expected" || fail "choice $choice of the item brought other counts"
    fi
done
click 608 388 1
expect_ended "$pid" 0 "おわるの"
[ -z "$(copy_of "$pid")" ] || fail "the item's own choices wrote a copy"
presses_kept=
for copy in "$copies"/*.txt; do
    cmp -s "$copy" "$work/before-load" && presses_kept=1
done
[ -n "$presses_kept" ] || fail "the copy of the presses is gone after ten choices"

# Ten copies of a clock once set ahead beside the copy of a real earlier run: the item loads the real
# run's, and the next run's copy removes neither.
rm -rf "$copies"
start_run
earlier=$pid
click 40 308 3
click 608 388 1
expect_ended "$pid" 0 "おわるの"
state_file 0=-1 >"$work/real-earlier"
for i in $(seq 0 9); do
    state_file 152="9$i" >"$copies/20990101-00000$i-000-9$i.txt"
done
start_run
choose_menu_item 2
answer_box 'あのね'
save_as "beside-the-future-$pid"
cmp "$work/files/beside-the-future-$pid" "$work/real-earlier" || fail "the item loaded a copy dated in the future"
click 112 308 1
click 608 388 1
expect_ended "$pid" 0 "おわるの"
[ -n "$(copy_of "$earlier")" ] || fail "copies dated in the future pushed out the copy of the run before"
[ -n "$(copy_of "$pid")" ] || fail "copies dated in the future pushed out the run's own copy"
kept=$(cd "$copies" && ls | grep -c -E '^[0-9]{8}-[0-9]{6}-[0-9]{3}-[0-9]+\.txt$')
[ "$kept" -eq 10 ] || fail "$kept copies kept beside copies dated in the future"

# A damaged newest copy beside a whole older one: the item loads the whole one.
rm -rf "$copies"
mkdir -p "$copies"
state_file 5=4 >"$copies/20260101-000000-000-11.txt"
head -c 200 "$copies/20260101-000000-000-11.txt" >"$copies/20260102-000000-000-12.txt"
start_run
choose_menu_item 2
answer_box 'あのね'
save_as "past-damaged-$pid"
cmp "$work/files/past-damaged-$pid" "$copies/20260101-000000-000-11.txt" || fail "the item did not load the whole copy"
click 608 388 1
expect_ended "$pid" 0 "おわるの"

# With a umask of 022 and no ~/.local, the folders the copy makes and the copy are the user's alone;
# the home keeps its mode.
mkdir -m 755 "$work/home"
umask_before=$(umask)
umask 022
HOME=$work/home XDG_STATE_HOME='' start_run
click 40 308 1
click 608 388 1
expect_ended "$pid" 0 "おわるの"
umask "$umask_before"
expect_mode() { # path mode
    [ "$(stat -c %a "$1")" = "$2" ] || fail "$1 has the mode $(stat -c %a "$1"), not $2"
}
expect_mode "$work/home" 755
for folder in .local .local/state .local/state/quilmet; do
    expect_mode "$work/home/$folder" 700
done
expect_mode "$(compgen -G "$work/home/.local/state/quilmet/*-$pid.txt")" 600

# A state folder that can't be written: the program counts, saves and ends as ever, says nothing,
# and the menu item, which would lose the counts of now, leaves them and says so.
if [ "$(id -u)" -eq 0 ]; then
    mkdir "$work/full" "$work/readonly"
    # Each holds an earlier run's copy, which the menu item would load.
    state_file 7=7 >"$work/earlier-copy"
    mount -t tmpfs -o size=64k tmpfs "$work/full"
    mkdir "$work/full/quilmet"
    cp "$work/earlier-copy" "$work/full/quilmet/20260101-000000-000-1.txt"
    dd if=/dev/zero of="$work/full/filler" bs=4k 2>/dev/null || true
    mount -t tmpfs -o size=64k,mode=755 tmpfs "$work/readonly"
    mkdir "$work/readonly/quilmet"
    cp "$work/earlier-copy" "$work/readonly/quilmet/20260101-000000-000-1.txt"
    mount -o remount,ro "$work/readonly"
    for XDG_STATE_HOME in "$work/full" "$work/readonly"; do
        start_run
        click 184 308 1
        last_press=$(now_ms)
        # The copy's time passes; no message comes up meanwhile.
        while (($(now_ms) < last_press + 1500)); do
            [ "$(xdotool search --all --onlyvisible --pid "$pid" --name . | wc -l)" -eq 1 ] ||
                fail "a window came up while counting on $XDG_STATE_HOME"
            sleep 0.1
        done
        save_as "unwritable-$(basename "$XDG_STATE_HOME")"
        state_file 2=1 >"$work/unwritable"
        cmp "$work/files/unwritable-$(basename "$XDG_STATE_HOME")" "$work/unwritable" ||
            fail "the save wrote other counts with the state folder on $XDG_STATE_HOME"
        # The counts of now could be kept nowhere: the item says so and leaves them.
        choose_menu_item 2
        answer_box '呼び出さなかったよ'
        save_as "not-replaced-$(basename "$XDG_STATE_HOME")"
        cmp "$work/files/not-replaced-$(basename "$XDG_STATE_HOME")" "$work/unwritable" ||
            fail "the item replaced counts it could not keep, with the state folder on $XDG_STATE_HOME"
        click 608 388 1
        expect_ended "$pid" 0 "おわるの with the state folder on $XDG_STATE_HOME"
    done
    left=$(find "$work/full" "$work/readonly" -type f ! -name filler ! -name 20260101-000000-000-1.txt)
    [ -z "$left" ] || fail "an unwritable state folder holds $left"
else
    echo "SKIP: the full and read-only state folders need root to mount a tmpfs"
fi

# Under a file size limit below a state file's size: the copy's write fails a second after the press
# without a word and the program goes on; a save says the file is too large and writes nothing.
export XDG_STATE_HOME=$work/limited
copies=$XDG_STATE_HOME/quilmet
start_run prlimit --fsize=100
click 184 308 1
last_press=$(now_ms)
while (($(now_ms) < last_press + 1500)); do
    # A child that ended is a zombie until waited for: kill -0 would still find it.
    [[ "$(ps -o stat= -p "$pid" || true)" =~ ^[^Z] ]] || fail "the program ended under a file size limit"
    [ "$(xdotool search --all --onlyvisible --pid "$pid" --name . | wc -l)" -eq 1 ] ||
        fail "a window came up while counting under a file size limit"
    sleep 0.1
done
click 44 388 1
dialog=$(expect_window 'file save')
click_in "$dialog" 192 276
xdotool type --delay 20 too-large
click_in "$dialog" 240 316
answer_box '保存できなかったよ'
[ ! -e "$work/files/too-large" ] || fail "a save past the file size limit left a file"
[ -z "$(copy_of "$pid")" ] || fail "a copy past the file size limit was left"
click_in "$dialog" 336 316 # exit
window_closes 'file save' || fail "the save dialog stayed open"
click 608 388 1
expect_ended "$pid" 0 "おわるの under a file size limit"

echo "recovery test passed"
