#!/usr/bin/env bash
# Builds the Agent and the Switcher (only those programs and what they link), installs them where
# the clients look (scripts/install-agent.sh) and starts the Agent through the installed Switcher,
# as a client would, then stays in the foreground until the Agent ends (Ctrl-C stops it).
#
# Usage: scripts/run-agent.sh [--build-dir=DIR] [--patch-key=FILE] [AGENT ARGUMENTS...]
#   --build-dir=DIR   the CMake build folder to build in (or to reuse when configured already);
#                     also $VEXMOOR_BUILD_DIR; default build/
#   --patch-key=FILE  the publisher's public key that patch archives are checked against, written
#                     into the Agent's own settings file (see README.md, "Patch key")
# Every other argument goes to the Agent (for example --port=1119 or --autoclosedelay=600).
set -euo pipefail
[[ ${1:-} == --help ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
cd "$(dirname "$0")/.."

say() { echo "run-agent: $*" >&2; }

build_dir=${VEXMOOR_BUILD_DIR:-build}
patch_key=
agent_arguments=()
for argument in "$@"; do
  case $argument in
    --build-dir=*) build_dir=${argument#--build-dir=} ;;
    --patch-key=*) patch_key=${argument#--patch-key=} ;;
    *) agent_arguments+=("$argument") ;;
  esac
done
if [[ -z $build_dir ]]; then
  say "--build-dir= names no folder"
  exit 2
fi
if [[ -n $patch_key && ! -r $patch_key ]]; then
  say "cannot read the patch key file $patch_key"
  exit 2
fi

bash scripts/install-deps.sh
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# A folder configured already keeps its own options (a debug or sanitizer build stays one).
if [[ ! -f $build_dir/CMakeCache.txt ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build_dir" -j"$(nproc)" --target Agent Switcher

folder=$(bash scripts/install-agent.sh "$build_dir" | tail -n 1)
switcher=$folder/Agent.app/Contents/MacOS/Agent

if [[ -n $patch_key ]]; then
  key=$(tr -d ' \t\r\n' <"$patch_key")
  settings=$folder/Agent.settings
  (umask 077 && printf 'archive_signature_key=%s\n' "$key" >"$settings.new")
  mv "$settings.new" "$settings"
  say "patch archives are checked with the key of $patch_key ($settings)"
fi

# An Agent of this folder that runs already would hold the port and the products.
running=$(find /proc -mindepth 2 -maxdepth 2 -name exe \
  -lname "$folder/Agent.*/Agent.app/Contents/MacOS/Agent" -printf '%h ' 2>/dev/null || true)
if [[ -n $running ]]; then
  say "an Agent already runs from $folder (${running//\/proc\//process }); stop it first"
  exit 1
fi

say "logs go to $folder/Agent.<build>/Logs/ (and this terminal); Ctrl-C stops the Agent"
# The Agent the Switcher starts inherits this output: the pipe stays open while it runs, so the
# script stays in the foreground until the Agent has ended. Ctrl-C reaches the Agent (the same
# process group); the reader ignores it, so that the Agent's last lines still show.
trap ':' INT
set +e
"$switcher" "${agent_arguments[@]}" 2>&1 | (trap '' INT && exec cat)
statuses=("${PIPESTATUS[@]}")
set -e
if [[ ${statuses[0]} -ne 0 ]]; then
  say "the Switcher could not start the Agent (status ${statuses[0]})"
  exit "${statuses[0]}"
fi
say "the Agent has ended"
