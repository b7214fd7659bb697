#!/usr/bin/env bash
# Times pelnar on long pipes: a line of 10^5, 10^6 and 10^7 elements of 1 cm
# (1 km, 10 km and 100 km), laid at 30 degrees across degree-3 profiles of
# 20 rows. For each size it prints the median wall time of several runs, the
# time per node, the peak resident memory, and the ratio of the run's median
# time to the median time of copying the results file it produced with cp.
# Then, at 10^6 elements, the median time of a run that also writes the CSV
# table, the plot and the calculation sheet, against the plain run's, the two
# run in turn.
#
#   bench/run.sh [runs] [sizes...]      e.g. bench/run.sh 5 100000 1000000
#   PELNAR_BENCH_OUTPUTS=0 bench/run.sh   leaves the outputs' timing out
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000 10000000)

cmake --preset release >/dev/null
cmake --build --preset release --target pelnar >/dev/null
pelnar="$root/build/release/pelnar"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$root/bench/lib.sh"

printf '%10s %10s %10s %12s %10s %12s\n' nodes "time (s)" "ns/node" "peak RSS MiB" "cp (s)" "time / cp"
for nodes in "${sizes[@]}"; do
  dir="$work/$nodes"
  mkdir -p "$dir"
  write_input "$nodes" "$dir/pelnarin.txt"
  : > "$work/times"
  : > "$work/rss"
  for _ in $(seq "$runs"); do
    # Each run writes a new results file, as cp writes a new copy.
    rm -f "$dir/pelnarout.txt"
    start=$(date +%s%N)
    (cd "$dir" && /usr/bin/time -f '%M' -o "$work/one" "$pelnar")
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 ))e-6" >> "$work/times"
    cat "$work/one" >> "$work/rss"
  done
  : > "$work/cptimes"
  for _ in $(seq "$runs"); do
    rm -f "$work/copy"
    start=$(date +%s%N)
    cp "$dir/pelnarout.txt" "$work/copy"
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 ))e-6" >> "$work/cptimes"
  done
  rm -f "$work/copy"
  t=$(median < "$work/times")
  c=$(median < "$work/cptimes")
  rss=$(sort -g "$work/rss" | tail -1)
  lines=$(($(wc -l < "$dir/pelnarout.txt") - 7))
  awk -v n="$lines" -v t="$t" -v c="$c" -v r="$rss" 'BEGIN {
    printf "%10d %10.3f %10.1f %12.1f %10.3f %12.2f\n", n, t, t * 1e9 / n, r / 1024, c, t / c }'
  rm -f "$dir/pelnarout.txt"
done

[ "${PELNAR_BENCH_OUTPUTS:-1}" = 1 ] || exit 0
dir="$work/outputs"
mkdir -p "$dir"
write_input 1000000 "$dir/pelnarin.txt"
: > "$work/times.plain"
: > "$work/times.outputs"
for _ in $(seq "$runs"); do
  for kind in plain outputs; do
    rm -f "$dir"/pelnarout.txt "$dir"/out.*
    extra=()
    [ "$kind" = outputs ] && extra=(--csv "$dir/out.csv" --plot "$dir/out.svg" --report "$dir/out.html")
    start=$(date +%s%N)
    "$pelnar" -q "$dir" "${extra[@]}"
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 ))e-6" >> "$work/times.$kind"
  done
done
p=$(median < "$work/times.plain")
o=$(median < "$work/times.outputs")
awk -v p="$p" -v o="$o" 'BEGIN {
  printf "\n1000000 nodes with --csv --plot --report: %.3f s, the plain run %.3f s: %.2f times\n", o, p, o / p }'
