#!/usr/bin/env bash
# Measures quilmet's start-up time and peak memory against the baseline, alternating runs, under Xvfb.
set -euo pipefail
maptime=$(realpath "$1") quilmet=$(realpath "$2") baseline=$(realpath "$3")
runs=${RUNS:-21}

source "$(dirname "$(realpath "$0")")/../../tools/xsession.sh"
work=$(mktemp -d)
xvfb_pid=
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
start_xvfb "$work"
cd "$work"

for _ in 1 2 3; do # warm-up: file system caches, font caches
    "$maptime" "$quilmet" >/dev/null
    "$maptime" "$baseline" >/dev/null
done
for _ in $(seq "$runs"); do
    "$maptime" "$quilmet" >>quilmet.txt
    "$maptime" "$baseline" >>baseline.txt
done

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
# Ratio of each run of quilmet to the baseline run beside it, then their median.
pair_ratio() { paste -d' ' quilmet.txt baseline.txt | awk -v f="$1" -v g="$(($1 + 2))" '{printf "%.4f\n", $f / $g}' | median; }

q_ms=$(awk '{print $1}' quilmet.txt | median)
b_ms=$(awk '{print $1}' baseline.txt | median)
q_kib=$(awk '{print $2}' quilmet.txt | median)
b_kib=$(awk '{print $2}' baseline.txt | median)
echo "runs: $runs of each, alternating, after 3 warm-up pairs"
echo "| figure | quilmet | baseline | median pair ratio | goal |"
echo "|---|---|---|---|---|"
echo "| start to mapped window (ms) | $q_ms | $b_ms | $(pair_ratio 1) | ≤ 1.25 |"
echo "| peak resident memory (KiB) | $q_kib | $b_kib | $(pair_ratio 2) | ≤ 1.20 |"
