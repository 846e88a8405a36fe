#!/usr/bin/env bash
# Builds the project and runs its tests.
#   scripts/test.sh               normal build in build/
#   scripts/test.sh --sanitize    AddressSanitizer + UBSan build in build-sanitize/
#   scripts/test.sh --build-only  everything up to the tests, which are left to the caller
# Extra arguments after the options go to ctest (for example -R Pakvane).
set -euo pipefail
cd "$(dirname "$0")/.."

SANITIZE=OFF
BUILD_DIR=build
BUILD_ONLY=
while [[ $# -gt 0 ]]; do
  case $1 in
    --sanitize) SANITIZE=ON; BUILD_DIR=build-sanitize ;;
    --build-only) BUILD_ONLY=1 ;;
    *) break ;;
  esac
  shift
done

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

if [[ -n $BUILD_ONLY ]]; then exit 0; fi

source scripts/test-env.sh
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 300 "$@"
