#!/usr/bin/env bash
# Builds the project and runs its tests.
#   scripts/test.sh             normal build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UBSan build in build-sanitize/
# Extra arguments after the options go to ctest (for example -R Pakvane).
set -euo pipefail
cd "$(dirname "$0")/.."

SANITIZE=OFF
BUILD_DIR=build
# The sanitizer pass builds what its tests run, not the benchmarks and unreplayed fuzz programs
# (the plain pass builds those, so they still compile).
BUILD_ALL=ON
if [[ ${1:-} == --sanitize ]]; then
  SANITIZE=ON
  BUILD_DIR=build-sanitize
  BUILD_ALL=OFF
  shift
fi
TESTED_ONLY=OFF
if [[ $BUILD_ALL == OFF ]]; then TESTED_ONLY=ON; fi

# Each stage says how long it took, so a slow CI run shows where its time went.
stage_start=$SECONDS
stage_done() {
  echo "test.sh: $1 took $((SECONDS - stage_start)) s ($BUILD_DIR)"
  stage_start=$SECONDS
}

bash scripts/install-deps.sh
stage_done "dependencies"

# Paths relative to the checkout in the compiler cache's keys, so that clones in other folders
# (CI's fresh clone among them) reuse each other's objects.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

WERROR=${WERROR:-OFF}
if [[ -n ${CI:-} ]]; then WERROR=ON; fi

cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXMOOR_SANITIZE="$SANITIZE" \
  -DVEXMOOR_WERROR="$WERROR" \
  -DVEXMOOR_BENCH="$BUILD_ALL" \
  -DVEXMOOR_TESTED_ONLY="$TESTED_ONLY" \
  -DVEXMOOR_LINE_TABLES_ONLY=ON >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
stage_done "build"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 300 "$@" || status=$?
stage_done "tests"
exit $status
