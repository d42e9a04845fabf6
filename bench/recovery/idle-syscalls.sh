#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Counts the system calls of an idle quilmet: started under Xvfb, pressed a few times or not, left
# until the recovery copy's write is surely done, then traced, every thread, for some seconds.
# Takes the program, then "pressed" or "untouched", then the seconds to trace (10 unless given).
# Prints strace's summary, and then the number of calls (strace prints no table for none).
set -euo pipefail
quilmet=$(realpath "$1") mode=${2:-untouched} seconds=${3:-10}
here=$(dirname "$(realpath "$0")")
source "$here/../../tools/xsession.sh"
xvfb_pid= pid=
open_workspace pid xvfb_pid
start_xvfb "$work"
export XDG_STATE_HOME=$work/state
"$quilmet" >"$work/quilmet.log" 2>&1 &
pid=$!
wait_main_window
if [ "$mode" = pressed ]; then
    click 144 77 1
    for _ in 1 2 3; do click 184 308 1; done
fi
# The first paint, and a copy's write a second after the presses, are over by then.
sleep 3
timeout -s INT "$seconds" strace -f -c -p "$pid" >"$work/trace" 2>&1 || true
grep -v -E '^strace: Process [0-9]+ (attached|detached)' "$work/trace" || true
echo "calls in $seconds s: $(awk '$NF == "total" {print $4}' "$work/trace" | grep . || echo 0)"
if [ "$mode" = pressed ] && [ -n "$(compgen -G "$XDG_STATE_HOME/quilmet/*.txt")" ]; then
    echo "(the copy had been written before the trace)"
fi
