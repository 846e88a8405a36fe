#!/usr/bin/env bash
# Runs a command on a virtual X server of its own:
#   xvfb-run.sh [-a] [-s 'server arguments'] [--keep] [--] command [argument ...]
# The display number is claimed for the machine (a lock no other run can hold meanwhile, in any
# network namespace), and the server reports it once it accepts connections (-displayfd), so two
# runs started at the same moment never share a display, and nothing waits for a guessed time. The
# server does not reset when its last client leaves. The command sees DISPLAY and a private
# XAUTHORITY (a cookie of its own, in a folder below TMPDIR); other users' clients and other runs'
# clients are refused.
# Ends with the command's status (128+N when signal N ended it). The server is ended, and the
# folder removed, when the command ends; when this script is signalled (TERM, INT, HUP) the signal
# goes on to the command first, and the script ends by it too. Were the script killed outright,
# the server still ends: it is told to on its parent's death.
# With --keep the server stays once the command has ended, for the programs the command started
# that outlive it (the game a launcher's Play starts, after which the launcher closes), until this
# script is signalled (Ctrl-C); it then ends by that signal.
# Statuses of its own, as the usual X run helper's: 1 the server did not start, 2 usage, 3 no xauth.
set -u
[[ ${1:-} == --help ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }

name=xvfb-run.sh
say() { echo "$name: $*" >&2; }
usage() {
  say "usage: $name [-a] [-s 'server arguments'] [--keep] [--] command [argument ...]"
  exit 2
}

server_args="-screen 0 1280x1024x24"
keep=
while (($# > 0)); do
  case $1 in
    --keep)
      keep=1
      shift
      ;;
    # The server always chooses a free display; kept so callers of the usual helper need no change.
    -a | --auto-servernum) shift ;;
    -s | --server-args)
      (($# >= 2)) || usage
      server_args=$2
      shift 2
      ;;
    --server-args=*)
      server_args=${1#--server-args=}
      shift
      ;;
    --)
      shift
      break
      ;;
    -*) usage ;;
    *) break ;;
  esac
