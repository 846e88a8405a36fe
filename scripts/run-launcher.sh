#!/usr/bin/env bash
# Builds the launcher, the Agent and the Switcher (only those programs and what they link), installs
# the Agent where the clients look (scripts/install-agent.sh), lays the launcher out as the setup
# program does ("<data>/Orvalis/Client/Vexmoor Launcher.app", registered with the Agent as its
# product "client") and starts it for a game on the user's display. The launcher finds the Agent in
# "<data>/Orvalis/Agent" and starts it through the Switcher itself; the script stays in the
# foreground until the launcher ends.
#
# Usage: scripts/run-launcher.sh [--build-dir=DIR] [--no-build] [--patch-url=URL] [--patch-key=FILE]
#                                [--game=CODE] [LAUNCHER ARGUMENTS...]
#   --build-dir=DIR  the CMake build folder to build in (or to reuse when configured already);
#                    also $VEXMOOR_BUILD_DIR; default build/
#   --no-build       builds nothing: the programs in DIR are used as they are (they must be built)
#   --patch-url=URL  the publisher's patch service the launcher's product record names, which the
#                    Agent asks about the launcher and its games; also $VEXMOOR_PATCH_URL; default
#                    the Agent's own default for the locale enUS, which names no real host
#   --patch-key=FILE the publisher's public key that patch archives are checked against, written
#                    into the Agent's settings as scripts/run-agent.sh --patch-key= does (the
#                    stand-in of scripts/run-publisher.sh prints its throwaway key's file)
#   --version-service=URL, --link-service=URL
#                    the publisher's version service (the driver-information files) and link
#                    service (its web pages), written into the launcher's Info.plist; default the
#                    built-in ones, which name no real host
#   --game=CODE      the game the launcher is for; default DRV
# Every other argument goes to the launcher (for example --tomePath=FILE or --igr=FOLDER).
set -euo pipefail
[[ ${1:-} == --help ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
cd "$(dirname "$0")/.."

say() { echo "run-launcher: $*" >&2; }

build_dir=${VEXMOOR_BUILD_DIR:-build}
patch_url=${VEXMOOR_PATCH_URL:-http://enUS.patch.vexmoor.invalid:1119/patch}
build=1
game=DRV
version_service=
link_service=
patch_key=
launcher_arguments=()
for argument in "$@"; do
  case $argument in
    --build-dir=*) build_dir=${argument#--build-dir=} ;;
    --no-build) build=0 ;;
    --patch-url=*) patch_url=${argument#--patch-url=} ;;
    --patch-key=*) patch_key=${argument#--patch-key=} ;;
    --game=*) game=${argument#--game=} ;;
    --version-service=*) version_service=${argument#--version-service=} ;;
    --link-service=*) link_service=${argument#--link-service=} ;;
    *) launcher_arguments+=("$argument") ;;
  esac
done
if [[ -z $build_dir ]]; then
  say "--build-dir= names no folder"
  exit 2
fi
if [[ ! $game =~ ^[A-Za-z0-9_]+$ ]]; then
  say "--game= needs a product code of letters and digits (not '$game')"
  exit 2
fi
if [[ ! $patch_url =~ ^https?://[^[:space:]\"\\]+$ ]]; then
  say "--patch-url= needs an http or https URL (not '$patch_url')"
  exit 2
fi
for service in "$version_service" "$link_service"; do
  if [[ -n $service && ! $service =~ ^https?://[^[:space:]\"\\\<\>\&]+$ ]]; then
    say "--version-service= and --link-service= need an http or https URL (not '$service')"
    exit 2
  fi
done
if [[ -n $patch_key && ! -r $patch_key ]]; then
  say "cannot read the patch key file $patch_key"
  exit 2
fi
# The launcher is a window: without a display it could only fail later, after the build.
if [[ -z ${DISPLAY:-} ]]; then
  say "no display: set DISPLAY to the X server the launcher's window goes to (or run it under scripts/xvfb-run.sh)"
  exit 2
fi

if [[ $build -eq 1 ]]; then
  bash scripts/install-deps.sh
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  # A folder configured already keeps its own options (a debug or sanitizer build stays one).
  if [[ ! -f $build_dir/CMakeCache.txt ]]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build_dir" -j"$(nproc)" --target Agent Switcher Launcher
fi
built_launcher="$build_dir/Launcher/Main/Vexmoor Launcher.app"
if [[ ! -x $built_launcher/Contents/MacOS/Vexmoor\ Launcher ]]; then
  say "not built: $built_launcher/Contents/MacOS/Vexmoor Launcher is missing (build the Launcher target first)"
  exit 2
fi

folder=$(bash scripts/install-agent.sh "$build_dir" | tail -n 1)
switcher=$folder/Agent.app/Contents/MacOS/Agent
orvalis=${folder%/Agent}
client=$orvalis/Client

if [[ -n $patch_key ]]; then
  key=$(tr -d ' \t\r\n' <"$patch_key")
  settings=$folder/Agent.settings
  (umask 077 && printf 'archive_signature_key=%s\n' "$key" >"$settings.new")
  mv "$settings.new" "$settings"
  say "patch archives are checked with the key of $patch_key ($settings)"
fi

# The launcher where the setup program puts it, with the Agent's marker of its folder: the Agent
# reads the launcher's product record from it when the folder is registered.
umask 022
mkdir -p "$client"
chmod go-w "$client"
rm -rf "$client/Vexmoor Launcher.app.new"
cp -R "$built_launcher" "$client/Vexmoor Launcher.app.new"
# The publisher's services, where the deployment names them: the bundle's Info.plist.
services=
[[ -n $version_service ]] && services+="\t<key>VexmoorVersionService</key>\n\t<string>$version_service</string>\n"
[[ -n $link_service ]] && services+="\t<key>VexmoorLinkService</key>\n\t<string>$link_service</string>\n"
if [[ -n $services ]]; then
  info="$client/Vexmoor Launcher.app.new/Contents/Info.plist"
  awk -v services="$services" '/<\/dict>/ && !done { printf "%s", services; done = 1 } { print }' \
    "$info" >"$info.new"
  mv "$info.new" "$info"
fi
rm -rf "$client/Vexmoor Launcher.app"
mv "$client/Vexmoor Launcher.app.new" "$client/Vexmoor Launcher.app"
printf '{"uid" : "client", "config" : {"product" : "clnt", "update_method" : "simple update", %s, %s}}\n' \
  "\"patch_url\" : \"$patch_url\"" '"binary_launch_path" : "Vexmoor Launcher.app", "locale" : "enUS", "language" : ["enUS"]' \
  >"$client/.agent.db.new"
mv "$client/.agent.db.new" "$client/.agent.db"

agent_pids() {
  find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$folder/Agent.*/Agent.app/Contents/MacOS/Agent" \
    -printf '%h\n' 2>/dev/null | sed 's|/proc/||' || true
}

# Registers the launcher's folder with the Agent on the port, as the setup program does; the
# token is this shell's, valid while it lives.
register() {
  local port=$1 token reply
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /agent HTTP/1.0\r\npid: %s\r\n\r\n' $$ >&3
  token=$(sed -n 's/.*"authorization" : "\(.*\)".*/\1/p' <&3)
  exec 3<&-
  if [[ -z $token ]]; then
    say "the Agent on port $port gave no token"
    return 1
  fi
  curl -sS --max-time 60 -H "Authorization: $token" -d "{\"uid\" : \"client\", \"install_dir\" : \"$client\"}" \
    "http://127.0.0.1:$port/register" >/dev/null
  # The registration runs as a task of the Agent's; the product record stands once it is done.
  for _ in $(seq 600); do
    reply=$(curl -sS --max-time 60 -H "Authorization: $token" "http://127.0.0.1:$port/game/client" || true)
    [[ $reply == *'"install_dir"'* ]] && return 0
    sleep 0.1
  done
  say "the Agent did not register the launcher's folder $client: $reply"
  return 1
}

registered=0
if [[ -f $folder/agent.db ]] && grep -q '"/game/client"' "$folder/agent.db"; then
  registered=1
fi
if [[ $registered -eq 0 ]]; then
  running=$(agent_pids)
  if [[ -n $running ]]; then
    port=$(tr -dc '0-9' <"$folder/Agent.dat")
    register "$port"
  else
    # A first start: the Agent comes up for the registration only and stops again, so that the
    # launcher starts it through the Switcher as it does on every later start.
    log=$orvalis/Client/register-agent.log
    "$switcher" --locale=enUS >"$log" 2>&1 </dev/null
    port=
    for _ in $(seq 600); do
      port=$(sed -n 's/.*Agent started on port #\([0-9]*\).*/\1/p' "$log" | head -n 1)
      [[ -n $port ]] && break
      sleep 0.1
    done
    if [[ -z $port ]]; then
      say "the Agent did not start (its output: $log)"
      exit 1
    fi
    status=0
    register "$port" || status=$?
    for pid in $(agent_pids); do kill -TERM "$pid" 2>/dev/null || true; done
    for _ in $(seq 600); do
      [[ -z $(agent_pids) ]] && break
      sleep 0.1
    done
    [[ $status -eq 0 ]] || exit 1
  fi
  say "registered the launcher's folder $client with the Agent"
fi

say "the launcher's log is $client/Logs/Vexmoor Launcher.log, the Agent's are in $folder/Agent.<build>/Logs/"
# The launcher keeps this process: the script ends when the launcher does, with its status.
exec "$client/Vexmoor Launcher.app/Contents/MacOS/Vexmoor Launcher" --game="$game" "${launcher_arguments[@]}"
