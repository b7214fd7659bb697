#!/usr/bin/env bash
# Checks that the in-process runs of fuzz_run end every input exactly as the
# real program does: runs each input (default: the seeds and the corpus that
# run.sh grew) through build/release/pelnar and through the in-process replay
# of the fuzz build, and compares standard output, standard error, exit status
# and the results file byte for byte. Inputs the harness's limits refuse are
# counted and passed over.
#   tests/fuzz/compare.sh [input files or directories...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
cmake --preset release >/dev/null && cmake --build --preset release --target pelnar >/dev/null
cmake --preset fuzz >/dev/null && cmake --build --preset fuzz --target fuzz_run_replay >/dev/null
pelnar="$root/build/release/pelnar"
replay="$root/build/fuzz/tests/fuzz/fuzz_run_replay"

[ $# -gt 0 ] || set -- "$root/tests/fuzz/corpus/fuzz_run" "$root/build/fuzz/corpus/fuzz_run"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/real" "$work/replay"
printf '\n' > "$work/answer"

same=0 limited=0 differ=0
run_one() {  # directory program
  (cd "$1" && rm -f pelnarout.txt out err status &&
    { "$2" < "$work/answer" > out 2> err; echo $? > status; } &&
    mv out err status "$work/$(basename "$1").result/" 2>/dev/null || true)
}
while IFS= read -r -d '' input; do
  for side in real replay; do
    rm -rf "$work/$side" "$work/$side.result"
    mkdir "$work/$side" "$work/$side.result"
    cp "$input" "$work/$side/pelnarin.txt"
  done
  run_one "$work/real" "$pelnar"
  run_one "$work/replay" "$replay"
  if [ "$(cat "$work/replay.result/status")" = 125 ]; then
    limited=$((limited + 1))
    continue
  fi
  for side in real replay; do
    [ -f "$work/$side/pelnarout.txt" ] && mv "$work/$side/pelnarout.txt" "$work/$side.result/"
  done
  if diff -r "$work/real.result" "$work/replay.result" >/dev/null; then
    same=$((same + 1))
  else
    differ=$((differ + 1))
    echo "differs: $input"
  fi
done < <(find "$@" -type f -print0)
echo "$same same, $differ differ, $limited beyond the harness limits"
[ "$differ" -eq 0 ]
