#!/usr/bin/env bash
# Times, part by part, the work a run of a long pipe cannot do without (see
# bench/floor.cpp), and compares the least time two cores could take for it
# with the time cp takes to copy the results file of that many nodes.
#
#   bench/floor.sh [nodes]      (10^7 by default)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
nodes="${1:-10000000}"

cmake --preset release >/dev/null
cmake --build --preset release --target pelnar_floor >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cd "$work"
"$root/build/release/pelnar_floor" "$nodes" | tee "$work/parts"
: > "$work/cptimes"
for _ in 1 2 3 4 5; do
  rm -f copy
  start=$(date +%s%N)
  cp floor-out.txt copy
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))e-6" >> "$work/cptimes"
done
c=$(sort -g "$work/cptimes" | awk '{ v[NR] = $1 } END { print v[(NR + 1) / 2] }')
best=$(awk '/at best/ { print $(NF - 1) }' "$work/parts")
awk -v c="$c" -v b="$best" 'BEGIN {
  printf "%-36s %7.3f s\n", "cp of a results file that long", c
  printf "%-36s %7.2f\n", "the least time / cp", b / c }'
