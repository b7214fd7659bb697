#!/usr/bin/env bash
# A sweep's three shards run as one Slurm job array on a one-node cluster of
# this machine, merged by scripts/merge-shards.sh, give byte for byte the
# table of the whole sweep run directly.
#
#   tests/cluster/slurm_shards_test.sh PELNAR SOURCE_DIR
#
# Everything lives in a temporary folder: a munge key and a munged with its
# own socket (slurm.conf names it in AuthInfo, so a munged of the system is
# never used), a slurm.conf for one node, this machine, and one partition,
# on two ports that were free, with its state, spool, logs and pid files
# there; slurmctld and slurmd run in the foreground as children of this
# script. On every way out the job is cancelled, the daemons stopped, any
# process still carrying this run's mark killed, and the folder removed.
#
# Exit status 77 (skipped, with the reason) when not root or when munged,
# slurmctld, slurmd, the Slurm commands or python3 are missing (Debian:
# slurm-wlm, munge), or when PELNAR has no sweep command; with
# CI_REQUIRE_SLURM=1 in the environment each of these is a failure instead.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 PELNAR SOURCE_DIR" >&2
  exit 2
fi
# The daemons live in sbin, which a user's PATH may lack.
PATH=$PATH:/usr/sbin:/sbin

cannot_run() {
  if [ "${CI_REQUIRE_SLURM:-}" = 1 ]; then
    echo "FAIL: $1, and CI_REQUIRE_SLURM=1 says this test must run" >&2
    exit 1
  fi
  echo "skipped: $1"
  exit 77
}
[ "$(id -u)" -eq 0 ] || cannot_run "not root: slurmd must run as root to start jobs"
missing=()
for command in munged slurmctld slurmd sbatch sinfo scancel squeue python3; do
  command -v "$command" >/dev/null 2>&1 || missing+=("$command")
