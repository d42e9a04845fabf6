#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures two builds of quilmet (before and after a change) and the baseline in one run, in triples
# that go through the six orders of the three in turn, under Xvfb, in C.UTF-8 or in the locale that
# QUILMET_LOCALE names.
set -euo pipefail
firstpaint=$(realpath "$1") before=$(realpath "$2") after=$(realpath "$3") baseline=$(realpath "$4")
runs=${RUNS:-42}

source "$(dirname "$(realpath "$0")")/../../tools/xsession.sh"
require_locale
work=$(mktemp -d)
xvfb_pid=
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
start_xvfb "$work"
cd "$work"

# The same marks of the first paint as run.sh uses.
measure() {
    case $1 in
    before) "$firstpaint" 14 1F3F8F 20 "$before" ;;
    after) "$firstpaint" 14 1F3F8F 20 "$after" ;;
    baseline) "$firstpaint" 14 C0C0C0 20 "$baseline" ;;
    esac
}

orders=("before after baseline" "after baseline before" "baseline before after"
        "before baseline after" "after before baseline" "baseline after before")
for order in "${orders[@]:0:3}"; do # warm-up: file system caches, font caches
    for program in $order; do measure "$program" >/dev/null; done
done
for i in $(seq 0 $((runs - 1))); do
    for program in ${orders[i % 6]}; do measure "$program" >>"$program.txt"; done
done

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
# Ratio of each run of a build to the baseline run of the same triple, then their median.
ratio() { paste -d' ' "$1.txt" baseline.txt | awk -v f="$2" -v g="$(($2 + 4))" '{printf "%.4f\n", $f / $g}' | median |
    awk '{printf "%.3f", $1}'; }
column() { awk -v f="$2" '{print $f}' "$1.txt" | median; }

echo "runs: $runs triples, each order of the three in turn, after 3 warm-up triples; locale $LC_ALL; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| figure | before | after | baseline | before / baseline | after / baseline |"
echo "|---|---|---|---|---|---|"
for figure in "1 start to mapped window (ms)" "2 start to first paint (ms)" "3 peak resident memory (KiB)" \
              "4 processor time to first paint (ms)"; do
    f=${figure%% *}
    echo "| ${figure#* } | $(column before "$f") | $(column after "$f") | $(column baseline "$f") |" \
         "$(ratio before "$f") | $(ratio after "$f") |"
done
