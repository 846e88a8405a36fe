#!/usr/bin/env python3
"""Reads the tree's quoted #include lines and prints either the circles between units of each
folder given (a unit is a .h with its .cpp; tests and test data are left out), or the include
arrows between the top folders with their counts, marking the pairs that point both ways.
scripts/check-rooms.sh checks that rooms include downward; this shows what a room holds inside.

  scripts/include-graph.py [--root=DIR] circles [folder...]   (default: every top folder with code)
  scripts/include-graph.py [--root=DIR] arrows [--depth=N] [--code-only]
"""
import collections
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = (".h", ".cpp", ".c")
# Folders that hold no rooms of the programs: tools, tests across programs, benchmarks.
NOT_ROOMS = {".git", "build", "scripts", "cmake", "docs", "tests", "bench", "fuzz"}


def is_test(path):
    name = os.path.basename(path)
    parts = path.split("/")
    return (name.endswith("_test.cpp") or "TestSupport" in name or "testdata" in parts
            or "testing" in parts or "Testing" in parts)


def unit(path):
    for suffix in SOURCES:
        if path.endswith(suffix):
            return path[: -len(suffix)]
    return path


def resolve(including, header):
    """The tree path of a quoted include, as the build finds it: beside the file, from the root,
    or below Source/."""
    for candidate in (os.path.join(os.path.dirname(including), header), header,
                      os.path.join("Source", header)):
        if os.path.isfile(os.path.join(ROOT, candidate)):
            return os.path.normpath(candidate)
    return None


def files(folders, code_only):
    for folder in folders:
        for directory, subfolders, names in os.walk(os.path.join(ROOT, folder)):
            relative = os.path.relpath(directory, ROOT)
            subfolders[:] = sorted(s for s in subfolders if s not in NOT_ROOMS or relative != ".")
            for name in sorted(names):
                path = os.path.normpath(os.path.join(relative, name))
                if name.endswith(SOURCES) and not (code_only and is_test(path)):
                    yield path


def includes(path):
    with open(os.path.join(ROOT, path), errors="replace") as text:
        for line in text:
            match = INCLUDE.match(line)
            if match:
                target = resolve(path, match.group(1))
                if target:
                    yield target


def circles(folders):
    graph = collections.defaultdict(set)
    for path in files(folders, code_only=True):
        source = unit(path)
        graph[source]
        for target in includes(path):
            if not is_test(target) and unit(target) != source:
                graph[source].add(unit(target))
    # Tarjan's strongly connected components, without recursion.
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for target in edges:
                if target not in index:
                    index[target] = low[target] = len(index)
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(sorted(graph.get(target, ())))))
                    advanced = True
                    break
                if target in on_stack:
                    low[node] = min(low[node], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    for component in sorted(found):
        folder = os.path.commonpath(component)
        print(f"{folder}: {len(component)} units: " + " ".join(os.path.relpath(u, folder) for u in component))
    return 0


def arrows(depth, code_only):
    def top(path):
        parts = path.split("/")
        return "/".join(parts[: min(depth, len(parts) - 1)]) or parts[0]

    folders = sorted(f for f in os.listdir(ROOT) if os.path.isdir(os.path.join(ROOT, f)) and f not in NOT_ROOMS)
    counts = collections.Counter()
    for path in files(folders, code_only):
        for target in includes(path):
            if top(path) != top(target):
                counts[(top(path), top(target))] += 1
    for (source, target), count in sorted(counts.items()):
        both = "  (both ways)" if (target, source) in counts else ""
        print(f"{source} -> {target}: {count}{both}")
    return 0


def main(argv):
    global ROOT
    if argv[1:2] == ["--help"]:
        print(__doc__.strip())
        return 0
    if len(argv) > 1 and argv[1].startswith("--root="):
        ROOT = os.path.abspath(argv[1].split("=", 1)[1])
        argv = argv[:1] + argv[2:]
    if len(argv) < 2 or argv[1] not in ("circles", "arrows"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if argv[1] == "circles":
        folders = argv[2:] or sorted(f for f in os.listdir(ROOT)
                                     if os.path.isdir(os.path.join(ROOT, f)) and f not in NOT_ROOMS
                                     and not f.startswith("."))
        return circles(folders)
    depth = 1
    for option in argv[2:]:
        if option.startswith("--depth="):
            depth = int(option.split("=", 1)[1])
    return arrows(depth, "--code-only" in argv[2:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
