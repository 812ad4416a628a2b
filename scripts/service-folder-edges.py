#!/usr/bin/env python3
"""Folder-level include edges inside the service, those that run upward and those on a cycle.

    python3 scripts/service-folder-edges.py [SERVICE_FOLDER]

A folder is the first path component under vnkn-serve/src or under the src/ and include/ of one of the
service's route libraries (files directly in vnkn-serve/src form the folder "."), and public headers
include/vnkn_serve/<folder>/ count as <folder>. The site's libraries share folder names (the routes of
`preview` in vnkn-serve/site, the preview itself in vnkn-serve/site/preview), so each library of the site
is one folder by its own name ("preview", "workspace-reset") and the folders of the site's route rows
are "site/<folder>". The libraries keep the folders' order between them (the layering test); this shows
it inside each of them.
An edge A -> B exists when a file of A includes a file of B (A != B). It runs upward when B is
ranked above A in LAYERS (bottom first); folders on one line share a rank.
"""
import os, re, sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "vnkn-serve"))
src = os.path.join(root, "src")
SITE_LIBRARIES = ["copy-dirs", "workspace-reset", "preview", "publish", "workspace", "render"]
LIBRARIES = ["front-door", "files", "documents", "site"] + ["site/" + lib for lib in SITE_LIBRARIES]
roots = [src] + [os.path.join(root, lib, part) for lib in LIBRARIES for part in ("src", "include")]
roots = [r for r in roots if os.path.isdir(r)]
site_library = {os.path.join(root, "site", lib, part): lib for lib in SITE_LIBRARIES for part in ("src", "include")}
site_routes = {os.path.join(root, "site", part) for part in ("src", "include")}
LAYERS = [
    "httpd envelopes app_meta doc_export",
    "fs",
    "quillo_config",
    "workdir theme",
    "git log service find md_links lumora pdf docx copy-dirs workspace-reset",
    "preview",
    "publish",
    "workspace",
    "render site/workspace site/preview site/publish",
    "openapi",
    ". cli",
]
rank = {f: i for i, line in enumerate(LAYERS) for f in line.split()}
inc = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

def folder_of(path):
    for r in roots:
        if path.startswith(r + os.sep):
            if r in site_library:
                return site_library[r]
            rel = os.path.relpath(path, r)
            if r in site_routes:
                return "site/" + rel.split(os.sep)[0] if os.sep in rel else None
            if rel.startswith("vnkn_serve" + os.sep):
                rel = rel[len("vnkn_serve") + 1:]
                return rel.split(os.sep)[0] if os.sep in rel else None
            return rel.split(os.sep)[0] if os.sep in rel else "."
    return None

def target(header, including):
    for base in [os.path.dirname(including)] + roots:
        p = os.path.normpath(os.path.join(base, header))
        if os.path.isfile(p) and any(p.startswith(r + os.sep) for r in roots):
            return folder_of(p)
    if header.startswith("vnkn_serve/") and os.path.isfile(os.path.join(root, "include", header)):
        parts = header.split("/")
        return parts[1] if len(parts) > 2 else None
    return None

edges = set()
for r in roots:
    for dirpath, _, names in os.walk(r):
        for n in names:
            path = os.path.join(dirpath, n)
            a = folder_of(path)
            for line in open(path, encoding="utf-8"):
                m = inc.match(line)
                if m:
                    b = target(m.group(1), path)
                    if a is not None and b is not None and b != a:
                        edges.add((a, b))
up = sorted(e for e in edges if rank.get(e[1], 99) > rank.get(e[0], 99))
unranked = sorted({f for e in edges for f in e if f not in rank})
print(f"{len(edges)} folder edges, {len(up)} upward")
for a, b in up:
    print(f"  up: {a} -> {b}")
if unranked:
    print("unranked folders:", " ".join(unranked))

# Layering-independent: edges on a cycle (both ends in one strongly connected component).
graph = {}
for a, b in edges:
    graph.setdefault(a, set()).add(b)
def reach(x):
    seen, todo = set(), [x]
    while todo:
        for n in graph.get(todo.pop(), ()):
            if n not in seen:
                seen.add(n); todo.append(n)
    return seen
cyc = sorted(e for e in edges if e[0] in reach(e[1]))
print(f"{len(cyc)} edges on a cycle")
