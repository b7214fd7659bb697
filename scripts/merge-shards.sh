#!/bin/sh
# Merges the tables of a sweep's shards into the table of the whole sweep.
#
#   scripts/merge-shards.sh SHARD.csv... > whole.csv
#
# Each SHARD.csv is the table of one `pelnar sweep ... --shard K/N` (any
# order, any names): a header line, then one line per case whose first field
# is the case's index. The merged table, on standard output, is that header
# once and every shard's lines sorted by index, each line's bytes (its line
# end, LF or CR LF, included) as the shard had them; for the shards 1/N to
# N/N of one sweep it is byte for byte the table the sweep writes without
# --shard.
#
# Nothing is written, and the exit status is 1 with a message on standard
# error, when a shard is missing, empty or unreadable, when its last line has
# no line end (cut short), when its header differs from the first shard's,
# when a line's first field is not an index, when two lines have the same
# index, or when an index below the highest is missing (a shard left out).
# A shard of a header alone (more shards than cases) is fine. Exit status 2:
# no SHARD given.
set -eu

me=merge-shards.sh
if [ $# -eq 0 ]; then
  echo "usage: $me SHARD.csv... (the tables of one sweep's shards; the whole table on standard output)" >&2
  exit 2
fi

for shard in "$@"; do
  if [ -d "$shard" ]; then
    echo "$me: $shard is a folder, not a shard's table" >&2
    exit 1
  elif [ ! -e "$shard" ]; then
    echo "$me: no such file: $shard" >&2
    exit 1
  elif [ ! -r "$shard" ]; then
    echo "$me: cannot read $shard" >&2
    exit 1
  elif [ ! -s "$shard" ]; then
    echo "$me: $shard is empty: a shard's table has at least its header" >&2
    exit 1
  elif [ -n "$(tail -c 1 "$shard")" ]; then
    echo "$me: $shard does not end with a line end: cut short?" >&2
    exit 1
  fi
done

# awk takes an operand such as `a=b.csv` for an assignment: such names are
# given as ./a=b.csv.
count=$#
for shard in "$@"; do
  case $shard in
    [A-Za-z_]*=*) set -- "$@" "./$shard" ;;
    *) set -- "$@" "$shard" ;;
  esac
done
shift "$count"

# Every check first, so that a faulty set writes nothing.
LC_ALL=C awk -F, -v me="$me" '
  function fail(text) { print me ": " text | "cat 1>&2"; failed = 1; exit 1 }
  FNR == 1 {
    if (NR == 1) { header = $0; first = FILENAME }
    else if ($0 != header) fail(FILENAME " has another header than " first ":\n  " $0 "\n  " header)
    next
  }
  {
    if ($1 !~ /^[0-9]+$/) fail(FILENAME ":" FNR ": the first field is not an index: " $0)
    index_ = $1 + 0
    if (index_ in seen) fail(FILENAME ":" FNR ": index " index_ " again (first at " seen[index_] "): a shard given twice?")
    seen[index_] = FILENAME ":" FNR
    if (index_ > highest) highest = index_
    rows++
  }
  END {
    if (failed) exit 1
    if (rows > 0 && rows != highest + 1) {
      for (i = 0; i in seen; i++) {}
      fail("no line with index " i " (the highest is " highest "): a shard left out?")
    }
  }' "$@"

LC_ALL=C awk '{ print; exit }' "$1"
LC_ALL=C awk 'FNR > 1' "$@" | LC_ALL=C sort -t, -k1,1n
