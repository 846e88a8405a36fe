#!/usr/bin/env bash
# Builds the tool-chain and starts the Agent in the foreground on 127.0.0.1.
#
# The Agent learns its root folder from where its bundle lies, so the built bundle is copied to
# <data>/Vexmoor/Agent/Agent.<build>/Agent.app under the user's data folder, and the Switcher, which
# starts the newest build (and the administrator Agent), becomes <data>/Vexmoor/Agent/Agent.app;
# agent.db and Agent.dat live in <data>/Vexmoor/Agent/, the logs in
# <data>/Vexmoor/Agent/Agent.<build>/Logs/.
# Arguments are passed to the Agent (for example --port=1119 or --autoclosedelay=600).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

BUNDLE=build/Agent/Agent.app
AGENT=$BUNDLE/Contents/MacOS/Agent
SWITCHER_BUNDLE=build/Switcher/Agent.app
for program in "$AGENT" "$SWITCHER_BUNDLE/Contents/MacOS/Agent"; do
  if [[ ! -x $program ]]; then
    echo "run-agent: not built ($program is missing)." >&2
    exit 2
  fi
done

version=$(sed -n '/<key>VexmoorFileVersion<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p}' "$BUNDLE/Contents/Info.plist")
build_number=${version##*.}
data_root="${XDG_DATA_HOME:-$HOME/.local/share}/Vexmoor/Agent"
build_folder="$data_root/Agent.${build_number:-0}"
mkdir -p "$build_folder"
rm -rf "$build_folder/Agent.app"
cp -R "$BUNDLE" "$build_folder/"
# The Switcher goes in by a rename, so that nothing ever starts a half-copied one.
rm -rf "$data_root/Agent.app.new"
cp -R "$SWITCHER_BUNDLE" "$data_root/Agent.app.new"
rm -rf "$data_root/Agent.app"
mv "$data_root/Agent.app.new" "$data_root/Agent.app"

echo "run-agent: Agent $version in $build_folder"
echo "run-agent: logs go to $build_folder/Logs/ (and this terminal); Ctrl-C stops it"
exec "$build_folder/Agent.app/Contents/MacOS/Agent" "$@"