done
[ ${#missing[@]} -eq 0 ] || cannot_run "missing ${missing[*]} (Debian packages slurm-wlm and munge)"
pelnar=$(realpath -e "$1") # the job runs in another folder
source_dir=$(realpath -e "$2")
sweep_help=$("$pelnar" sweep --help 2>&1 || true)
[[ $sweep_help == *--shard* ]] || cannot_run "$1 has no sweep command with --shard"

# The sweep: the worked example over 7 flow rates and 3 coating
# thicknesses, 21 cases, in 3 shards.
# shellcheck disable=SC2054 # the commas are in a value
vary=(--vary fluid.flow_rate=0.005:0.02:7 --vary layers.2.thickness=0.01,0.02,0.04)
cases=21
shards=3

started=$SECONDS
daemons=() # pids, in the order started
child=""   # the command waited for
work=""

# Whether a child of this script still runs (an ended child stays a zombie
# until waited for).
running() {
  local state
  [ -r "/proc/$1/stat" ] && read -r _ _ state _ <"/proc/$1/stat" 2>/dev/null && [ "$state" != Z ]
}
stop() {
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 150; i++)); do
    running "$pid" || break
    sleep 0.1
  done
  if running "$pid"; then
    echo "pid $pid did not end within 15 s of SIGTERM: killed" >&2
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}
# Every process started from here on carries this mark in its environment
# (the jobs too; not slurmstepd, which ends with its job), so that whatever
# is left at the end is found by it alone. The environment is read with builtins: no child of this
# script is counted.
marked() {
  local entry
  while IFS= read -r -d '' entry; do
    [ "$entry" = "PELNAR_SLURM_TEST=$work" ] && return 0
  done <"/proc/$1/environ"
  return 1
}
# A command that may take a while runs in the background and is waited for:
# a signal then reaches the trap at once, not after the command.
wait_for() {
  local status=0
  "$@" &
  child=$!
  wait "$child" || status=$?
  child=""
  return "$status"
}
show_logs() {
  local log
  for log in "$work"/job-*.out "$work"/sbatch.err "$work"/{munged,slurmctld,slurmd}.out; do
    [ -s "$log" ] || continue
    echo "---- ${log##*/} (its end)"
    tail -n 40 "$log"
  done
}
cleanup() {
  local status=$? pid entry i left=()
  set +e
  trap - EXIT INT TERM HUP
  [ -z "$child" ] || stop "$child"
  # The jobs first: slurmstepd outlives slurmd by design.
  if [ ${#daemons[@]} -eq 3 ] && running "${daemons[1]}"; then
    scancel --quiet --user=root
    for ((i = 0; i < 100; i++)); do
      [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.1
    done
  fi
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do stop "${daemons[i]}"; done
  if [ -n "$work" ]; then
    for entry in /proc/[0-9]*; do
      pid=${entry#/proc/}
      [ "$pid" != $$ ] && marked "$pid" 2>/dev/null && left+=("$pid")
    done
    if [ ${#left[@]} -gt 0 ]; then
      for pid in "${left[@]}"; do
        echo "FAIL: left running, killed: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
        kill -KILL "$pid" 2>/dev/null
      done
      [ "$status" -ne 0 ] || status=1
    fi
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

work=$(mktemp -d -t pelnar-slurm.XXXXXX)
# munged wants every folder above its socket searchable by all.
chmod 755 "$work"
export PELNAR_SLURM_TEST=$work
cd "$work"
fail() {
  echo "FAIL: $*" >&2
  show_logs >&2
  exit 1
}
# The case is copied, so that nothing the runs may write lands in the source.
cp -R "$source_dir/examples/seawater-line" case

# The whole sweep, run directly: the table to compare with, and a quick
# failure if the sweep itself does not run.
wait_for timeout 60 "$pelnar" sweep case "${vary[@]}" --out whole.csv || fail "the whole sweep failed"
[ "$(wc -l <whole.csv)" -eq $((cases + 1)) ] ||
  fail "the whole sweep's table has $(wc -l <whole.csv) lines, not a header and $cases cases"

# munge, on its own key and socket.
mkdir -m 755 munge
head -c 1024 /dev/urandom >munge/munge.key
chmod 400 munge/munge.key
munged --foreground --socket="$work/munge/socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/munged.seed" >munged.out 2>&1 &
daemons+=($!)
for ((i = 0; i < 100; i++)); do
  [ -S munge/socket ] && break
  running "${daemons[0]}" || fail "munged ended"
  sleep 0.1
done
[ -S munge/socket ] || fail "munged made no socket within 10 s"

# slurm.conf: the node is this machine by its short name (as slurmd names
# itself) at the loopback address, with the processors slurmd finds.
host=$(uname -n)
host=${host%%.*}
cpus=$(slurmd -C | sed -n 's/.*[[:space:]]CPUs=\([0-9]*\).*/\1/p')
[ -n "$cpus" ] || fail "slurmd -C gave no CPUs: $(slurmd -C 2>&1)"
read -r controller_port node_port < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("", 0))
print(*(s.getsockname()[1] for s in sockets))')
[ -n "${node_port:-}" ] || fail "no free ports"
mkdir state spool
cat >slurm.conf <<EOF
ClusterName=pelnartest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MailProg=$(type -P true)
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
# Ended jobs are forgotten after 4 s, which also makes sbatch --wait look
# every 2 s.
MinJobAge=4
KillWait=5
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
PlugStackConfig=$work/plugstack.conf
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=shards Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
: >plugstack.conf
export SLURM_CONF=$work/slurm.conf
# In the foreground they log to standard error as well as to their log file.
slurmctld -D -f "$SLURM_CONF" >slurmctld.out 2>&1 &
daemons+=($!)
slurmd -D -f "$SLURM_CONF" -N "$host" >slurmd.out 2>&1 &
daemons+=($!)

deadline=$((SECONDS + 60))
until [ "$(sinfo -h -n "$host" -o %t 2>/dev/null)" = idle ]; do
  for pid in "${daemons[@]}"; do
    running "$pid" || fail "a daemon ended: $(ps -o args= -p "$pid" 2>/dev/null)"
  done
  [ $SECONDS -lt $deadline ] || fail "the node is not idle within 60 s: $(sinfo -h -o '%n %t' 2>&1)"
  sleep 0.2
done
echo "Slurm up in $((SECONDS - started)) s (node $host, $cpus processors, ports $controller_port and $node_port)"

# The job array: task K runs shard K of 3 and notes the array's job id.
cat >shards.sh <<'EOF'
#!/bin/sh
set -eu
pelnar=$1 case=$2 out=$3
shift 3
echo "$SLURM_ARRAY_JOB_ID" >"$out/task-$SLURM_ARRAY_TASK_ID.job"
exec "$pelnar" sweep "$case" "$@" --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" \
  --out "$out/shard-$SLURM_ARRAY_TASK_ID.csv"
EOF
chmod +x shards.sh
status=0
wait_for timeout 60 sbatch --parsable --wait --array="1-$shards" --time=5 --job-name=pelnar-shards \
  --chdir="$work" --output="$work/job-%a.out" \
  shards.sh "$pelnar" "$work/case" "$work" "${vary[@]}" >sbatch.out 2>sbatch.err || status=$?
[ "$status" -ne 124 ] || fail "the job array did not end within 60 s: $(squeue -h -o '%i %T %R' 2>&1 | tr '\n' ';')"
[ "$status" -eq 0 ] || fail "sbatch --wait ended with status $status (job $(head -n 1 sbatch.out 2>/dev/null))"
job=$(head -n 1 sbatch.out)
shard_files=()
for ((k = 1; k <= shards; k++)); do
  [ "$(cat "task-$k.job" 2>/dev/null)" = "$job" ] || fail "task $k did not run in job array $job"
  shard_files+=("shard-$k.csv")
done
echo "job array $job: $shards tasks done after $((SECONDS - started)) s"

"$source_dir/scripts/merge-shards.sh" "${shard_files[@]}" >merged.csv || fail "the merge failed"
cmp merged.csv whole.csv || fail "the merged shards differ from the whole sweep"
echo "the merged shards are the whole sweep's table, $cases cases, in $((SECONDS - started)) s"
