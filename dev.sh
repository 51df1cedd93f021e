#!/usr/bin/env bash
# Orvel3D developer entry point. The package list lives here and nowhere else.
#   ./dev.sh deps            install what is missing (Debian 12, as root or with sudo)
#   ./dev.sh run [PROJECT]   deps, build, run a game (examples/lantern by default; under Xvfb without a display)
#   ./dev.sh test            deps, build, run every test, then the unit tests again under ASan and UBSan
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config git zip unzip
    libsdl2-dev libphysfs-dev libtomlplusplus-dev libfmt-dev libzstd-dev
    libopenal-dev libsndfile1-dev libmpg123-dev libstb-dev libvorbis-dev libmp3lame-dev
    libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers glslang-tools spirv-tools
    libgtest-dev libgmock-dev libbenchmark-dev
    libx11-dev libxtst-dev xvfb xauth fonts-dejavu-core lua5.4 clang libclang-rt-14-dev
)

JOBS=$(nproc)
# Paths below the checkout are hashed relative to it, so a clone in another folder (as CI makes) reuses the cache.
export CCACHE_BASEDIR=$PWD

deps() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

# Runs a command with a display: the real one when set, else a private Xvfb server.
with_display() {
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    fi
}

test_env() {
    export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
    export VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
    export VK_ICD_FILENAMES=$VK_DRIVER_FILES
    export ALSOFT_LOGLEVEL=0
    export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
}

case "${1:-}" in
deps)
    deps
    ;;
run)
    deps
    build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_BENCH=OFF
    with_display build/release/bin/orvel3d "${2:-examples/lantern}"
    ;;
test)
    deps
    test_env
    build build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_WERROR=ON
    (cd build/ci && with_display ctest --output-on-failure -j "$JOBS" --timeout 600)
    build build/asan -DCMAKE_BUILD_TYPE=Debug -DORVEL_SANITIZE=ON -DORVEL_WERROR=ON -DORVEL_BUILD_BENCH=OFF
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    (cd build/asan && with_display ctest --output-on-failure -j "$JOBS" --timeout 900 -LE no-sanitizer)
    ;;
*)
    sed -n '2,6p' "$0"
    exit 2
    ;;
esac
