#!/usr/bin/env bash
# Builds every fuzz target with clang, libFuzzer and instrumented rooms in
# build-fuzz/, then runs each for a while on its corpus folder
# build-fuzz/corpus/<target> (kept between runs, so that each run starts
# where the last one stopped), seeded from fuzz/corpus/<target>. Not run by CI,
# which replays the seeds only (ctest -L fuzz).
#   scripts/fuzz.sh [seconds per target (default 30)] [target ...]
# Crashing inputs land in build-fuzz/artifacts/<target>/; replay one with
#   build-fuzz/fuzz/<target> build-fuzz/artifacts/<target>/crash-...
# The exit status is 1 when any target found a fault.
set -euo pipefail
[[ ${1:-} == --help ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${1:-30}
if [[ ! $SECONDS_PER_TARGET =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh [seconds per target] [target ...]" >&2
  exit 2
fi
shift || true
BUILD_DIR=build-fuzz

bash scripts/install-deps.sh

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXMOOR_FUZZ=ON \
  -DVEXMOOR_FUZZ_INSTRUMENT=ON \
  -DVEXMOOR_BENCH=OFF >/dev/null

TARGETS=("$@")
if ((${#TARGETS[@]} == 0)); then
  for source in fuzz/*_fuzz.cpp; do
    TARGETS+=("$(basename "$source" .cpp)")
  done
fi
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${TARGETS[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in "${TARGETS[@]}"; do
  corpus="$BUILD_DIR/corpus/$target"
  artifacts="$BUILD_DIR/artifacts/$target"
  log="$BUILD_DIR/logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  echo "fuzz: $target for ${SECONDS_PER_TARGET}s (corpus $corpus, log $log)"
  seeds=()
  if [[ -d fuzz/corpus/$target ]]; then seeds=("fuzz/corpus/$target"); fi
  if "$BUILD_DIR/fuzz/$target" -max_total_time="$SECONDS_PER_TARGET" -timeout=25 -rss_limit_mb=2048 \
    -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}" \
    >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$log" | sed "s/^/fuzz: $target /" || true
  else
    echo "fuzz: $target FAILED; see $log and $artifacts/" >&2
    failed+=("$target")
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzz: faults found by ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no faults in ${#TARGETS[@]} targets"
