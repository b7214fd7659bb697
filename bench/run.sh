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

# The input of a pipe of `nodes` elements of 1 cm.
write_input() {
  local length
  length=$(awk -v n="$1" 'BEGIN { printf "%.2f", n / 100 }')
  {
    echo "1 0.1"
    echo "2 4.5E-5"
    echo "3 $length"
    echo "4 30.0"
    echo "5 0.01"
    echo "6 3"
    echo "7 3"
    echo "8 'Layers: name, conductivity, thickness'"
    echo "9 'Steel' 45.0 0.006"
    echo "10 'Coating' 0.25 0.02"
    echo "0"
    echo "12 'Water' 998.0 0.001 0.6 4180.0 0.01"
    echo "13 'Seawater' 1025.0 0.00108 0.6 3990.0"
    echo "14 'Inlet temperature'"
    echo "15 60.0"
    echo "16 'Ambient temperature: position, temperature'"
    awk -v L="$length" 'BEGIN { for (k = 0; k < 20; k++) { x = L * k / 19; printf "%d %.3f %.4f\n", 17 + k, x, 10 + 4 * (k / 19) - 3 * (k / 19) ^ 2 } }'
    echo "0 'Ambient velocity: position, velocity'"
    awk -v L="$length" 'BEGIN { for (k = 0; k < 20; k++) { x = L * k / 19; printf "%d %.3f %.4f\n", 40 + k, x, 0.5 + 0.3 * (k / 19) } }'
    echo "0"
  } > "$2"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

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
