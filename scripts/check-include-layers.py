#!/usr/bin/env python3
"""Checks the include graph between the folders of src/.

A folder is a node (src/drives and src/drives/ui are two). The check fails
when the folder graph has a cycle, or when an include points the wrong way:
core folders use no Qt folder, widgets/ uses only the core, workspace/ uses
the core and widgets/. Run from anywhere: check-include-layers.py [SRC_DIR]
"""
import os
import re
import sys

CORE = {"catalog", "drives", "search", "export", "covers", "settings", "cli"}
# Includes waiting for a move that is under way elsewhere, as (from, header).
PENDING = set()
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def node_of(rel_dir):
    parts = rel_dir.split("/")
    if len(parts) >= 2 and parts[1] == "ui":
        return parts[0] + "/ui"
    return parts[0]


def allowed(src, dst):
    if src == dst:
        return True
    if src in CORE:
        return dst in CORE
    if src == "widgets":
        return dst in CORE
    if src == "workspace":
        return dst in CORE or dst == "widgets"
    # Windows, the main window and the program use anything but may form no cycle.
    return True


def main():
    src_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src")
    src_dir = os.path.normpath(src_dir)
    edges = {}
    problems = []
    for root, _dirs, files in os.walk(src_dir):
        rel = os.path.relpath(root, src_dir)
        if rel == ".":
            continue
        src = node_of(rel.replace(os.sep, "/"))
        for name in files:
            if not name.endswith((".h", ".cpp", ".inc")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for header in INCLUDE.findall(text):
                if "/" not in header:
                    continue  # beside the file
                target_dir = os.path.dirname(header)
                if not os.path.isdir(os.path.join(src_dir, target_dir)):
                    continue  # not one of ours (a test support header, a .moc)
                dst = node_of(target_dir)
                if dst == src or (src, header) in PENDING:
                    continue
                edges.setdefault(src, set()).add(dst)
                if not allowed(src, dst):
                    problems.append(f"{os.path.relpath(path, src_dir)}: {src} must not use {dst} ({header})")

    # Cycles: depth-first search over the folder graph.
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                cycle = stack[stack.index(nxt):] + [nxt]
                problems.append("include cycle: " + " -> ".join(cycle))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            visit(node)

    for p in problems:
        print(p)
    if problems:
        return 1
    print(f"{len(edges)} folders, {sum(len(v) for v in edges.values())} folder dependencies, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
