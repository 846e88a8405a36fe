#!/usr/bin/env bash
# Runs one test program (or one test listing) with a temporary folder of its own: TMPDIR is a
# fresh folder below the suite's TMPDIR, removed with all it holds once the program has ended, so
# that nothing a test leaves in its temporary folder outlives it or meets another test's files.
# CMake puts it in front of every test command (the programs' CROSSCOMPILING_EMULATOR).
# Ends as the program ended (with its status, or by the signal that ended it); 125 when no folder
# could be made.
root=${TMPDIR:-/tmp}
dir=$(mktemp -d "${root%/}/t.XXXXXX") || exit 125
# As the system's temporary folder is: the tests run parts of themselves as other users.
chmod 1777 "$dir"
# In the foreground, so the program keeps the signal dispositions and input a test expects.
TMPDIR=$dir "$@"
status=$?
# A test may leave folders it made unwritable; they go all the same.
chmod -R u+rwX -- "$dir" 2>/dev/null
rm -rf -- "$dir"
if ((status > 128 && status < 160)); then
  # Ended by a signal: end by it too, so the runner reports the crash as a crash.
  signal=$((status - 128))
  trap - "$signal" 2>/dev/null
  kill -s "$signal" $$ 2>/dev/null
fi
exit "$status"
