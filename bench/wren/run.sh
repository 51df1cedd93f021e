#!/bin/sh
# Runs each benchmark pair with wren-run and lua5.4 and prints the time ratio (Wren time / Lua time).
# A ratio below 1 means Wren was faster. Each program runs RUNS times (default 3) and the best time counts.
# The two programs of a pair must print the same output; a mismatch is reported and fails the run.
#
# Usage: bench/wren/run.sh [WREN_RUN] [NAME...]
#   WREN_RUN defaults to build/bin/wren-run under the repository root.
set -u

here=$(cd "$(dirname "$0")" && pwd)
wren=${1:-$here/../../build/bin/wren-run}
[ $# -gt 0 ] && shift
lua=${LUA:-lua5.4}
runs=${RUNS:-3}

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

# best_time CMD...: prints the best wall-clock time in seconds over $runs runs; the output of the last
# run is left in $tmp/out. Returns non-zero if any run fails.
best_time() {
    best=""
    i=0
    while [ $i -lt "$runs" ]; do
        start=$(date +%s.%N)
        "$@" >"$tmp/out" 2>"$tmp/err" || return 1
        end=$(date +%s.%N)
        best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; print b }')
        i=$((i + 1))
    done
    echo "$best"
}

status=0
printf '%-16s %10s %10s %8s\n' program wren_s lua_s ratio
for name in $names; do
    if ! wren_time=$(cd "$here" && best_time "$wren" "$name.wren"); then
        printf '%-16s failed: %s\n' "$name" "$(head -n 3 "$tmp/err" | tr '\n' ' ')"
        status=1
        continue
    fi
    cp "$tmp/out" "$tmp/wren_out"
    if ! lua_time=$(cd "$here" && best_time "$lua" "$name.lua"); then
        printf '%-16s lua failed: %s\n' "$name" "$(head -n 3 "$tmp/err" | tr '\n' ' ')"
        status=1
        continue
    fi
    if ! cmp -s "$tmp/wren_out" "$tmp/out"; then
        printf '%-16s output differs from Lua\n' "$name"
        status=1
        continue
    fi
    ratio=$(awk -v w="$wren_time" -v l="$lua_time" 'BEGIN { printf "%.2f", w / l }')
    printf '%-16s %10.3f %10.3f %8s\n' "$name" "$wren_time" "$lua_time" "$ratio"
done
exit $status
