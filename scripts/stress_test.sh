#!/usr/bin/env bash
# The stress script, run as typed over a checkout of its own whose build folder holds a few
# hand-written tests: a filter that matches no test is an error, not a clean run; passing and
# failing tests are told apart and the failed ones listed; its busy loops end with it, whether it
# ends by itself, by SIGTERM or by SIGKILL (which no trap sees).
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
started=()
cleanup() {
  # Only processes this test started (the script and the loops it left), by their ids.
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf -- "$root"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

checkout=$root/checkout
mkdir -p "$checkout/scripts" "$checkout/build"
cp "$here/stress.sh" "$here/test-env.sh" "$checkout/scripts/"
# ctest reads the build folder's test file; these tests need no build.
cat >"$checkout/build/CTestTestfile.cmake" <<EOF
add_test(Passes "/bin/true")
add_test(Fails "/bin/false")
add_test(Waits "/bin/sh" "-c" "touch '$root/waiting'; while [ ! -e '$root/go' ]; do sleep 0.1; done")
EOF
stress=$checkout/scripts/stress.sh

out=$("$stress" --no-build --rounds=1 -R NoSuchTest 2>&1)
status=$?
[[ $status -eq 2 ]] || fail "a filter that matches no test ended with $status: $out"
[[ $out == *"no test in build matches"* ]] || fail "a filter that matches no test was not told: $out"
[[ ! -e $checkout/build/test-artifacts ]] || fail "a run that chose no test started a round"

out=$("$stress" --no-build --rounds=2 -R Passes 2>&1)
status=$?
[[ $status -eq 0 && $out == *"no test failed in 2 rounds"* ]] || fail "a passing test: status $status: $out"

out=$("$stress" --no-build --rounds=2 -R 'Passes|Fails' 2>&1)
status=$?
[[ $status -eq 1 ]] || fail "a failing test ended with $status: $out"
[[ $out == *"Fails: 1 2"* && $out != *"Passes:"* ]] || fail "the failed test is not listed alone: $out"

# The children of a running script whose name is $2 (the loops are its own bash subshells).
children_of() {
  local stat pid rest comm state ppid
  for stat in /proc/[0-9]*/stat; do
    read -r pid comm state ppid rest 2>/dev/null <"$stat" || continue
    [[ $ppid == "$1" && $comm == "($2)" ]] && echo "$pid"
  done
}
# True once none of the pids runs (an ended one waiting to be reaped is gone), within a bound
# that only a loop that never ends exceeds.
all_gone() {
  local pid alive stat end=$((SECONDS + 60))
  while ((SECONDS < end)); do
    alive=
    for pid in "$@"; do
      stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
      read -r _ _ stat _ <<<"$stat"
      [[ $stat == Z ]] || alive=1
    done
    [[ -z $alive ]] && return 0
    sleep 0.1
  done
  return 1
}

for signal in TERM KILL; do
  rm -f "$root/waiting" "$root/go"
  "$stress" --no-build --rounds=1 -R Waits >"$root/out-$signal" 2>&1 &
  script=$!
  started+=("$script")
  # The loops start before the first round, and the round is under way once its test waits.
  end=$((SECONDS + 120))
  until [[ -e $root/waiting ]] || ((SECONDS > end)); do sleep 0.1; done
  [[ -e $root/waiting ]] || fail "the round never started: $(cat "$root/out-$signal")"
  mapfile -t loops < <(children_of "$script" bash)
  mapfile -t runner < <(children_of "$script" ctest)
  started+=("${loops[@]}" "${runner[@]}")
  [[ ${#loops[@]} -eq $(nproc) ]] || fail "$(nproc) busy loops expected, found ${#loops[@]}"
  kill -s "$signal" "$script"
  # A trapped signal waits for the round's ctest to return; SIGKILL leaves it running.
  [[ $signal == KILL ]] || touch "$root/go"
  wait "$script" 2>/dev/null
  all_gone "${loops[@]}" || fail "busy loops still run after SIG$signal of the script"
  touch "$root/go"
  all_gone "${runner[@]}" || fail "the round's ctest did not end once its test had"
done

echo "PASS"
