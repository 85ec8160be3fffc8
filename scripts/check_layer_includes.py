#!/usr/bin/env python3
"""Fails when a source folder includes a header of a folder of a higher layer,
or, inside a layer whose folders stand on floors, a header of a folder on a
higher floor or of another folder of the same floor.

The layers and their folders are read from src/layers.cmake (lowest first),
and so are the floors (QOR_FLOOR_<layer>_<n>, lowest n first): every folder of
a layer with floors must stand on exactly one floor of it. An include is
resolved against the including file's folder, then against src/. Headers
outside src/ (include/qor, the toolkit, the system) are not layered here.
    scripts/check_layer_includes.py [source root]
"""
import os, re, sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
src = os.path.join(root, 'src')
text = open(os.path.join(src, 'layers.cmake'), encoding='utf-8').read()
text = re.sub(r'#.*', '', text)
folders = {}
for name, body in re.findall(r'set\(QOR_LAYER_(\w+)\s+([^)]*)\)', text):
    folders[name] = body.split()
order = re.search(r'set\(QOR_LAYERS\s+([^)]*)\)', text).group(1).split()
layer_of = {}
for index, name in enumerate(order):
    for folder in folders.get(name, []):
        layer_of[folder] = index

floor_of = {}
bad = []
for name, number, body in re.findall(r'set\(QOR_FLOOR_([A-Za-z0-9]+)_(\d+)\s+([^)]*)\)', text):
    for folder in body.split():
        if folder not in folders.get(name, []):
            bad.append('floor %s of %s names %s, no folder of that layer' % (number, name, folder))
        elif folder in floor_of:
            bad.append('%s stands on two floors of %s' % (folder, name))
        else:
            floor_of[folder] = int(number)
for name in set(re.findall(r'set\(QOR_FLOOR_([A-Za-z0-9]+)_\d+', text)):
    for folder in folders.get(name, []):
        if folder not in floor_of:
            bad.append('%s (%s) stands on no floor' % (folder, name))

def layer(path):
    """Layer of a src-relative file: its folder exactly, not a parent's."""
    return layer_of.get(os.path.dirname(path))

include = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
for folder in layer_of:
    full = os.path.join(src, folder)
    if not os.path.isdir(full):
        continue
    for name in sorted(os.listdir(full)):
        if not name.endswith(('.c', '.cpp', '.h', '.inc')):
            continue
        rel = folder + '/' + name
        mine = layer_of[folder]
        for inc in include.findall(open(os.path.join(full, name), encoding='utf-8', errors='replace').read()):
            local = os.path.normpath(os.path.join(folder, inc))
            target = local if os.path.exists(os.path.join(src, local)) else inc
            if not os.path.exists(os.path.join(src, target)):
                continue
            theirs = layer(target)
            if theirs is not None and theirs > mine:
                bad.append('%s (%s) includes %s (%s)' % (rel, order[mine], target, order[theirs]))
            elif theirs == mine and folder in floor_of and os.path.dirname(target) in floor_of:
                there = os.path.dirname(target)
                if there != folder and floor_of[there] >= floor_of[folder]:
                    bad.append('%s (floor %d) includes %s (floor %d)' % (rel, floor_of[folder], target, floor_of[there]))
for line in bad:
    print(line)
if bad:
    print('check-layers: %d includes of a higher layer or floor' % len(bad), file=sys.stderr)
    sys.exit(1)
print('check-layers: includes: every folder includes its own and lower layers and floors only')
