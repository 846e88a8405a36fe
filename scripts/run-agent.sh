#!/usr/bin/env bash
# Builds the tool-chain and starts the Agent in the foreground on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

AGENT=build/Agent/Agent.app/Contents/MacOS/Agent
if [[ ! -x $AGENT ]]; then
  echo "run-agent: the Agent is not built yet; the core library and its tests are (run scripts/test.sh)." >&2
  exit 2
fi
exec "$AGENT" "$@"
