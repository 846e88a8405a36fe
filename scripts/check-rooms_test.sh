#!/usr/bin/env bash
# The rooms checker against small trees under scripts/testdata/rooms/: each case names a tree,
# whether the check must pass, and a text its report must hold.
set -uo pipefail
cd "$(dirname "$0")/.."

failed=0
while IFS='|' read -r tree pass expected; do
    report=$(bash scripts/check-rooms.sh "scripts/testdata/rooms/$tree" 2>&1)
    rc=$?
    if [[ $pass == yes && $rc -ne 0 ]] || [[ $pass == no && $rc -eq 0 ]]; then
        echo "FAIL $tree: exit $rc, expected the check to $([[ $pass == yes ]] && echo pass || echo fail)"
        echo "$report" | sed 's/^/    /'
        failed=1
    elif [[ $report != *"$expected"* ]]; then
        echo "FAIL $tree: the report lacks \"$expected\""
        echo "$report" | sed 's/^/    /'
        failed=1
    else
        echo "ok   $tree"
    fi
done <<'CASES'
down|yes|3 rooms include only downward
up|no|up/Low/Low.cpp:1: includes scripts/testdata/rooms/up/High/High.h of room High, which Low does not list
up|no|up/Low/Low.cpp:2: includes scripts/testdata/rooms/up/Mid/Mid.h of room Mid, which Low does not list
sideways|no|sideways/High/High.cpp:2: includes scripts/testdata/rooms/sideways/Low/Low.h of room Low, which High does not list
loop|no|the rooms' DEPS form a loop
hosted|yes|3 rooms include only downward
beside|no|beside/Mid/Mid.h:2: includes scripts/testdata/rooms/beside/All.h, which stands above the rooms
face|yes|3 rooms include only downward
testdeps|yes|3 rooms include only downward
testdeps-code|no|testdeps-code/Mid/Mid.cpp:3: includes scripts/testdata/rooms/testdeps-code/Support/SupportTestSupport.h of room Support, which Mid does not list
CASES
exit $failed
