#!/usr/bin/env bash
# Checks that the rooms of a tree include only downward: every include of a
# header that lives in another room's folder must name a room that the
# including room's CMake target lists in its DEPS, and the rooms' DEPS must
# not form a loop. A room is a folder whose CMakeLists.txt calls vexmoor_room;
# a test that another room's test program builds (target_sources of
# <Room>_tests) is checked against that room. A room's tests (*_test.cpp, the
# test support headers *TestSupport.h and what lies under testdata/) may also
# include the rooms it lists in TEST_DEPS. A header beside the rooms, in a
# folder that holds rooms but is none itself, stands above them all: it is the
# face of the top room there, the one that lists all the others, so only that
# room and the rooms that list it may include it.
#   scripts/check-rooms.sh [folder...]   (default: Agent/AgentInstaller/Source)
# Inside a room files may call each other; scripts/include-graph.py circles lists where they do.
set -euo pipefail
[[ ${1:-} == --help ]] && { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
cd "$(dirname "$0")/.."

folders=("$@")
[[ ${#folders[@]} -gt 0 ]] || folders=(Agent/AgentInstaller/Source)

declare -A room_dir   # target -> folder
declare -A dir_room   # folder -> target
declare -A room_deps  # target -> " dep dep "
declare -A test_deps  # target -> " dep dep " that its tests may use as well
declare -A hosted     # file -> target whose tests build it

# The text of every vexmoor_room(...) and target_sources(..._tests ...) call of a CMakeLists.txt,
# one call a line.
calls() {
    sed -e 's/#.*//' "$1" | tr '\n' ' ' | grep -oE '(vexmoor_room|target_sources)\([^)]*\)' || true
}

for top in "${folders[@]}"; do
    while IFS= read -r lists; do
        dir=$(dirname "$lists")
        while IFS= read -r call; do
            [[ -n $call ]] || continue
            read -ra words <<<"$(sed -E 's/^[a-z_]+\(//; s/\)$//' <<<"$call")"
            if [[ $call == vexmoor_room* ]]; then
                target=${words[0]}
                room_dir[$target]=$dir
                dir_room[$dir]=$target
                deps=" "
                tdeps=" "
                in_deps=none
                for w in "${words[@]:1}"; do
                    case $w in
                        DEPS) in_deps=deps ;;
                        TEST_DEPS) in_deps=tests ;;
                        EXCLUDE) in_deps=none ;;
                        *) if [[ $in_deps == deps ]]; then deps+="$w "; elif [[ $in_deps == tests ]]; then tdeps+="$w "; fi ;;
                    esac
                done
                room_deps[$target]=$deps
                test_deps[$target]=$tdeps
            else
                target=${words[0]%_tests}
                for w in "${words[@]:1}"; do
                    [[ $w == PRIVATE || $w == PUBLIC ]] && continue
                    w=${w//\$\{CMAKE_CURRENT_SOURCE_DIR\}/$dir}
                    hosted[$(realpath -m --relative-to=. "$w")]=$target
                done
            fi
        done < <(calls "$lists")
    done < <(find "$top" -name CMakeLists.txt | sort)
done

if [[ ${#dir_room[@]} -eq 0 ]]; then
    echo "check-rooms: no rooms under ${folders[*]}" >&2
    exit 1
fi

# A folder that holds rooms but is none itself groups them; its top room lists every other room
# of the group.
declare -A group_top  # folder -> top room, or "" when no room of it lists all the others
for dir in "${!dir_room[@]}"; do
    parent=${dir%/*}
    [[ -n ${dir_room[$parent]:-} || -n ${group_top[$parent]+set} ]] && continue
    members=()
    for other in "${!dir_room[@]}"; do
        [[ ${other%/*} == "$parent" ]] && members+=("${dir_room[$other]}")
    done
    group_top[$parent]=""
    for target in "${members[@]}"; do
        top=yes
        for other in "${members[@]}"; do
            [[ $other == "$target" || ${room_deps[$target]} == *" $other "* ]] || top=no
        done
        [[ $top == yes ]] && group_top[$parent]=$target
    done
done

# The room whose folder holds a path, in $room: the longest room folder that is a prefix of it.
# A path beside the rooms of a group leaves $room empty and the group's folder in $group.
room_of() {
    local d=${1%/*}
    room=""
    group=""
    while [[ $d == */* || -n ${dir_room[$d]:-} || -n ${group_top[$d]+set} ]]; do
        [[ -n ${dir_room[$d]:-} ]] && { room=${dir_room[$d]}; return; }
        [[ -n ${group_top[$d]+set} ]] && { group=$d; return; }
        d=${d%/*}
    done
}

failures=0
pairs=""
for target in "${!room_dir[@]}"; do
    for dep in ${room_deps[$target]}; do
        [[ -n ${room_dir[$dep]:-} ]] && pairs+="$dep $target"$'\n'
    done
done
if ! tsort <<<"$pairs" >/dev/null 2>&1; then
    echo "check-rooms: the rooms' DEPS form a loop:" >&2
    tsort <<<"$pairs" 2>&1 >/dev/null | sed -n "2,/contains a loop/{/contains a loop/d; s/^tsort: /  /p}" >&2
    failures=$((failures + 1))
fi

for dir in "${!dir_room[@]}"; do
    while IFS= read -r file; do
        room_of "$file"
        [[ $room == "${dir_room[$dir]}" ]] || continue  # a nested room's file
        owner=$room
        checked=${hosted[$file]:-$owner}
        allowed=${room_deps[$checked]}
        inside=${file#"$dir"/}
        if [[ $inside == *_test.cpp || $inside == *TestSupport.h || $inside == testdata/* || $inside == */testdata/* ]]; then
            allowed+="${test_deps[$checked]}"
        fi
        while IFS=: read -r line header; do
            [[ -f $header ]] || continue
            room_of "$header"
            target=$room
            if [[ -z $target && -n $group ]]; then
                # A header beside the rooms (the public face of them all) belongs to the top one,
                # which lists all the others.
                target=${group_top[$group]}
                if [[ -z $target || ($target != "$checked" && $allowed != *" $target "*) ]]; then
                    echo "$file:$line: includes $header, which stands above the rooms" >&2
                    failures=$((failures + 1))
                fi
                continue
            fi
            [[ -z $target || $target == "$checked" ]] && continue
            if [[ $allowed != *" $target "* ]]; then
                echo "$file:$line: includes $header of room $target, which $checked does not list in its DEPS" >&2
                failures=$((failures + 1))
            fi
        done < <(grep -nE '^\s*#\s*include\s+"' "$file" | sed -E 's/^([0-9]+):\s*#\s*include\s+"([^"]+)".*/\1:\2/')
    done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort)
done

if [[ $failures -gt 0 ]]; then
    echo "check-rooms: $failures include(s) or loop(s) against the rooms' order" >&2
    exit 1
fi
echo "check-rooms: ${#dir_room[@]} rooms include only downward"
