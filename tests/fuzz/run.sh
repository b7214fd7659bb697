#!/usr/bin/env bash
# Builds one fuzz target (preset fuzz: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for the given number of seconds.
#   tests/fuzz/run.sh fuzz_reader|fuzz_run SECONDS [more libFuzzer options]
# The growing corpus is kept in build/fuzz/corpus/<target> (the seeds of
# tests/fuzz/corpus/<target> are read too, never written); an input that
# breaks anything is saved in build/fuzz/artifacts/<target>/.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [ $# -lt 2 ]; then
  echo "usage: $0 fuzz_reader|fuzz_run SECONDS [libFuzzer options]" >&2
  exit 2
fi
target="$1"
seconds="$2"
shift 2
case "$target" in
  fuzz_reader | fuzz_run) ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "$target"

corpus="$root/build/fuzz/corpus/$target"
artifacts="$root/build/fuzz/artifacts/$target"
mkdir -p "$corpus" "$artifacts"
# -timeout: the slowest legitimate inputs (the harness's largest element
# count, a high polynomial degree over a long table) take a few seconds.
exec "$root/build/fuzz/tests/fuzz/$target" \
  -max_total_time="$seconds" -max_len=4096 -timeout=25 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" \
  "$corpus" "$root/tests/fuzz/corpus/$target"
