#!/usr/bin/env bash
# Builds the publisher stand-in (only its program, what it links, and the game stub, test game and
# issue reporter its installer data carries) and starts it in the foreground: nginx serving a
# generated product's installer data, its torrent and configuration documents, the patch services
# (the launcher's and the installed game's), the tracker (Debian's opentracker where it is
# installed, else one of its own) and an aria2c seeder, the driver rules and
# link pages, and the error and issue receivers, each on a port of 127.0.0.1 (the issue receiver on
# the issue service's own 3724 when it is free). It prints the arguments to give scripts/run-launcher.sh and scripts/run-agent.sh,
# writes the throwaway patch key into the data folder and names it in the user's Agent settings
# (<data>/Orvalis/Agent/Agent.settings, which the Bootstrapper reads too), makes the Bootstrapper's
# setup archive signed with it there when the Agent, Switcher, RecordingLauncher and
# make-setup-archive are built, and stops everything it started on Ctrl-C.
#
# Usage: scripts/run-publisher.sh [--build-dir=DIR] [--no-build] [--port-base=N] [--product=CODE]
#                                 [--data=DIR] [--next-build | --on-demand]
#   --build-dir=DIR  the CMake build folder to build in (or to reuse when configured already);
#                    also $VEXMOOR_BUILD_DIR; default build/
#   --no-build       builds nothing: the program in DIR is used as it is (it must be built)
#   --port-base=N    the ports from N upward (1024 to 65535), each checked free; default: free
#                    ports the system picks
#   --product=CODE   the product the stand-in publishes: DRV (default), T2, M3 or clnt
#   --data=DIR       where the installer data, the patch key and received reports go; default
#                    DIR/publisher of the build folder. Started again on it, the stand-in takes
#                    the ports it had there (the installed records name them) when they are free
#   --next-build     the patch service names the build after the installer data's, with its patch
#                    (signed with the throwaway key), so the launcher's next start updates the game
#   --on-demand      the game is a streamed ("patch on demand") product: after the installer data
#                    the Agent downloads its streamed archive from a throttled web seed (about
#                    15 s), and the game is playable, Play ready, before that download ends
set -euo pipefail
[[ ${1:-} == --help ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
cd "$(dirname "$0")/.."

say() { echo "run-publisher: $*" >&2; }

build_dir=${VEXMOOR_BUILD_DIR:-build}
build=1
product=DRV
data=
port_base=
next_build=
on_demand=
for argument in "$@"; do
  case $argument in
    --build-dir=*) build_dir=${argument#--build-dir=} ;;
    --no-build) build=0 ;;
    --product=*) product=${argument#--product=} ;;
    --data=*) data=${argument#--data=} ;;
    --port-base=*) port_base=${argument#--port-base=} ;;
    --next-build) next_build=--next-build ;;
    --on-demand) on_demand=--on-demand ;;
    *)
      say "unknown argument '$argument'"
      exit 2
      ;;
  esac
done
if [[ -z $build_dir ]]; then
  say "--build-dir= names no folder"
  exit 2
fi
case $product in
  DRV | T2 | M3 | clnt) ;;
  *)
    say "--product= needs one of DRV, T2, M3 or clnt (not '$product')"
    exit 2
    ;;
esac
if [[ -n $next_build && -n $on_demand ]]; then
  say "--next-build and --on-demand do not go together"
  exit 2
fi
if [[ -n $port_base ]] && ! [[ $port_base =~ ^[1-9][0-9]{3,4}$ && $port_base -ge 1024 && $port_base -le 65535 ]]; then
  say "--port-base= needs a port from 1024 to 65535 (not '$port_base')"
  exit 2
fi
data=${data:-$build_dir/publisher}

if [[ $build -eq 1 ]]; then
  bash scripts/install-deps.sh
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  # A folder configured already keeps its own options (a debug or sanitizer build stays one).
  if [[ ! -f $build_dir/CMakeCache.txt ]]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build_dir" -j"$(nproc)" --target PublisherStandIn
fi
program=$build_dir/tests/fixtures/publisher/PublisherStandIn
if [[ ! -x $program ]]; then
  say "not built: $program is missing (build the PublisherStandIn target first)"
  exit 2
fi

# The program keeps this process: Ctrl-C and a TERM reach it, and it stops every piece it started
# before it ends.
exec "$program" --product="$product" --data="$data" ${port_base:+--port-base="$port_base"} ${next_build} ${on_demand}
