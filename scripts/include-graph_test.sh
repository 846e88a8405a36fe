#!/usr/bin/env bash
# The include graph over small trees made here: a header and its source are one unit, a circle
# of units is found with its folder, a unit outside it stays out, and arrows between top folders
# are counted and marked when they point both ways.
set -uo pipefail
cd "$(dirname "$0")/.."
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
put() { mkdir -p "$tree/$(dirname "$1")" && printf '%s\n' "${@:2}" >"$tree/$1"; }

put Lib/Room/A.h '#pragma once'
put Lib/Room/A.cpp '#include "Lib/Room/A.h"' '#include "Lib/Room/B.h"'
put Lib/Room/B.h '#pragma once'
put Lib/Room/B.cpp '#include "Lib/Room/B.h"' '#include "C.h"'
put Lib/Room/C.h '#pragma once' '#include "Lib/Room/A.h"'
put Lib/Room/Alone.h '#pragma once' '#include "Lib/Room/A.h"'
put Lib/Room/A_test.cpp '#include "Lib/Room/Alone.h"'
put Lib/Room/Alone.cpp '#include "App/Main.h"'
put App/Main.h '#pragma once' '#include "Lib/Room/A.h"'

failed=0
check() {  # name, expected output, command...
    local got
    got=$(python3 scripts/include-graph.py --root="$tree" "${@:3}" 2>&1)
    if [[ $got == "$2" ]]; then echo "ok   $1"; else
        echo "FAIL $1"; echo "  expected: $2"; echo "  got:      $got"; failed=1; fi
}
check circle-of-three "Lib/Room: 3 units: A B C" circles Lib
check arrows-both-ways $'App -> Lib: 1  (both ways)\nLib -> App: 1  (both ways)' arrows
check arrows-by-room $'App -> Lib/Room: 1  (both ways)\nLib/Room -> App: 1  (both ways)' arrows --depth=2
exit $failed
