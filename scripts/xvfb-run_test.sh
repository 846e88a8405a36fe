#!/usr/bin/env bash
# The virtual X server wrapper: runs started at the same moment each get a display of their own on
# which their command runs, with the server arguments given, also in networks of their own; clients
# one after another are all let in (no reset); the command's status is the
# wrapper's; the server ends with the command (with --keep only once the wrapper is interrupted),
# with a signalled wrapper and with a killed one; a
# server that cannot start is an error, not a run; nothing is left below TMPDIR.
set -u
wrapper=$(cd "$(dirname "$0")" && pwd)/xvfb-run.sh
root=$(mktemp -d)
export TMPDIR=$root/tmp
mkdir "$TMPDIR"
work=$root/work
mkdir "$work"
fail() {
  echo "FAIL: $*"
  exit 1
}
cleanup() {
  # Only processes this test started, by their ids.
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf -- "$root"
}
started=()
trap cleanup EXIT
left() { [[ -z $(ls -A "$TMPDIR") ]] || fail "$1 left $(ls -A "$TMPDIR") in TMPDIR"; }
# The pid of the X server a wrapper started: its child named Xvfb (the server, which binds its
# display by a socket, keeps no lock file to read it from).
server_of='server_of() {
  local stat pid comm state ppid rest
  for stat in /proc/[0-9]*/stat; do
    { read -r pid comm state ppid rest <"$stat"; } 2>/dev/null || continue
    [[ $comm == "(Xvfb)" && $ppid == "$1" ]] && echo "$pid"
  done
}'
eval "$server_of"
# Waits (with a generous bound) until a process that is no child of ours has gone.
gone() {
  local pid=$1 i
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  for ((i = 0; i < 1200; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  return 1
}

# What each run's command does: records its display and server, checks that the server is the one
# the arguments describe and that it refuses a client without this run's cookie, ends with a status.
probe=$server_of'
  set -u
  out=$1 status=$2
  echo "$DISPLAY" >"$out.display"
  server_of $PPID >"$out.server"
  xdpyinfo | grep -o "dimensions: *[0-9x]*" >"$out.screen" || exit 90
  XAUTHORITY=/dev/null xdpyinfo >/dev/null 2>&1 && exit 91
  case $XAUTHORITY in "$TMPDIR"/*) ;; *) exit 92 ;; esac
  exit "$status"'

# 16 runs released at one moment: each waits for its byte of the gate, all written at once.
runs=16
mkfifo "$work/gate"
exec 9<>"$work/gate"
pids=()
for ((i = 0; i < runs; i++)); do
  (
    read -r -n 1 -u 9
    exec 9<&-
    exec "$wrapper" -a -s "-screen 0 $((640 + i))x480x24" bash -c "$probe" probe "$work/run$i" $((10 + i))
  ) &
  pids+=($!)
done
started+=("${pids[@]}")
printf '%.0sx' $(seq "$runs") >&9
exec 9<&-
for ((i = 0; i < runs; i++)); do
  wait "${pids[i]}"
  status=$?
  [[ $status == $((10 + i)) ]] || fail "run $i ended with $status, its command with $((10 + i))"
  [[ $(<"$work/run$i.screen") =~ \ $((640 + i))x480$ ]] ||
    fail "run $i's server has $(<"$work/run$i.screen"), not the screen of its arguments"
done
displays=$(cat "$work"/run*.display | sort -u | wc -l)
((displays == runs)) || fail "$runs runs at once shared displays: $(cat "$work"/run*.display | sort | tr '\n' ' ')"
for ((i = 0; i < runs; i++)); do
  gone "$(<"$work/run$i.server")" || fail "run $i's server outlived its command"
done
left "runs that ended"

# Runs in networks of their own, as the tests that need fixed ports start them, released at one
# moment: each display number is still the server's own on the machine. A server writes its keyboard
# map to a file named after its display that every network shares, and servers of one number (each
# :0 in its own network) removed each other's map and ended.
if unshare --net true 2>/dev/null; then
  nets=8
  mkfifo "$work/netgate"
  exec 9<>"$work/netgate"
  pids=()
  for ((i = 0; i < nets; i++)); do
    (
      read -r -n 1 -u 9
      exec 9<&-
      exec unshare --net "$wrapper" -a bash -c 'echo "$DISPLAY" >"$1" && xdpyinfo >/dev/null' net "$work/net$i"
    ) &
    pids+=($!)
  done
  started+=("${pids[@]}")
  printf '%.0sx' $(seq "$nets") >&9
  exec 9<&-
  for ((i = 0; i < nets; i++)); do
    wait "${pids[i]}" || fail "run $i in a network of its own ended with $?"
  done
  displays=$(cat "$work"/net? | sort -u | wc -l)
  ((displays == nets)) || fail "runs in networks of their own shared displays: $(cat "$work"/net? | tr '\n' ' ')"
  left "runs in networks of their own"
fi

# Runs beside servers that claim no number (started by other programs, or by an older copy of the
# wrapper), all released at one moment: such a server takes the lowest number free in the network,
# which may be the one a run has just claimed; that run's server then finds it bound and the run
# starts on the next number instead of failing.
foreign=()
mkfifo "$work/mixgate"
exec 9<>"$work/mixgate"
pids=()
mix=8
for ((i = 0; i < mix; i++)); do
  (
    read -r -n 1 -u 9
    exec 9<&-
    exec "$wrapper" -a bash -c 'echo "$DISPLAY" >"$1" && xdpyinfo >/dev/null' mix "$work/mix$i"
  ) &
  pids+=($!)
  (
    read -r -n 1 -u 9
    exec 9<&-
    exec Xvfb -displayfd 1 -nolisten tcp -nolisten unix >/dev/null 2>&1
  ) &
  foreign+=($!)
done
started+=("${pids[@]}" "${foreign[@]}")
printf '%.0sx' $(seq $((2 * mix))) >&9
exec 9<&-
for ((i = 0; i < mix; i++)); do
  wait "${pids[i]}" || fail "run $i beside servers that claim no number ended with $?"
done
for pid in "${foreign[@]}"; do kill "$pid" 2>/dev/null; done
for pid in "${foreign[@]}"; do wait "$pid" 2>/dev/null; done
left "runs beside servers that claim no number"

# Clients that come and go one after another are each let in, and what one left on the screen is
# there for the next: the server does not reset when its last client leaves (a resetting server
# turns away whoever connects meanwhile, and clears the root window's properties).
"$wrapper" bash -c 'xprop -root -f _VEXMOOR_MARK 8s -set _VEXMOOR_MARK left || exit 90
  for ((k = 0; k < 100; k++)); do xdpyinfo >/dev/null 2>&1 || exit 91; done
  xprop -root _VEXMOOR_MARK | grep -q "\"left\"" || exit 92'
status=$?
((status == 0)) || fail "clients one after another: status $status (90 no property set, 91 turned away, 92 lost)"
left "clients one after another"

# The command's input is the wrapper's, and it keeps the signal dispositions a command in the
# foreground has (the interrupt and quit signals are not ignored because it runs in the background).
expected=$(grep ^SigIgn /proc/self/status)
seen=$(echo "a line" | "$wrapper" bash -c 'read -r line; echo "$line"; grep ^SigIgn /proc/$$/status')
[[ $seen == "a line"$'\n'"$expected" ]] || fail "the command saw \"$seen\", not the input and \"$expected\""

# Started in the background as a caller would start it in the foreground: an asynchronous command
# of this script would ignore the interrupt and quit signals, and the wrapper could not take them.
background() {
  (
    trap - INT QUIT
    exec "$wrapper" "$@"
  ) &
  pid=$!
  started+=("$pid")
}
mkfifo "$work/ready"

# A wrapper signalled (TERM, INT, HUP) while its command runs: the command gets the signal, the
# server ends, and the wrapper ends by the same signal. A shell takes no signal that was ignored
# when it started: where this test was started with the interrupt ignored, that case cannot run.
signals="TERM INT HUP"
ignored=$(awk '/^SigIgn:/ { print $2 }' /proc/$$/status)
((0x$ignored & 2)) && signals="TERM HUP"
for signal in $signals; do
  background bash -c 'trap "echo $1 >\"$2.got\"; kill \$!; exit 0" $1
                      echo $PPID >"$2"; sleep 1000 & wait' command "$signal" "$work/ready"
  read -r wrapper_pid <"$work/ready"
  server=$(server_of "$wrapper_pid")
  kill -s "$signal" "$pid"
  wait "$pid"
  status=$?
  [[ $status == $((128 + $(kill -l "$signal"))) ]] || fail "a wrapper given SIG$signal ended with $status"
  [[ $(<"$work/ready.got") == "$signal" ]] || fail "the command did not get SIG$signal"
  gone "$server" || fail "the server outlived a wrapper ended by SIG$signal"
  rm -f "$work/ready.got"
  left "a wrapper ended by SIG$signal"
done

# A command killed outright: its signal is the wrapper's status (128+N) and the server ends.
background bash -c 'echo $$ $PPID >"$1"; exec sleep 1000' command "$work/ready"
read -r command_pid wrapper_pid <"$work/ready"
server=$(server_of "$wrapper_pid")
kill -KILL "$command_pid"
wait "$pid"
status=$?
[[ $status == 137 ]] || fail "a command killed by SIGKILL came back as $status"
gone "$server" || fail "the server outlived its killed command"
left "a killed command"

# The wrapper itself killed outright: its server still ends (told to on its parent's death).
background bash -c 'echo $$ $PPID >"$1"; exec sleep 1000' command "$work/ready"
read -r command_pid wrapper_pid <"$work/ready"
started+=("$command_pid")
server=$(server_of "$wrapper_pid")
kill -KILL "$pid"
wait "$pid" 2>/dev/null
gone "$server" || fail "the server outlived its killed wrapper"
kill -KILL "$command_pid" 2>/dev/null
# What the killed wrapper could not remove.
rm -rf -- "${TMPDIR:?}"/*

# --keep: the display stays once the command has ended, for a client the command started (a game
# after the launcher that started it closed), until the wrapper is signalled; then the server ends.
background --keep bash -c 'echo "$$ $DISPLAY $XAUTHORITY $PPID" >"$1"; exit 3' command "$work/ready"
read -r command_pid display authority wrapper_pid <"$work/ready"
server=$(server_of "$wrapper_pid")
gone "$command_pid" || fail "--keep: the command did not end"
DISPLAY=$display XAUTHORITY=$authority xdpyinfo >/dev/null 2>&1 || fail "--keep: the display went with the command"
# (TERM: the interrupt may be ignored where this test was started, see above.)
kill -s TERM "$pid"
wait "$pid"
status=$?
[[ $status == 143 ]] || fail "--keep: a wrapper ended after its command ended with $status"
gone "$server" || fail "--keep: the server outlived the ended wrapper"
left "--keep"

# Errors: a server that cannot start, and no command, are errors, and no command runs.
while IFS='|' read -r expected arguments what; do
  # shellcheck disable=SC2086 # the table's arguments are words
  output=$("$wrapper" $arguments touch "$work/ran" 2>&1)
  status=$?
  [[ $status == "$expected" ]] || fail "$what: status $status, not $expected ($output)"
  [[ ! -e $work/ran ]] || fail "$what: the command ran"
  [[ -n $output ]] || fail "$what: no message"
  left "$what"
done <<'EOF'
1|-s -screen|a server given arguments it refuses
2|-x|an option the wrapper does not know
EOF
"$wrapper" -a >/dev/null 2>&1
[[ $? == 2 ]] || fail "a wrapper without a command did not end with 2"

echo "PASS"