done
(($# > 0)) || usage
command -v xauth >/dev/null || {
  say "xauth is not installed"
  exit 3
}
command -v Xvfb >/dev/null || {
  say "Xvfb is not installed"
  exit 1
}

# The arguments are words, as the usual helper splits them (read makes no file pattern of a word).
read -r -a server_words <<<"$server_args"

dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-run.XXXXXX") || exit 1
auth=$dir/Xauthority
log=$dir/server.log
server=
command_pid=

stop_server() {
  if [[ -n $server ]]; then
    kill -TERM "$server" 2>/dev/null
    # Until it has gone, so that its display (its socket) is free when this script ends.
    wait "$server" 2>/dev/null
    server=
  fi
  # The number is free again once the server has gone.
  if [[ -n $claim ]]; then
    exec {claim}>&-
    claim=
  fi
  rm -rf -- "$dir"
}

# A signal for this script: the command gets it too, then the server ends and so does the script,
# by the same signal (so a caller sees how it ended).
on_signal() {
  local signal=$1
  trap '' TERM INT HUP
  if [[ -n $command_pid ]]; then
    kill -s "$signal" "$command_pid" 2>/dev/null
    wait "$command_pid" 2>/dev/null
  fi
  stop_server
  trap - "$signal"
  kill -s "$signal" $$
  exit $((128 + $(kill -l "$signal")))
}
trap 'on_signal TERM' TERM
trap 'on_signal INT' INT
trap 'on_signal HUP' HUP

# The server reads its cookies at start, whatever display each names; the client looks one up by
# its display, which is known only once the server has bound it, so that entry comes later. The
# cookie goes to xauth on its input, never in an argument that every user's process list shows.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
add_cookie() { xauth -q -f "$auth" source - <<<"add :$1 . $cookie" >>"$log" 2>&1; }
touch "$auth"
if ! add_cookie 0; then
  say "xauth could not write a cookie"
  cat "$log" >&2
  stop_server
  exit 1
fi

# The server's death signal: it ends with this script, even one killed by SIGKILL.
orphan_guard=()
if command -v setpriv >/dev/null; then orphan_guard=(setpriv --pdeathsig TERM --); fi

# A display number of the server's own on the whole machine, not only in its network: the keyboard
# map a server compiles as it starts, and again at each reset (when its last client leaves), is
# written to a file named after the display (/var/lib/xkb/server-<number>.xkm) that every network
# namespace shares; servers of different networks, each with a display :0 of its own, overwrote
# and removed each other's map and ended ("Failed to activate virtual core keyboard"). A number is
# claimed by a lock on a file of its own in a folder every user shares; the server inherits the
# lock, so the number stays taken until the server has ended, even when this script is killed.
# Numbers bound in this network, and those of servers with a lock file of their own (any network),
# are passed over.
claims=/tmp/.vexmoor-x-displays
claim=
number=
# Claims the first free number from $1 on into `number` (and its lock into `claim`).
claim_number() {
  local bound candidate
  number=
  [[ ! -L $claims ]] && { [[ -d $claims ]] || mkdir -m 1777 "$claims" 2>/dev/null || [[ -d $claims ]]; } || return 1
  bound=$(grep -o '@/tmp/.X11-unix/X[0-9]*$' /proc/net/unix 2>/dev/null)
  for ((candidate = $1; candidate < 1000; candidate++)); do
    [[ $'\n'$bound$'\n' == *$'\n'@/tmp/.X11-unix/X$candidate$'\n'* || -e /tmp/.X$candidate-lock ]] && continue
    { exec {claim}>>"$claims/$candidate"; } 2>/dev/null || continue
    if flock -n "$claim"; then
      number=$candidate
      return 0
    fi
    exec {claim}>&-
    claim=
  done
  return 1
}

mkfifo "$dir/display" || {
  stop_server
  exit 1
}
# The pipe's writing end is opened in the server's process, so the read below ends with the number
# once the server writes it, or with nothing once the server has ended without binding the display.
# Only the abstract socket, which is the network namespace's own: a server's socket file in
# /tmp/.X11-unix is shared by every namespace, and servers of different namespaces removed each
# other's files.
# No reset when the last client leaves: a server resetting turns away whoever connects meanwhile,
# and a test's programs come and go one after another (a game that ends as the issue reporter it
# started connects, a check with xdotool that leaves): turned away, a program ran without a display.
# A desktop's server keeps its session's clients and does not reset between programs either.
ready=
next=0
while claim_number "$next"; do
  : >"$log"
  (exec "${orphan_guard[@]}" Xvfb ":$number" -displayfd 3 "${server_words[@]}" -noreset -nolisten tcp \
    -nolisten unix -auth "$auth" 3>"$dir/display" >>"$log" 2>&1) &
  server=$!
  read -r ready <"$dir/display"
  [[ $ready == "$number" ]] && break
  wait "$server" 2>/dev/null
  server=
  exec {claim}>&-
  claim=
  # A server that takes no lock of ours bound the number in this network after the look above
  # (one started by another program, or by an older copy of this script): the next number. Any
  # other failure is the server's own.
  grep -q "Cannot establish any listening sockets" "$log" || break
  next=$((number + 1))
  number=
done
if [[ -z $number ]]; then
  say "no display number could be claimed in $claims"
  stop_server
  exit 1
fi
if [[ $ready != "$number" ]]; then
  say "the X server did not start"
  cat "$log" >&2
  stop_server
  exit 1
fi
add_cookie "$number" || {
  say "xauth could not write the cookie of display :$number"
  cat "$log" >&2
  stop_server
  exit 1
}

# In the background so that a signal for this script is handled at once, not after the command;
# with the interrupt and quit signals and standard input the command would have in the foreground.
(
  trap - INT QUIT
  # The claim is the server's to hold, not the command's programs'.
  exec {claim}>&-
  DISPLAY=:$number XAUTHORITY=$auth exec "$@"
) <&0 &
command_pid=$!
# (Its end is the caller's to report: no notice of a job killed goes to standard error.)
wait "$command_pid" 2>/dev/null
status=$?
command_pid=
if [[ -n $keep ]]; then
  say "the command ended (status $status); display :$number stays for what it started until Ctrl-C"
  # A wait in the background, so that the signal is handled at once.
  while :; do
    sleep 3600 &
    command_pid=$!
    wait "$command_pid" 2>/dev/null
  done
fi
stop_server
exit "$status"
