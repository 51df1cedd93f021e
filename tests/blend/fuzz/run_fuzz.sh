#!/usr/bin/env bash
# Builds the blend loader fuzzer with clang (libFuzzer, ASan, UBSan) and runs it for a bounded time over
# seeds from the real test files and the test writer.
#   run_fuzz.sh <source-dir> <work-dir> [seconds]
# The fuzzer and the seed writer are built by CMake from the project itself (ORVEL_BLEND_FUZZER adds them,
# linked to the real orvel_blend target), in a separate clang build folder under <work-dir>.
# Exits 77 (a skip for CTest) with the reason when clang or its libFuzzer runtime is missing.
set -euo pipefail
src=$1
work=$2
seconds=${3:-60}
cc=${ORVEL_FUZZ_CC:-clang}
cxx=${ORVEL_FUZZ_CXX:-clang++}

if ! command -v "$cxx" >/dev/null 2>&1 || ! command -v "$cc" >/dev/null 2>&1; then
    echo "SKIP: $cxx not found; the blend fuzzer needs clang with libFuzzer (Debian: clang libclang-rt-14-dev)"
    exit 77
fi
mkdir -p "$work/corpus" "$work/seeds"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$work/probe.cpp"
if ! "$cxx" -fsanitize=fuzzer "$work/probe.cpp" -o "$work/probe" >/dev/null 2>&1; then
    echo "SKIP: $cxx cannot link libFuzzer (Debian: libclang-rt-14-dev)"
    exit 77
fi

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$sanitize -fsanitize=fuzzer-no-link" -DCMAKE_C_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DORVEL_BLEND_FUZZER=ON \
    -DORVEL_BUILD_TESTS=ON -DORVEL_BUILD_BENCH=OFF -DORVEL_SANITIZE=OFF -DORVEL_WERROR=OFF >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" --target blend_fuzz blend_fuzz_seeds -j 4
bin="$work/build/bin"

# Each run starts from the seeds alone, so the work folder does not grow from run to run.
rm -rf "$work/seeds" "$work/corpus"
mkdir -p "$work/seeds" "$work/corpus"
"$bin/blend_fuzz_seeds" "$work/seeds"
cp "$src"/tests/fixtures/blend/*.blend "$work/seeds/"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$bin/blend_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" "$work/seeds"
