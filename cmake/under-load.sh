#!/bin/sh
# Runs a command with every core it may use kept busy (`make test-loaded`):
# stress-ng starts one CPU worker per core (the cores of this process's
# affinity: under `taskset -c 0,1` two), at the same priority as the
# command, for at most LOAD_SECONDS; the command runs beside it; the workers
# are stopped when it ends, whatever its end. Prints the load it ran under
# and how long it took, and exits with the command's status.
#
#   cmake/under-load.sh <cores: "" for all, or a taskset list like 0,1> <seconds> <command> [args ...]
set -u
cores="$1"
seconds="$2"
shift 2

if [ -n "$cores" ]; then
  # The command and the workers share the same cores; make's JOBS default
  # ($(nproc)) follows the affinity.
  exec taskset -c "$cores" sh "$0" "" "$seconds" "$@"
fi

workers=$(nproc)
command -v stress-ng >/dev/null 2>&1 || { echo "under-load: stress-ng is missing (apt-get install stress-ng)" >&2; exit 1; }
stress-ng --cpu "$workers" --cpu-method all --timeout "${seconds}s" --quiet &
load_pid=$!
stop_load() {
  # Only the workers this script started: stress-ng stops its children on TERM.
  kill "$load_pid" 2>/dev/null
  wait "$load_pid" 2>/dev/null
}
trap stop_load EXIT
trap 'exit 130' INT TERM

echo "under-load: $workers stress-ng CPU workers (pid $load_pid) on cores $(taskset -pc $$ | sed 's/.*: //'), at most ${seconds} s; load average now $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s)
"$@"
status=$?
took=$(( $(date +%s) - start ))
echo "under-load: '$*' ended with status $status after $((took / 60)) min $((took % 60)) s" \
     "beside $workers busy CPU workers; load average $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$took" -lt "$seconds" ] || echo "under-load: the load stopped at ${seconds} s, before the command ended (LOAD_SECONDS)"
exit $status
