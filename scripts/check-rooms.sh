#!/usr/bin/env bash
# Checks that the rooms of a tree include only downward: every include of a
# header that lives in another room's folder must name a room that the
# including room's CMake target lists in its DEPS, and the rooms' DEPS must
# not form a loop. A room is a folder whose CMakeLists.txt calls vexmoor_room;
# a test that another room's test program builds (target_sources of
# <Room>_tests) is checked against that room. A header beside the rooms, outside
# every room's folder, stands above them all: only the top room, the one that
# lists all the others, may include it.
#   scripts/check-rooms.sh [folder...]   (default: Agent/AgentInstaller/Source)
set -euo pipefail
cd "$(dirname "$0")/.."

folders=("$@")
[[ ${#folders[@]} -gt 0 ]] || folders=(Agent/AgentInstaller/Source)

declare -A room_dir   # target -> folder
declare -A dir_room   # folder -> target
declare -A room_deps  # target -> " dep dep "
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
                in_deps=0
                for w in "${words[@]:1}"; do
                    case $w in
                        DEPS) in_deps=1 ;;
                        EXCLUDE) in_deps=0 ;;
                        *) [[ $in_deps == 1 ]] && deps+="$w " ;;
                    esac
                done
                room_deps[$target]=$deps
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

# The room whose folder holds a path, in $room: the longest room folder that is a prefix of it.
room_of() {
    local d=${1%/*}
    room=""
    while [[ $d == */* || -n ${dir_room[$d]:-} ]]; do
        [[ -n ${dir_room[$d]:-} ]] && { room=${dir_room[$d]}; return; }
        d=${d%/*}
    done
}

# The top room of a folder lists every other room of it.
declare -A is_top
for target in "${!room_dir[@]}"; do
    top=yes
    for other in "${!room_dir[@]}"; do
        [[ $other == "$target" || ${room_deps[$target]} == *" $other "* ]] || top=no
    done
    is_top[$target]=$top
done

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
        while IFS=: read -r line header; do
            [[ -f $header ]] || continue
            room_of "$header"
            target=$room
            if [[ -z $target ]]; then
                # A header beside the rooms (the public face of them all) stands above every room
                # but the top one, which lists all the others.
                for top in "${folders[@]}"; do
                    if [[ $header == "${top%/}"/* && ${is_top[$checked]:-} != yes ]]; then
                        echo "$file:$line: includes $header, which stands above the rooms" >&2
                        failures=$((failures + 1))
                    fi
                done
                continue
            fi
            [[ $target == "$checked" ]] && continue
            if [[ ${room_deps[$checked]} != *" $target "* ]]; then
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
