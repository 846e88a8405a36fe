#!/usr/bin/env bash
# Builds the LED plug-in's and the GL worker's tests with ThreadSanitizer in build-tsan/ and runs
# them: the plug-in's exports are called from any of the game's threads while its own threads run,
# and its stress test (posts from four threads over a thousand starts and stops) must come out
# clean; the GL worker's thread runs what the game's thread queues and waits for.
# Extra arguments go to both test programs (for example --gtest_repeat=3).
set -euo pipefail
[[ ${1:-} == --help ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

BUILD_DIR=build-tsan
cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXMOOR_TSAN=ON -DVEXMOOR_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target LedPlugin_tests TvAPMClient LedGameWithoutStop \
  GameStubGLWorker_tests

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
"$BUILD_DIR/LedPlugin/LedPlugin_tests" "$@"
"$BUILD_DIR/GameStub/GLWorker/GameStubGLWorker_tests" "$@"
