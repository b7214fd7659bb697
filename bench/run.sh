#!/usr/bin/env bash
# Times pelnar on long pipes: a line of 10^5, 10^6 and 10^7 elements of 1 cm
# (1 km, 10 km and 100 km), laid at 30 degrees across degree-3 profiles of
# 20 rows, each size twice: with an ambient velocity that rises so slowly
# that neighbouring nodes often share it ("steady"), and with one that
# varies along the whole line so that every node has a Reynolds number of
# its own ("varying"). For each it prints the median wall time of several
# runs, the time per node, the peak resident memory, and the ratio of the
# run's median time to the median time of copying the results file it
# produced with cp. Then, on the disk the repository is on, at the largest
# size, the median time of a run that replaces an existing results file
# against one that writes a new one, the two run in turn. Then, at 10^6
# elements, the median time of a run that also writes the CSV table, the
# plot and the calculation sheet, against the plain run's, the two run in
# turn. Then, at 10^6 elements as case files, the extended model (still air
# with radiation; a viscosity table) against the legacy one on the same
# pipe. Last, a sweep of 1,000 cases of the worked example (its flow rate
# varied): its time per case, on every processor and with --jobs 1, against
# 1,000 separate runs of pelnar -q in one shell loop, one folder per case
# made beforehand.
#
#   bench/run.sh [runs] [sizes...]      e.g. bench/run.sh 5 100000 1000000
#   PELNAR_BENCH_REPLACE=0 bench/run.sh   leaves the replacing run's timing out
#   PELNAR_BENCH_OUTPUTS=0 bench/run.sh   leaves the outputs' timing out
#   PELNAR_BENCH_EXTENDED=0 bench/run.sh  leaves the extended model's timing out
#   PELNAR_BENCH_SWEEP=0 bench/run.sh     leaves the sweep's timing out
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

printf '%10s %8s %10s %10s %12s %10s %12s\n' nodes velocity "time (s)" "ns/node" "peak RSS MiB" "cp (s)" "time / cp"
for nodes in "${sizes[@]}"; do
  for velocity in steady varying; do
    dir="$work/$nodes-$velocity"
    mkdir -p "$dir"
    write_input "$nodes" "$dir/pelnarin.txt" "$velocity"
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
    awk -v n="$lines" -v v="$velocity" -v t="$t" -v c="$c" -v r="$rss" 'BEGIN {
      printf "%10d %8s %10.3f %10.1f %12.1f %10.3f %12.2f\n", n, v, t, t * 1e9 / n, r / 1024, c, t / c }'
    rm -rf "$dir"
  done
done

if [ "${PELNAR_BENCH_REPLACE:-1}" = 1 ]; then
  # On the repository's own disk, where a case would live; /tmp may be
  # memory.
  nodes="${sizes[-1]}"
  dir="$(mktemp -d "$root/build/bench-replace.XXXXXX")"
  trap 'rm -rf "$work" "$dir"' EXIT
  write_input "$nodes" "$dir/pelnarin.txt" varying
  : > "$work/times.new"
  : > "$work/times.replace"
  for _ in $(seq "$runs"); do
    for kind in new replace; do
      [ "$kind" = new ] && rm -f "$dir/pelnarout.txt"
      [ "$kind" = replace ] && [ ! -e "$dir/pelnarout.txt" ] && (cd "$dir" && "$pelnar")
      sync
      start=$(date +%s%N)
      (cd "$dir" && "$pelnar")
      end=$(date +%s%N)
      echo "$(( (end - start) / 1000 ))e-6" >> "$work/times.$kind"
    done
  done
  n=$(median < "$work/times.new")
  r=$(median < "$work/times.replace")
  awk -v nodes="$nodes" -v n="$n" -v r="$r" -v disk="$(df --output=fstype "$dir" | tail -1)" 'BEGIN {
    printf "\n%d nodes on the repository'"'"'s disk (%s): replacing an existing results file %.3f s, writing a new one %.3f s: %.2f times\n", nodes, disk, r, n, r / n }'
  rm -rf "$dir"
fi

if [ "${PELNAR_BENCH_OUTPUTS:-1}" = 1 ]; then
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
fi

if [ "${PELNAR_BENCH_EXTENDED:-1}" = 1 ]; then
# The extended model against the legacy one on the same pipe of 10^6
# elements, each a case file run with -q.
dir="$work/extended"
mkdir -p "$dir"
for kind in legacy still viscosity; do
  write_case 1000000 "$dir/$kind.toml" "$kind"
  : > "$work/times.$kind"
done
for _ in $(seq "$runs"); do
  for kind in legacy still viscosity; do
    start=$(date +%s%N)
    "$pelnar" -q "$dir/$kind.toml"
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 ))e-6" >> "$work/times.$kind"
  done
done
l=$(median < "$work/times.legacy")
s=$(median < "$work/times.still")
v=$(median < "$work/times.viscosity")
awk -v l="$l" -v s="$s" -v v="$v" 'BEGIN {
  printf "\n1000000 nodes as case files: the legacy model %.3f s; still air with radiation %.3f s (%.1f times);\n", l, s, s / l
  printf "a viscosity table in a flowing medium %.3f s (%.1f times)\n", v, v / l }'
fi

[ "${PELNAR_BENCH_SWEEP:-1}" = 1 ] || exit 0
cases=1000
example="$root/examples/seawater-line/pelnarin.txt"
dir="$work/sweep"
mkdir -p "$dir"
cp "$example" "$dir/pelnarin.txt"
# The same flow rates as the sweep's, one folder each.
mapfile -t flows < <("$pelnar" sweep "$dir" --vary "fluid.flow_rate=0.005:0.02:$cases" | tail -n +2 | cut -d, -f2)
for k in $(seq 0 $((cases - 1))); do
  mkdir -p "$dir/$k"
  sed "s/^12 'Water' 998.0 0.001 0.6 4180.0 0.01/12 'Water' 998.0 0.001 0.6 4180.0 ${flows[$k]}/" "$example" \
    > "$dir/$k/pelnarin.txt"
done
: > "$work/times.sweep"
: > "$work/times.sweep1"
: > "$work/times.loop"
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  "$pelnar" sweep "$dir" --vary "fluid.flow_rate=0.005:0.02:$cases" --out "$dir/table.csv"
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))e-6" >> "$work/times.sweep"
  start=$(date +%s%N)
  "$pelnar" sweep "$dir" --vary "fluid.flow_rate=0.005:0.02:$cases" --out "$dir/table.csv" --jobs 1
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))e-6" >> "$work/times.sweep1"
  start=$(date +%s%N)
  for k in $(seq 0 $((cases - 1))); do "$pelnar" -q "$dir/$k"; done
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))e-6" >> "$work/times.loop"
done
s=$(median < "$work/times.sweep")
s1=$(median < "$work/times.sweep1")
l=$(median < "$work/times.loop")
awk -v s="$s" -v s1="$s1" -v l="$l" -v n="$cases" -v j="$(nproc)" 'BEGIN {
  printf "\nsweep of %d cases of the worked example: %.3f ms per case on %d processors, %.3f ms with --jobs 1;\n", n, s * 1000 / n, j, s1 * 1000 / n
  printf "%d separate runs of pelnar -q in a shell loop: %.3f ms per case (%.1f times the sweep on one processor)\n", n, l * 1000 / n, l / s1 }'
