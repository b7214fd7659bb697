#!/usr/bin/env bash
# Times two builds of pelnar against each other on one long pipe, their runs
# interleaved so that the machine's drift falls on both alike: the median
# wall time of each, and their ratio, for a run that writes a new results
# file and one that replaces an earlier one.
#
#   bench/compare.sh OLD_PELNAR NEW_PELNAR [runs] [nodes]   e.g. 7 10000000
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/lib.sh"
old="$(realpath "$1")"
new="$(realpath "$2")"
runs="${3:-7}"
nodes="${4:-10000000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
write_input "$nodes" "$work/pelnarin.txt"

time_run() {
  local start end
  start=$(date +%s%N)
  (cd "$work" && "$1")
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))e-6"
}

for mode in new replace; do
  : > "$work/old.times"
  : > "$work/new.times"
  for _ in $(seq "$runs"); do
    for build in old new; do
      [ "$mode" = new ] && rm -f "$work/pelnarout.txt"
      [ "$mode" = replace ] && [ ! -f "$work/pelnarout.txt" ] && (cd "$work" && "$old")
      if [ "$build" = old ]; then time_run "$old"; else time_run "$new"; fi >> "$work/$build.times"
    done
  done
  o=$(median < "$work/old.times")
  n=$(median < "$work/new.times")
  awk -v m="$mode" -v o="$o" -v n="$n" -v k="$nodes" -v r="$runs" 'BEGIN {
    printf "%d nodes, %s results file, median of %d: old %.3f s, new %.3f s, new/old %.3f\n", k, m, r, o, n, n / o }'
done
