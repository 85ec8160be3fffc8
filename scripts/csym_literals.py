#!/usr/bin/env python3
"""Finds gensym("text") in kernel code where the text is a common symbol, and
with --write writes it as QOR_CSYM(name) (core/prelude.h).

Usage: scripts/csym_literals.py [--write] [FILE...]   (default: the files under src/)
Prints each file with its count, then the totals.

Left alone: plug-ins (src/tirp), the symbol table and the common symbols table
themselves (they run before the table is made), texts starting with "---"
(gensym rewrites them by the symbol context) and literals with escapes.
Statement-only calls and fallbacks for a symbol table not made yet need
gensym too: read the changed lines before committing.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = ('src/tirp/', 'src/core/object/symbol.cpp', 'src/core/object/common_symbols.cpp')
SPECIAL = {'': 'empty', ' ': 'space', ',': 'comma', '-': 'dash', ';': 'semicolon'}
LITERAL = re.compile(r'\bgensym\("([^"\\]*)"\)')


def ident(text):
    # As scripts/gen_common_symbols.py names the slots.
    if text in SPECIAL:
        return SPECIAL[text]
    m = re.match(r'^<(.*)>$', text)
    if m:
        return 'angle_' + ident(m.group(1))
    if text.startswith('#'):
        return 'hash_' + ident(text[1:])
    return re.sub(r'[^A-Za-z0-9_]', '_', text)


def names():
    texts = []
    with open(os.path.join(ROOT, 'src/core/object/common_symbols_table.inc'), encoding='utf-8') as f:
        for line in f:
            m = re.match(r'^    "((?:[^"\\]|\\.)*)",  // (\d+)$', line.rstrip('\n'))
            if m:
                texts.append(m.group(1))
    with open(os.path.join(ROOT, 'include/qor/qor_commonsyms.h'), encoding='utf-8') as f:
        enum = set(re.findall(r'^    CSYM_(\w+) = \d+,$', f.read(), re.M))
    seen, out = {}, {}
    for t in texts:
        n = ident(t)
        seen[n] = seen.get(n, 0) + 1
        if seen[n] > 1:
            n = '%s_%d' % (n, seen[n])
        if n not in enum:
            sys.exit('no enum name %s for "%s"' % (n, t))
        if '\\' not in t and not t.startswith('---'):
            out.setdefault(t, n)   # a repeated text: its first slot
    return out


def main():
    args = sys.argv[1:]
    write = bool(args) and args[0] == '--write'
    files = args[1:] if write else args
    if not files:
        listed = subprocess.check_output(['git', 'ls-files', 'src'], cwd=ROOT, text=True).split()
        files = [os.path.join(ROOT, f) for f in listed if f.endswith(('.cpp', '.h'))]
    table = names()
    found = other = 0
    for path in files:
        rel = os.path.relpath(path, ROOT)
        if rel.startswith(SKIP):
            continue
        with open(path, encoding='utf-8') as f:
            text = f.read()
        count = [0, 0]

        def rewrite(m):
            if m.group(1) in table:
                count[0] += 1
                return 'QOR_CSYM(%s)' % table[m.group(1)]
            count[1] += 1
            return m.group(0)

        new = LITERAL.sub(rewrite, text)
        found += count[0]
        other += count[1]
        if count[0]:
            print('%5d %s' % (count[0], rel))
            if write:
                with open(path, 'w', encoding='utf-8') as f:
                    f.write(new)
    print('%d literals name a common symbol, %d do not' % (found, other))


main()
