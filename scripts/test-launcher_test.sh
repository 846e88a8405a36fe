#!/usr/bin/env bash
# The test launcher: the program gets a fresh TMPDIR below the caller's, which is gone once the
# program has ended, whatever it left there; the program's status, or the signal that ended it,
# is the launcher's.
set -u
launcher=$(dirname "$0")/test-launcher.sh
root=$(mktemp -d)
fail() {
  echo "FAIL: $*"
  rm -rf -- "$root"
  exit 1
}
left() { [[ -z $(ls -A "$root") ]] || fail "$1 left $(ls -A "$root") in $root"; }

seen=$(TMPDIR=$root bash "$launcher" bash -c \
  'mkdir -p "$TMPDIR/a/b" && touch "$TMPDIR/a/b/f" && chmod 0500 "$TMPDIR/a" && echo "$TMPDIR"')
[[ $seen == "$root"/t.* ]] || fail "the program's TMPDIR \"$seen\" is no folder of its own below $root"
left "a program that filled its folder"

other=$(TMPDIR=$root bash "$launcher" bash -c 'echo "$TMPDIR"')
[[ $other != "$seen" ]] || fail "two runs had the same folder"

TMPDIR=$root bash "$launcher" bash -c 'touch "$TMPDIR/x"; exit 7'
status=$?
[[ $status == 7 ]] || fail "status 7 came back as $status"
left "a program that failed"

(ulimit -c 0; TMPDIR=$root bash "$launcher" bash -c 'touch "$TMPDIR/x"; kill -SEGV $$')
status=$?
[[ $status == 139 ]] || fail "a program ended by SIGSEGV came back as $status"
left "a program that crashed"

rm -rf -- "$root"
echo "PASS"
