#!/usr/bin/env bash
# Builds pelnar and runs it on one example case (default: seawater-line) in a
# scratch directory, then shows what the run printed and the results file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
case_name="${1:-seawater-line}"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target pelnar >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/examples/$case_name/pelnarin.txt" "$work/"
status=0
"$root/build/release/pelnar" "$work" || status=$?
echo "pelnar ended with exit status $status"
if [ -f "$work/pelnarout.txt" ]; then
  echo "--- pelnarout.txt ---"
  cat "$work/pelnarout.txt"
fi
