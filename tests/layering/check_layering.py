#!/usr/bin/env python3
"""Checks that the product's code only reaches down its layers: every quoted #include of a file
under a product folder, and every link between the build's product targets (--links, written by
CMake), names a folder that the including folder may use. --graph prints the graph between the
top folders, each arrow with its count.
"""

import argparse
import collections
import os
import re
import sys

# What each top folder may include and link besides itself. The PC model sits on the shared
# vocabulary of base/; the voice drivers and the text windows run on the PC model; the host side
# makes the PC model real, and only the programs (editor/, tools/ and the page's main in web/)
# wire it in. The editor and the tools are siblings, and nothing includes web/.
ALLOWED = {
    "base": set(),
    "pcsim": {"base"},
    "drivers": {"base", "pcsim"},
    "textwin": {"base", "pcsim"},
    "host": {"base", "pcsim"},
    "editor": {"base", "pcsim", "drivers", "textwin", "host"},
    "tools": {"base", "pcsim", "drivers", "textwin", "host"},
    "web": {"base", "pcsim", "host", "editor"},
}
PRODUCT_FOLDERS = tuple(ALLOWED)

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")
# Folders inside the product folders that hold no product code.
SKIPPED_FOLDERS = {"node_modules"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def product_files(root):
    """Yields each product source file's path relative to root, in a stable order."""
    for folder in PRODUCT_FOLDERS:
        for directory, subfolders, files in os.walk(os.path.join(root, folder)):
            subfolders[:] = sorted(name for name in subfolders if name not in SKIPPED_FOLDERS)
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), root)


def top_folder(path):
    return path.replace(os.sep, "/").split("/", 1)[0]


def includes(root, path):
    """Yields (line number, included path) for each quoted include naming a top folder."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, start=1):
            match = INCLUDE.match(line)
            if match and "/" in match.group(1):
                yield number, match.group(1)


def allowed(source_folder, target_folder):
    return target_folder == source_folder or target_folder in ALLOWED.get(source_folder, set())


def check_includes(root, top_folders):
    """Returns the include graph (arrow -> count) and the failures, one line each."""
    graph = collections.Counter()
    failures = []
    for path in product_files(root):
        source_folder = top_folder(path)
        for number, included in includes(root, path):
            target_folder = top_folder(included)
            if target_folder not in top_folders:
                continue
            graph[(source_folder, target_folder)] += 1
            if allowed(source_folder, target_folder):
                continue
            failures.append(f"{path}:{number}: {source_folder} -> {target_folder} "
                            f'(#include "{included}") goes against the layers')
    return graph, failures


def check_links(links_path):
    """Reads CMake's list of links between product targets, one per line: the folder that
    defines a target, the target, and the same of the target it links. Returns the link graph
    (between top folders) and the failures."""
    graph = collections.Counter()
    failures = []
    with open(links_path, encoding="utf-8") as links:
        for line in links:
            fields = line.split()
            if len(fields) != 4:
                continue
            folder, target, linked_folder, linked = fields
            source_folder = top_folder(folder)
            target_folder = top_folder(linked_folder)
            graph[(source_folder, target_folder)] += 1
            if not allowed(source_folder, target_folder):
                failures.append(f"{folder}/CMakeLists.txt: {target} links {linked}: "
                                f"{source_folder} -> {target_folder} goes against the layers")
    return graph, failures


def print_graph(title, graph):
    print(title)
    for (source, target), count in sorted(graph.items()):
        if source != target:
            print(f"  {source:8} -> {target:8} {count:5}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")),
                        help="the source tree (default: the one this script is in)")
    parser.add_argument("--links", help="the product targets' links, as CMake wrote them")
    parser.add_argument("--graph", action="store_true",
                        help="print the include (and link) graph between the top folders")
    args = parser.parse_args()

    # An include whose first folder is a top folder of the tree is checked, so that product code
    # reaching tests/ or bench/ is caught as well.
    top_folders = {name for name in os.listdir(args.root)
                   if os.path.isdir(os.path.join(args.root, name)) and not name.startswith(".")}
    include_graph, failures = check_includes(args.root, top_folders)
    link_graph = collections.Counter()
    if args.links:
        link_graph, link_failures = check_links(args.links)
        failures += link_failures

    if args.graph:
        print_graph("includes between the top folders:", include_graph)
        if args.links:
            print_graph("links between the top folders' targets:", link_graph)
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        print(f"layering: {len(failures)} reaches up or across the layers", file=sys.stderr)
        return 1
    print(f"layering: {sum(include_graph.values())} includes"
          + (f" and {sum(link_graph.values())} links" if args.links else "")
          + " go down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
