#!/usr/bin/env bash
# Builds pelnar and runs it on one example case (default: seawater-line) in a
# scratch directory, then shows what the run printed and the results file.
# First installs, through scripts/install-deps.sh, whatever the build and the
# test suite lack (not Chromium and strace, whose tests skip without them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
case_name="${1:-seawater-line}"
cd "$root"
[ -f "examples/$case_name/pelnarin.txt" ] || { echo "$0: no example case '$case_name'" >&2; exit 2; }
scripts/install-deps.sh
# The build shows its progress: a first one takes a few minutes.
cmake --preset release
cmake --build --preset release --target pelnar
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/examples/$case_name/pelnarin.txt" "$work/"
echo "--- pelnar on examples/$case_name ---"
status=0
"$root/build/release/pelnar" "$work" || status=$?
echo "pelnar ended with exit status $status"
if [ -f "$work/pelnarout.txt" ]; then
  echo "--- pelnarout.txt ---"
  cat "$work/pelnarout.txt"
fi
