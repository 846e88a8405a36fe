#!/usr/bin/env bash
# Runs the tests several rounds on a machine kept busy, to find the tests that fail only under load
# before CI does.
#   scripts/stress.sh [--sanitize] [--rounds=N] [--no-build] [ctest arguments]
# Builds as scripts/test.sh does (in build/, or build-sanitize/ with --sanitize; --no-build runs
# what the build folder holds), then runs the chosen tests (all by default; for example
# -R Pakvane) N times (3 by default) with ctest -j$(nproc) while as many busy loops of its own
# keep every core loaded. Every test that failed in any round is listed at the end, its output
# saved under <build>/test-artifacts/stress/<time>/round-<n>/. Exits 1 when any test failed.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_OPTIONS=()
BUILD_DIR=build
ROUNDS=3
BUILD=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --sanitize) BUILD_OPTIONS=(--sanitize); BUILD_DIR=build-sanitize ;;
    --rounds=*) ROUNDS=${1#--rounds=} ;;
    --no-build) BUILD= ;;
    *) break ;;
  esac
  shift
done
if ! [[ $ROUNDS =~ ^[1-9][0-9]*$ ]]; then
  echo "stress.sh: --rounds needs a positive whole number, not '$ROUNDS'" >&2
  exit 2
fi

if [[ -n $BUILD ]]; then bash scripts/test.sh "${BUILD_OPTIONS[@]}" --build-only; fi
source scripts/test-env.sh

OUT=$PWD/$BUILD_DIR/test-artifacts/stress/$(date +%Y%m%d-%H%M%S)
mkdir -p "$OUT"

LOADERS=()
stop_load() {
  for pid in "${LOADERS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${LOADERS[@]}"; do wait "$pid" 2>/dev/null || true; done
  LOADERS=()
}
# Background loops ignore the terminal's Ctrl-C: they end with the script, however it ends.
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  LOADERS+=($!)
done

TEMPORARY=$BUILD_DIR/Testing/Temporary
declare -A FAILED_IN=()
for round in $(seq "$ROUNDS"); do
  echo "=== stress round $round of $ROUNDS (load: $(nproc) busy loops)"
  rm -f "$TEMPORARY/LastTestsFailed.log"
  status=0
  ctest --test-dir "$BUILD_DIR" -j"$(nproc)" --timeout 300 "$@" || status=$?
  if [[ ! -s $TEMPORARY/LastTestsFailed.log ]]; then
    [[ $status -eq 0 ]] && continue
    echo "stress.sh: ctest ended with status $status and named no failed test" >&2
    exit "$status"
  fi
  saved=$OUT/round-$round
  mkdir -p "$saved"
  # Lines "<number>:<name>"; each failed test's block of ctest's full log goes to a file of its own.
  cut -d: -f2- "$TEMPORARY/LastTestsFailed.log" >"$saved/failed.txt"
  awk -v folder="$saved" '
    FNR == NR { failed[$0] = 1; next }
    match($0, /^[0-9]+\/[0-9]+ Testing: /) {
      if (file != "") close(file)
      name = substr($0, RLENGTH + 1)
      file = ""
      if (name in failed) { safe = name; gsub(/[^A-Za-z0-9._-]/, "_", safe); file = folder "/" safe ".txt" }
    }
    file != "" { print > file }
  ' "$saved/failed.txt" "$TEMPORARY/LastTest.log"
  while IFS= read -r name; do
    FAILED_IN[$name]="${FAILED_IN[$name]:-}$round "
  done <"$saved/failed.txt"
done

stop_load
if [[ ${#FAILED_IN[@]} -eq 0 ]]; then
  echo "=== stress: no test failed in $ROUNDS rounds"
  exit 0
fi
echo "=== stress: tests that failed (rounds; output under $OUT/round-<n>/)"
while IFS= read -r name; do
  echo "  $name: ${FAILED_IN[$name]% }"
done < <(printf '%s\n' "${!FAILED_IN[@]}" | sort)
exit 1
