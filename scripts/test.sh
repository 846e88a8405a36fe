#!/usr/bin/env bash
# Builds the project and runs its tests.
#   scripts/test.sh               normal build in build/
#   scripts/test.sh --sanitize    AddressSanitizer + UBSan build in build-sanitize/
#   scripts/test.sh --build-only  everything up to the tests, which are left to the caller
# Extra arguments after the options go to ctest (for example -R Pakvane).
set -euo pipefail
[[ ${1:-} == --help ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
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
# The sanitizer pass builds what its tests run, not the benchmarks and unreplayed fuzz programs
# (the plain pass builds those, so they still compile).
BUILD_ALL=ON
if [[ $SANITIZE == ON ]]; then BUILD_ALL=OFF; fi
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

if [[ -n $BUILD_ONLY ]]; then exit 0; fi

source scripts/test-env.sh
# The suite's temporary folder: each test gets a folder of its own inside it (scripts/test-launcher.sh)
# that goes when the test ends, so after the run the folder must be as it was, empty. Whatever is
# left there is named and fails the run.
suite_tmp=$(mktemp -d "${TMPDIR:-/tmp}/vms.XXXXXX")
chmod 1777 "$suite_tmp"  # as the system's temporary folder is: tests run parts of themselves as other users
status=0
TMPDIR=$suite_tmp ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 300 "$@" || status=$?
left=$(find "$suite_tmp" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)
if [[ -n $left ]]; then
  echo "test.sh: the tests left $(wc -l <<<"$left") entries in their temporary folder $suite_tmp:"
  head -n 50 <<<"$left"
  status=1
fi
rm -rf -- "$suite_tmp"
stage_done "tests"
exit $status
