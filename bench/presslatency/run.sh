#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures, for one quilmet or several side by side, the time from a left press on the character
# button "3" to the repaint of its count on screen, and the system calls the program makes at rest.
# The programs take turns, in an order that alternates from round to round, each started afresh on
# the same Xvfb. Takes the press timer and the programs; ROUNDS, PRESSES and IDLE_SECONDS set the sizes.
set -euo pipefail
presslatency=$(realpath "$1")
shift
programs=()
for program in "$@"; do programs+=("$(realpath "$program")"); done
rounds=${ROUNDS:-6} presses=${PRESSES:-40} idle=${IDLE_SECONDS:-5}
command -v strace >/dev/null || { echo "the idle figure needs strace" >&2; exit 1; }

source "$(dirname "$(realpath "$0")")/../../tools/xsession.sh"
xvfb_pid= quilmet_pid=
open_workspace quilmet_pid xvfb_pid
start_xvfb "$work"

# Prints the number of system calls of all the program's threads over the idle seconds, and notes
# their names for the program of an index.
idle_calls() {
    : >"$work/strace"
    timeout -s INT "$idle" strace -f -c -U calls,name -p "$1" -o "$work/strace" 2>/dev/null || true
    # strace writes no table at all when there was no call.
    awk '$2 == "total" {total = $1} END {print total + 0}' "$work/strace"
    grep -v -e total -e '^---' "$work/strace" | awk '{printf "%s×%s ", $2, $1}' >>"$work/idle-names-$2" || true
}

# Runs one program: idle first, a second after its window shows, then the presses.
measure() { # index program
    mkdir -p "$work/run"
    (cd "$work/run" && exec "$2") >>"$work/quilmet.log" 2>&1 &
    quilmet_pid=$!
    wait_main_window 30 || { cat "$work/quilmet.log" >&2; echo "no main window" >&2; exit 1; }
    sleep 1
    idle_calls "$quilmet_pid" "$1" >>"$work/idle-$1"
    click 144 77 1 # the category "sweet"
    # The button "3" at (184, 308); its count label is the 49 × 25 pixels at (160, 328).
    "$presslatency" "$window" 184 $((308 + menu_height)) 160 $((328 + menu_height)) 49 25 "$presses" \
        >>"$work/press-$1"
    kill "$quilmet_pid"
    wait "$quilmet_pid" 2>/dev/null || true
    quilmet_pid=
}

for round in $(seq "$rounds"); do
    order=$(seq 0 $((${#programs[@]} - 1)))
    ((round % 2)) || order=$(echo "$order" | tac)
    for i in $order; do measure "$i" "${programs[$i]}"; done
done

# The median and the tenth and ninetieth percentiles of a file of figures.
stats() { sort -n "$1" | awk '{v[NR] = $1} END {printf "%s %s %s\n", v[int(NR * 0.1) + 1], v[int((NR + 1) / 2)], v[int(NR * 0.9)]}'; }

echo "$rounds rounds, $presses presses each, idle over ${idle} s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| Program | press to repaint: p10 | median | p90 | system calls at rest, each round |"
echo "|---|---|---|---|---|"
for i in "${!programs[@]}"; do
    read -r p10 p50 p90 < <(stats "$work/press-$i")
    awk -v name="${programs[$i]}" -v a="$p10" -v b="$p50" -v c="$p90" -v idle="$(tr '\n' ' ' <"$work/idle-$i" | sed 's/ $//')" \
        'BEGIN {printf "| %s | %.2f ms | %.2f ms | %.2f ms | %s |\n", name, a / 1000, b / 1000, c / 1000, idle}'
done
for i in "${!programs[@]}"; do
    [ -s "$work/idle-names-$i" ] && echo "calls at rest of ${programs[$i]}: $(cat "$work/idle-names-$i")"
done
exit 0
