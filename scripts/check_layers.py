#!/usr/bin/env python3
"""Checks the include layering of the tree against scripts/layers.rules.

Every quoted include that names a top-level folder ("render/frame/x.h") is
held against the rules: a folder may include itself and the folders its rule
lists, nothing else. Two folders may include each other only where a line
`pair A B` says so, and both rules list the other. A folder with sources and
no rule fails too, so a new folder gets its place in the order.
Beside the folders, no two files may include each other in a circle.

Usage: check_layers.py [--root DIR] [--rules FILE]
Prints one line per fault (file, line, include, why) and exits 1 on any.
"""
import argparse
import os
import re
import sys

SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SKIPPED_FOLDERS = {"build", "cmake", "data", "run", "scripts"}


def read_rules(path):
    """Returns ({folder: set of allowed folders, or None for any}, set of pairs)."""
    allowed, pairs = {}, set()
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            where = f"{path}:{number}"
            if line.startswith("pair "):
                names = line.split()[1:]
                if len(names) != 2:
                    raise ValueError(f"{where}: expected 'pair A B'")
                pairs.add(tuple(sorted(names)))
                continue
            folder, colon, deps = line.partition(":")
            if not colon or not folder.strip():
                raise ValueError(f"{where}: expected 'FOLDER: FOLDER ...'")
            folder = folder.strip()
            if folder in allowed:
                raise ValueError(f"{where}: {folder} has a rule already")
            names = deps.split()
            allowed[folder] = None if names == ["*"] else set(names)
    return allowed, pairs


def rule_cycles(allowed, pairs):
    """Circles that the rules themselves allow between folders, besides the pairs."""
    graph = {a: {b for b in deps if b in allowed and tuple(sorted((a, b))) not in pairs}
             for a, deps in allowed.items() if deps is not None}
    for a in graph:
        graph[a] = {b for b in graph[a] if b in graph}
    return [f"rules: folders may include each other in a circle: {' -> '.join(group)}"
            for group in file_circles(graph)]


def source_files(root):
    for top in sorted(os.listdir(root)):
        path = os.path.join(root, top)
        if top.startswith(".") or top in SKIPPED_FOLDERS or not os.path.isdir(path):
            continue
        for folder, subfolders, files in os.walk(path):
            subfolders.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    full = os.path.join(folder, name)
                    yield top, os.path.relpath(full, root).replace(os.sep, "/")


def includes_of(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1)


def file_circles(graph):
    """Strongly connected groups of more than one file (Tarjan, iterative)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return groups


def check(root, rules_path):
    allowed, pairs = read_rules(rules_path)
    faults = rule_cycles(allowed, pairs)
    tops = {t for t in os.listdir(root) if os.path.isdir(os.path.join(root, t))}
    graph = {}
    unruled = set()
    for top, rel in source_files(root):
        if top not in allowed:
            unruled.add(top)
            continue
        deps = allowed[top]
        graph.setdefault(rel, set())
        for number, target in includes_of(root, rel):
            if os.path.isfile(os.path.join(root, target)):
                graph[rel].add(target)
            head = target.split("/", 1)[0]
            if "/" not in target or head == top or head not in tops or deps is None:
                continue
            if head not in deps:
                faults.append(f'{rel}:{number}: #include "{target}": {top}/ may not include {head}/')
    for top in sorted(unruled):
        faults.append(f"{top}/: no rule in {rules_path}")
    for group in file_circles(graph):
        faults.append("files include each other in a circle: " + " -> ".join(group))
    return faults


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--rules", default=os.path.join(here, "layers.rules"))
    args = parser.parse_args(argv)
    try:
        faults = check(args.root, args.rules)
    except (OSError, ValueError) as e:
        print(f"check_layers: {e}", file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_layers: {len(faults)} fault(s) against {os.path.relpath(args.rules, args.root)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
