#!/usr/bin/env bash
# Runs the tests several rounds on a machine kept busy, to find the tests that fail only under load
# before CI does.
#   scripts/stress.sh [--sanitize] [--rounds=N] [--no-build] [ctest arguments]
# Builds as scripts/test.sh does (in build/, or build-sanitize/ with --sanitize; --no-build runs
# what the build folder holds), then runs the chosen tests (all by default; for example
# -R Pakvane) N times (3 by default) with ctest -j$(nproc) while as many busy loops of its own
# keep every core loaded. Every test that failed in any round is listed at the end, its output
# saved under <build>/test-artifacts/stress/<time>/round-<n>/. Exits 1 when any test failed, 2 when
# the arguments choose no test at all (a mistyped -R is no clean run).
set -euo pipefail
[[ ${1:-} == --help ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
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

chosen=$(ctest --test-dir "$BUILD_DIR" -N "$@" | sed -n 's/^Total Tests: *\([0-9]*\)$/\1/p')
if [[ ${chosen:-0} -eq 0 ]]; then
  echo "stress.sh: no test in $BUILD_DIR matches the arguments: ${*:-(none)}" >&2
  exit 2
fi

OUT=$PWD/$BUILD_DIR/test-artifacts/stress/$(date +%Y%m%d-%H%M%S)
mkdir -p "$OUT"

LOADERS=()
stop_load() {
  for pid in "${LOADERS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${LOADERS[@]}"; do wait "$pid" 2>/dev/null || true; done
  LOADERS=()
}
# Background loops ignore the terminal's Ctrl-C: they end with the script, however it ends. A
# trap cannot run when the script is killed outright (SIGKILL, a CI job at its limit), so each
# loop also looks up its parent every few thousand turns and ends once that is no longer the
# script: the kernel hands orphans to another process the moment their parent is gone.
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
busy_loop() {
  local script=$1 stat i
  while :; do
    for ((i = 0; i < 20000; i++)); do :; done
    read -r stat </proc/$BASHPID/stat || exit 0
    # "pid (name) state ppid ...": the name is bash's own, without blanks.
    read -r _ _ _ stat _ <<<"$stat"
    [[ $stat == "$script" ]] || exit 0
  done
}
for _ in $(seq "$(nproc)"); do
  busy_loop $$ &
  LOADERS+=($!)
done

declare -A FAILED_IN=()
for round in $(seq "$ROUNDS"); do
  echo "=== stress round $round of $ROUNDS (load: $(nproc) busy loops)"
  saved=$OUT/round-$round
  mkdir -p "$saved"
  # The round's own log, not the build's LastTest*.log, which any other ctest in this build folder
  # starts afresh: its summary names the failed tests, and each one's output follows its result.
  status=0
  ctest --test-dir "$BUILD_DIR" -j"$(nproc)" --timeout 300 --output-on-failure --no-tests=error \
    --output-log "$saved/ctest.log" "$@" >/dev/null || status=$?
  sed -n '/^The following tests FAILED:/,/^[^[:space:]]/s/^[[:space:]]*[0-9]* - \(.*\) ([^()]*)$/\1/p' \
    "$saved/ctest.log" >"$saved/failed.txt"
  if [[ ! -s $saved/failed.txt ]]; then
    [[ $status -eq 0 ]] && { rm -rf "$saved"; echo "round $round: every test passed"; continue; }
    echo "stress.sh: ctest ended with status $status and named no failed test (see $saved/ctest.log)" >&2
    exit "$status"
  fi
  echo "round $round: $(wc -l <"$saved/failed.txt") failed"
  awk -v folder="$saved" '
    FNR == NR { failed[$0] = 1; next }
    match($0, /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /) {
      if (file != "") close(file)
      file = ""
      rest = substr($0, RLENGTH + 1)
      for (name in failed)
        if (index(rest, name " ") == 1) { safe = name; gsub(/[^A-Za-z0-9._-]/, "_", safe); file = folder "/" safe ".txt" }
    }
    /^ +Start +[0-9]+: / { if (file != "") close(file); file = "" }
    file != "" { print > file }
  ' "$saved/failed.txt" "$saved/ctest.log"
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
