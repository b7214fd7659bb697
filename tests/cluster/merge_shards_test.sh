#!/usr/bin/env bash
# scripts/merge-shards.sh: shards in any order come back as the whole table,
# byte for byte; every faulty set is refused with status 1, a message, and
# nothing on standard output.
#
#   tests/cluster/merge_shards_test.sh SOURCE_DIR
set -euo pipefail
merge="$1/scripts/merge-shards.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A sweep of 12 cases in 4 shards (indices past 9, so that a sort by text
# would put 10 before 2), lines ended by CR LF, a message holding a comma and
# quotes; and the fifth shard of the same sweep in 5: a header alone.
crlf() { printf '%s\r\n' "$@"; }
header='index,fluid.flow_rate,message'
row() { crlf "$1,0.0$1,$([ "$1" = 6 ] && echo '"low velocity, see ""medium"""')"; }
crlf "$header" >whole.csv
for i in $(seq 0 11); do row "$i" >>whole.csv; done
for k in 1 2 3 4; do
  crlf "$header" >"shard-$k.csv"
  for i in $(seq $((k - 1)) 4 11); do row "$i" >>"shard-$k.csv"; done
done
crlf "$header" >header-only.csv
cp shard-2.csv 'flow=2.csv' # a name awk would take for an assignment

if "$merge" shard-3.csv shard-1.csv header-only.csv 'flow=2.csv' shard-4.csv >merged.csv 2>err.txt; then
  cmp merged.csv whole.csv || fail "the merged shards differ from the whole table"
  [ ! -s err.txt ] || fail "a good merge wrote to standard error: $(cat err.txt)"
else
  fail "a good merge failed: $(cat err.txt)"
fi
"$merge" header-only.csv >merged.csv
cmp merged.csv header-only.csv || fail "a table of a header alone is not kept as it is"

# Faulty sets: the shards, then what the message must say.
: >empty.csv
sed '1s/message/note/' shard-2.csv >other-header.csv
tr -d '\r' <shard-2.csv >lf-ends.csv
head -c -2 shard-2.csv >cut-short.csv
{ crlf "$header"; crlf 'x,0.1,'; } >not-an-index.csv
{ crlf "$header"; crlf ',0.1,'; } >blank-index.csv
cases=(
  "shard-1.csv missing.csv|no such file: missing.csv"
  "shard-1.csv empty.csv|empty.csv is empty"
  "shard-1.csv .|. is a folder"
  "shard-1.csv other-header.csv shard-3.csv shard-4.csv|other-header.csv has another header"
  "shard-1.csv lf-ends.csv shard-3.csv shard-4.csv|lf-ends.csv has another header"
  "shard-1.csv cut-short.csv shard-3.csv shard-4.csv|cut-short.csv does not end with a line end"
  "shard-1.csv shard-2.csv shard-3.csv shard-4.csv shard-2.csv|index 1 again"
  "shard-1.csv shard-3.csv shard-4.csv|no line with index 1 "
  "shard-1.csv shard-2.csv shard-3.csv|no line with index 3 "
  "shard-1.csv not-an-index.csv|not-an-index.csv:2: the first field is not an index"
  "blank-index.csv|blank-index.csv:2: the first field is not an index"
)
for entry in "${cases[@]}"; do
  read -r -a shards <<<"${entry%%|*}"
  expected=${entry#*|}
  status=0
  "$merge" "${shards[@]}" >out.csv 2>err.txt || status=$?
  [ "$status" -eq 1 ] || fail "${shards[*]}: exit status $status, not 1"
  [ ! -s out.csv ] || fail "${shards[*]}: wrote to standard output"
  grep -qF -- "$expected" err.txt || fail "${shards[*]}: no \"$expected\" in: $(cat err.txt)"
done

status=0
"$merge" 2>err.txt || status=$?
if [ "$status" -ne 2 ] || ! grep -q '^usage:' err.txt; then
  fail "no shard: exit status $status, $(cat err.txt)"
fi

[ "$failures" -eq 0 ] || exit 1
echo "merge-shards.sh: the good merges and ${#cases[@]} faulty sets as expected"
