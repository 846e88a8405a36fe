#!/usr/bin/env bash
# Builds the project and runs its tests.
#   scripts/test.sh             normal build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UBSan build in build-sanitize/
# Extra arguments after the options go to ctest (for example -R Pakvane).
set -euo pipefail
cd "$(dirname "$0")/.."

SANITIZE=OFF
BUILD_DIR=build
if [[ ${1:-} == --sanitize ]]; then
  SANITIZE=ON
  BUILD_DIR=build-sanitize
  shift
fi

bash scripts/install-deps.sh

# Paths relative to the checkout in the compiler cache's keys, so that clones in other folders
# (CI's fresh clone among them) reuse each other's objects.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

WERROR=${WERROR:-OFF}
if [[ -n ${CI:-} ]]; then WERROR=ON; fi

cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXMOOR_SANITIZE="$SANITIZE" \
  -DVEXMOOR_WERROR="$WERROR" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 300 "$@"
