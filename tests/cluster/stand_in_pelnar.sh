#!/bin/sh
# A test double of `pelnar sweep`, for running slurm_shards_test.sh by hand
# where the program at hand has no sweep command (no CTest test uses it):
#
#   tests/cluster/slurm_shards_test.sh tests/cluster/stand_in_pelnar.sh .
#
# It takes the sweep's command line (CASE, --vary KEY=VALUES as FROM:TO:COUNT
# or a comma list, --out, --jobs, --shard K/N) and writes a table of the same
# shape, each line ended by CR LF: a header, then one line per combination of
# the varied values (the last --vary changing fastest) with a made-up result
# and, on every fifth, a message holding a comma and quotes; with --shard
# only the lines whose index modulo N is K-1. --out is written under a
# temporary name and renamed.
set -eu
die() { echo "stand_in_pelnar: $*" >&2; exit 2; }

if [ "${1:-}" != sweep ]; then
  die "only the sweep command is emulated"
fi
shift
if [ "${1:-}" = --help ]; then
  echo "Usage: pelnar sweep CASE --vary KEY=VALUES [--vary ...] [--out FILE.csv] [--jobs N] [--shard K/N]"
  exit 0
fi
[ $# -ge 1 ] || die "missing CASE"
case_path=$1
shift
[ -e "$case_path" ] || die "no such case: $case_path"

keys=""
lists=""
out=""
shard_k=1
shard_n=1
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || die "$1 needs a value"
  case $1 in
    --vary)
      key=${2%%=*}
      values=${2#*=}
      if [ "$key" = "$2" ] || [ -z "$key" ] || [ -z "$values" ]; then
        die "--vary needs KEY=VALUES: $2"
      fi
      case $values in
        *:*:*) values=$(echo "$values" | awk -F: '{ for (i = 0; i < $3; i++) printf "%s%.6g", (i ? "," : ""), $1 + ($2 - $1) * i / ($3 - 1) }') ;;
      esac
      keys="$keys,$key"
      lists="$lists $values"
      ;;
    --out) out=$2 ;;
    --jobs) ;;
    --shard)
      shard_k=${2%/*}
      shard_n=${2#*/}
      if [ "$shard_k" -lt 1 ] || [ "$shard_k" -gt "$shard_n" ]; then
        die "--shard K/N needs 1 <= K <= N: $2"
      fi
      ;;
    *) die "unknown option $1" ;;
  esac
  shift 2
done
[ -n "$keys" ] || die "at least one --vary is needed"

table() {
  # One line per combination: every list is read, the last one changing
  # fastest, and the index counted from 0.
  echo "$lists" | awk -v keys="index$keys,mean_coefficient,message" -v k="$shard_k" -v n="$shard_n" '
    {
      count = 1
      for (i = NF; i >= 1; i--) { sizes[i] = split($i, list, ","); for (j = 1; j <= sizes[i]; j++) v[i, j] = list[j]; count *= sizes[i] }
      printf "%s\r\n", keys
      for (row = 0; row < count; row++) {
        if (row % n != k - 1) continue
        line = row; rest = row; sum = 0
        texts = ""
        for (i = NF; i >= 1; i--) { j = rest % sizes[i] + 1; rest = int(rest / sizes[i]); texts = "," v[i, j] texts; sum += v[i, j] }
        # Every fifth row carries a message with a comma and quotes in it.
        printf "%s%s,%.9f,%s\r\n", line, texts, 5 + sum * 100, (row % 5 == 4 ? "\"low velocity, see \"\"medium\"\"\"" : "")
      }
    }'
}

if [ -z "$out" ] || [ "$out" = - ]; then
  table
else
  table >"$out.partial"
  mv "$out.partial" "$out"
fi
