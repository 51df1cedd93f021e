#!/usr/bin/env bash
# Builds the blend loader fuzzer with clang (libFuzzer, ASan, UBSan) and runs it for a bounded time over
# seeds from the real test files and the test writer.
#   run_fuzz.sh <source-dir> <work-dir> [seconds]
# Exits 77 (a skip for CTest) with the reason when clang or its libFuzzer runtime is missing.
set -euo pipefail
src=$1
work=$2
seconds=${3:-60}
cxx=${ORVEL_FUZZ_CXX:-clang++}

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "SKIP: $cxx not found; the blend fuzzer needs clang with libFuzzer (Debian: clang libclang-rt-14-dev)"
    exit 77
fi
mkdir -p "$work/corpus" "$work/seeds" "$work/obj"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$work/probe.cpp"
if ! "$cxx" -fsanitize=fuzzer "$work/probe.cpp" -o "$work/probe" >/dev/null 2>&1; then
    echo "SKIP: $cxx cannot link libFuzzer (Debian: libclang-rt-14-dev)"
    exit 77
fi

launcher=""
command -v ccache >/dev/null 2>&1 && launcher=ccache
common=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -I"$src/engine/src" -I"$src/libs/kaitai" -I"$src/tests/blend")
sources=("$src"/engine/src/blend/*.cpp "$src"/libs/kaitai/kaitaistream.cpp "$src"/tests/blend/blend_test_writer.cpp)
objects=()
pids=()
for s in "${sources[@]}"; do
    o="$work/obj/$(basename "${s%.cpp}").o"
    objects+=("$o")
    $launcher "$cxx" "${common[@]}" -fsanitize=fuzzer-no-link -c "$s" -o "$o" &
    pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

loader_objects=()
for o in "${objects[@]}"; do
    [[ $o == */blend_test_writer.o ]] || loader_objects+=("$o")
done
$launcher "$cxx" "${common[@]}" -fsanitize=fuzzer "$src/tests/blend/fuzz/blend_fuzz.cpp" "${loader_objects[@]}" \
    -lzstd -o "$work/blend_fuzz"
$launcher "$cxx" "${common[@]}" "$src/tests/blend/fuzz/blend_fuzz_seeds.cpp" "$work/obj/blend_test_writer.o" \
    -lzstd -o "$work/blend_fuzz_seeds"

rm -f "$work/seeds"/*
"$work/blend_fuzz_seeds" "$work/seeds"
cp "$src"/tests/fixtures/blend/*.blend "$work/seeds/"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$work/blend_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" "$work/seeds"
