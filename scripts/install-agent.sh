#!/usr/bin/env bash
# Installs a built Agent and Switcher where the clients look for them:
#
#   <data>/Orvalis/Agent/Agent.app                  the Switcher, which starts the newest build
#   <data>/Orvalis/Agent/Agent.<build>/Agent.app    the Agent of this build
#   <data>/Orvalis/Agent/agent.db, Agent.dat        the Agent's products and the port it took
#   <data>/Orvalis/Agent/Agent.<build>/Logs/        its logs
#
# <data> is the user's own data folder ("$XDG_DATA_HOME", else "~/.local/share"), below
# $VEXMOOR_FOLDER_ROOT when that is set, exactly as the programs compute it. An Agent folder of an
# earlier layout ("<data>/Vexmoor/Agent") moves here once, with its agent.db and Agent.dat.
#
# Usage: scripts/install-agent.sh BUILD_FOLDER
# BUILD_FOLDER is a CMake build folder holding Agent/Agent.app and Switcher/Agent.app.
# Prints the installed Agent's folder as its last line.
set -euo pipefail
[[ ${1:-} == --help ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }

say() { echo "install-agent: $*" >&2; }

if [[ $# -ne 1 || -z $1 ]]; then
  echo "usage: $0 BUILD_FOLDER" >&2
  exit 2
fi
build=${1%/}
agent_bundle=$build/Agent/Agent.app
switcher_bundle=$build/Switcher/Agent.app
for program in "$agent_bundle/Contents/MacOS/Agent" "$switcher_bundle/Contents/MacOS/Agent"; do
  if [[ ! -x $program ]]; then
    say "not built: $program is missing (build the Agent and Switcher targets first)"
    exit 2
  fi
done

version=$(sed -n '/<key>VexmoorFileVersion<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p}' \
  "$agent_bundle/Contents/Info.plist")
build_number=${version##*.}
if [[ ! $build_number =~ ^[0-9]+$ ]]; then
  say "no build number in $agent_bundle/Contents/Info.plist (version '$version')"
  exit 2
fi

# The same folder as the programs' shared data folder: an absolute $XDG_DATA_HOME, else the home
# folder's .local/share, each less its trailing separators, below the folder root.
trimmed() {
  local path=$1
  while [[ ${#path} -gt 1 && $path == */ ]]; do path=${path%/}; done
  printf '%s' "$path"
}
if [[ ${XDG_DATA_HOME:-} == /* ]]; then
  data=$(trimmed "$XDG_DATA_HOME")
else
  home=${HOME:-}
  [[ $home == /* ]] || home=$(getent passwd "$(id -u)" | cut -d: -f6)
  if [[ $home != /* ]]; then
    say "no home folder: set HOME or XDG_DATA_HOME"
    exit 2
  fi
  data=$(trimmed "$home")/.local/share
fi
root=$(trimmed "${VEXMOOR_FOLDER_ROOT:-}")
[[ $root == / ]] && root=
# A data folder inside the root already is where it is meant to be (the programs do the same).
inside_root() {
  local path=$1 base=$2
  while [[ $path == *//* ]]; do path=${path//\/\//\/}; done
  while [[ $base == *//* ]]; do base=${base//\/\//\/}; done
  [[ $path == "$base" || $path == "$base"/* ]]
}
if [[ -n $root ]] && ! inside_root "$data" "$root"; then
  data=$root$data
fi

# Nothing another user can write may lie on the way to what the clients start.
umask 022
target=$data/Orvalis/Agent
earlier=$data/Vexmoor/Agent

# A process running from a folder holds files there open; moving them under it loses its writes.
runs_from() {
  local folder
  folder=$(realpath -e "$1")
  [[ -n $(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$folder/*" -print -quit 2>/dev/null) ]]
}

if [[ -d $earlier && ! -L $earlier ]]; then
  if [[ -e $target/agent.db || -e $target/Agent.dat ]]; then
    say "left $earlier as it is: $target holds an Agent's data already"
  elif runs_from "$earlier"; then
    say "an Agent still runs from $earlier: stop it, then install again"
    exit 3
  else
    mkdir -p "$target"
    moved=0
    shopt -s dotglob nullglob
    for entry in "$earlier"/*; do
      name=${entry##*/}
      # The earlier Switcher is a copy of a built program that this install replaces.
      [[ $name == Agent.app ]] && continue
      if [[ -e $target/$name ]]; then
        say "kept $entry: $target/$name exists"
        continue
      fi
      mv -- "$entry" "$target/$name"
      moved=$((moved + 1))
    done
    shopt -u dotglob nullglob
    rm -rf -- "$earlier/Agent.app"
    rmdir -- "$earlier" 2>/dev/null || true
    rmdir -- "${earlier%/Agent}" 2>/dev/null || true
    say "moved $moved entries of $earlier to $target"
  fi
fi

mkdir -p "$target/Agent.$build_number"
chmod go-w "$data/Orvalis" "$target" "$target/Agent.$build_number"

# Each bundle goes in by a rename, so that nothing ever starts a half-copied one.
place() {
  local source=$1 destination=$2
  rm -rf "$destination.new"
  cp -R "$source" "$destination.new"
  chmod -R go-w "$destination.new"
  rm -rf "$destination"
  mv "$destination.new" "$destination"
}
place "$agent_bundle" "$target/Agent.$build_number/Agent.app"
place "$switcher_bundle" "$target/Agent.app"

say "Agent $version in $target/Agent.$build_number, the Switcher at $target/Agent.app"
echo "$target"
