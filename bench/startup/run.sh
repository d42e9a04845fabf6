#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures quilmet's start-up, to its mapped window and to its first paint, and its peak memory
# against the baseline, in pairs whose order alternates, under Xvfb, in C.UTF-8 or in the locale that
# QUILMET_LOCALE names (both programs in the same one).
set -euo pipefail
firstpaint=$(realpath "$1") quilmet=$(realpath "$2") baseline=$(realpath "$3")
runs=${RUNS:-21}

source "$(dirname "$(realpath "$0")")/../../tools/xsession.sh"
require_locale
work=$(mktemp -d)
xvfb_pid=
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
start_xvfb "$work"
cd "$work"

# What marks each window's first paint, in column 14 of the window: the dark blue bar at the banner's
# left edge, and the baseline's light grey client area. Each window draws all of itself in one frame.
measure_quilmet() { "$firstpaint" 14 1F3F8F 20 "$quilmet"; }
measure_baseline() { "$firstpaint" 14 C0C0C0 20 "$baseline"; }

for _ in 1 2 3; do # warm-up: file system caches, font caches
    measure_quilmet >/dev/null
    measure_baseline >/dev/null
done
for i in $(seq "$runs"); do
    if ((i % 2)); then
        measure_quilmet >>quilmet.txt
        measure_baseline >>baseline.txt
    else
        measure_baseline >>baseline.txt
        measure_quilmet >>quilmet.txt
    fi
done

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
# Ratio of each run of quilmet to the baseline run beside it, then their median.
pair_ratio() { paste -d' ' quilmet.txt baseline.txt | awk -v f="$1" -v g="$(($1 + 4))" '{printf "%.4f\n", $f / $g}' | median; }
column() { awk -v f="$2" '{print $f}' "$1" | median; }

echo "runs: $runs of each, in pairs of alternating order, after 3 warm-up pairs; locale $LC_ALL; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| figure | quilmet | baseline | median pair ratio | goal |"
echo "|---|---|---|---|---|"
echo "| start to mapped window (ms) | $(column quilmet.txt 1) | $(column baseline.txt 1) | $(pair_ratio 1) | |"
echo "| start to first paint (ms) | $(column quilmet.txt 2) | $(column baseline.txt 2) | $(pair_ratio 2) | ≤ 1.05 |"
echo "| peak resident memory (KiB) | $(column quilmet.txt 3) | $(column baseline.txt 3) | $(pair_ratio 3) | ≤ 1.05 |"
echo "| processor time to first paint (ms) | $(column quilmet.txt 4) | $(column baseline.txt 4) | $(pair_ratio 4) | |"
