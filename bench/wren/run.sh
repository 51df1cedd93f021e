#!/bin/sh
# Runs each benchmark pair with wren-run and lua5.4 and prints the time ratio (Wren time / Lua time).
# A ratio below 1 means Wren was faster. Each pair runs RUNS times (default 5) in turns, Wren then Lua; the
# ratio is the median of the per-turn ratios, which holds up on a loaded machine.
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

names=${*:-"fib binary_trees method_call for_loop map_numeric map_string string_equals fiber_switch"}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# run_time CMD...: prints the wall-clock time of one run in seconds; its output is left in $tmp/out.
run_time() {
    start=$(date +%s.%N)
    "$@" >"$tmp/out" 2>"$tmp/err" || return 1
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}

best() { printf '%s\n' $1 | sort -g | head -n 1; }

# The two programs of a pair run in turns, so that both see the same machine load; the ratio printed is the
# median of the per-turn ratios, and the times are each program's best.
status=0
printf '%-16s %10s %10s %8s\n' program wren_s lua_s ratio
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
        ratios="$ratios $(awk -v w="$w" -v l="$l" 'BEGIN { print w / l }')"
        i=$((i + 1))
    done
    if [ -n "$failed" ]; then
        printf '%-16s %s\n' "$name" "$failed"
        status=1
        continue
    fi
    median=$(printf '%s\n' $ratios | sort -g | awk '{ r[NR] = $1 } END { printf "%.2f", r[int((NR + 1) / 2)] }')
    printf '%-16s %10.3f %10.3f %8s\n' "$name" "$(best "$wren_times")" "$(best "$lua_times")" "$median"
done
exit $status
