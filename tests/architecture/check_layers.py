#!/usr/bin/env python3
"""Fails when an #include "..." under Source/ points from one folder to another in a way that the
table (layers.txt) does not allow. With --summary, prints the edge counts between folders."""
import collections
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_table(path):
    layer_of, allowed, listed = {}, set(), []
    for number, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if "->" in line:
            a, b = (part.strip() for part in line.split("->"))
            allowed.add((a, b))
            listed.append((number, a, b))
        else:
            layer = len(set(layer_of.values()))
            for folder in line.split():
                layer_of[folder] = layer
    for _, a, b in listed:
        for folder in (a, b):
            if folder not in layer_of:
                sys.exit(f"{path}: unknown folder '{folder}'")
    return layer_of, allowed, listed


def folder_of(source, path):
    parts = os.path.relpath(path, source).split(os.sep)
    return parts[0] if len(parts) > 1 else "main"


def edges(source):
    found = collections.defaultdict(list)
    for directory, _, files in os.walk(source):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(directory, name)
            for number, text in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
                match = INCLUDE.match(text)
                if not match:
                    continue
                for base in (directory, source):
                    target = os.path.normpath(os.path.join(base, match.group(1)))
                    if os.path.isfile(target):
                        break
                else:
                    continue  # not one of ours
                a, b = folder_of(source, path), folder_of(source, target)
                if a != b:
                    found[(a, b)].append(f"{os.path.relpath(path, source)}:{number}: {match.group(1)}")
    return found


def has_cycle(pairs):
    graph = collections.defaultdict(set)
    for a, b in pairs:
        graph[a].add(b)
    state = {}

    def visit(node):
        state[node] = 1
        for nxt in graph[node]:
            if state.get(nxt) == 1 or (nxt not in state and visit(nxt)):
                return True
        state[node] = 2
        return False

    return any(node not in state and visit(node) for node in list(graph))


def main():
    root = os.path.abspath(sys.argv[1])
    table = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layers.txt")
    source = os.path.join(root, "Source")
    layer_of, allowed, listed = read_table(table)
    found = edges(source)

    if "--summary" in sys.argv:
        for (a, b), where in sorted(found.items(), key=lambda e: (layer_of.get(e[0][0], 99), e[0][1])):
            print(f"{a:8} -> {b:8} {len(where)}")
        return 0

    failures = []
    for folder in sorted({f for pair in found for f in pair} - set(layer_of)):
        failures.append(f"folder '{folder}' is not in {table}")
    for (a, b), where in sorted(found.items()):
        if a in layer_of and b in layer_of and layer_of[b] >= layer_of[a] and (a, b) not in allowed:
            failures.append(f"{a} -> {b} is not allowed:\n    " + "\n    ".join(where))
    for number, a, b in listed:
        if (a, b) not in found:
            failures.append(f"{table}:{number}: {a} -> {b} is listed but no longer used; remove the line")
    if has_cycle(allowed):
        failures.append(f"{table}: the listed edges form a cycle")

    for failure in failures:
        print(failure)
    print(f"{sum(len(w) for w in found.values())} includes between folders, {len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
