#!/bin/sh
# Runs each benchmark pair with wren-run and lua5.4 and prints the time ratio (Wren time / Lua time).
# A ratio below 1 means Wren was faster. The time is the CPU time of the child (user + system): wall-clock
# time swings with the load of a shared machine. Each pair runs RUNS times (default 5) in turns, Wren then
# Lua; the ratio is the median of the per-turn ratios, and the times printed are medians too.
# The two programs of a pair must print the same output; a mismatch is reported and fails the run.
#
# Usage: bench/wren/run.sh [WREN_RUN] [NAME...]
#   WREN_RUN defaults to build/bin/wren-run under the repository root.
set -u

here=$(cd "$(dirname "$0")" && pwd)
wren=${1:-$here/../../build/bin/wren-run}
[ $# -gt 0 ] && shift
lua=${LUA:-lua5.4}
runs=${RUNS:-5}

if [ ! -x "$wren" ]; then
    echo "wren-run not found at $wren" >&2
    exit 2
fi
wren=$(cd "$(dirname "$wren")" && pwd)/$(basename "$wren") # the programs run from this folder
if ! command -v "$lua" >/dev/null 2>&1; then
    echo "$lua not found" >&2
    exit 2
fi
if ! command -v python3 >/dev/null 2>&1; then
    echo "python3 not found (it reads each run's CPU time)" >&2
    exit 2
fi

names=${*:-"fib binary_trees method_call for_loop map_numeric map_string string_equals fiber_switch"}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# run_time CMD...: prints the CPU time (user + system) of one run in seconds; its output is left in $tmp/out.
# The shell's own `times` counts in clock ticks, too coarse for runs of a few hundredths of a second.
run_time() {
    python3 -c '
import os, subprocess, sys
with open(sys.argv[1], "wb") as out, open(sys.argv[2], "wb") as err:
    child = subprocess.Popen(sys.argv[3:], stdout=out, stderr=err)
    _, status, usage = os.wait4(child.pid, 0)
if status != 0:
    sys.exit(1)
print("%.6f" % (usage.ru_utime + usage.ru_stime))
' "$tmp/out" "$tmp/err" "$@"
}

median() { printf '%s\n' $1 | sort -g | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }'; }

# The two programs of a pair run in turns, so that both see the same machine load.
status=0
printf '%-16s %10s %10s %8s\n' program wren_cpu_s lua_cpu_s ratio
for name in $names; do
    wren_times=""
    lua_times=""
    ratios=""
    failed=""
    i=0
    while [ $i -lt "$runs" ]; do
        if ! w=$(cd "$here" && run_time "$wren" "$name.wren"); then
            failed="failed: $(head -n 3 "$tmp/err" | tr '\n' ' ')"
            break
        fi
        cp "$tmp/out" "$tmp/wren_out"
        if ! l=$(cd "$here" && run_time "$lua" "$name.lua"); then
            failed="lua failed: $(head -n 3 "$tmp/err" | tr '\n' ' ')"
            break
        fi
        if ! cmp -s "$tmp/wren_out" "$tmp/out"; then
            failed="output differs from Lua"
            break
        fi
        wren_times="$wren_times $w"
        lua_times="$lua_times $l"
        ratios="$ratios $(awk -v w="$w" -v l="$l" 'BEGIN { print (l > 0 ? w / l : 0) }')"
        i=$((i + 1))
    done
    if [ -n "$failed" ]; then
        printf '%-16s %s\n' "$name" "$failed"
        status=1
        continue
    fi
    printf '%-16s %10.3f %10.3f %8.2f\n' "$name" "$(median "$wren_times")" "$(median "$lua_times")" \
        "$(median "$ratios")"
done
exit $status
