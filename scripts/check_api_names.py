#!/usr/bin/env python3
"""Checks that the public headers and the API names table agree.

Every function a public header (include/qor/*.h) declares with QOR_API should
be in outside/QorAPI/qorapi_names.tsv (else plug-ins cannot reach it), and
every name of the table should be declared by a public header (else plug-ins
cannot call it). The differences that exist today are listed in
tests/api_names_known.txt; a new difference fails, and so does a listed one
that is gone (the list only shrinks: rewrite it with --update).
    scripts/check_api_names.py [--update]
"""
import glob, os, re, sys

root = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
known_file = os.path.join(root, 'tests', 'api_names_known.txt')


def declared():
    names = set()
    for path in glob.glob(os.path.join(root, 'include', 'qor', '*.h')):
        text = re.sub(r'//[^\n]*|/\*.*?\*/', '', open(path, encoding='utf-8').read(), flags=re.S)
        for m in re.finditer(r'\bQOR_API\b([^;{]*?)\(', text, re.S):
            name = re.search(r'(\w+)\s*$', m.group(1))
            if name and name.group(1) != '__attribute__':
                names.add(name.group(1))
    return names


def table():
    names = set()
    with open(os.path.join(root, 'outside', 'QorAPI', 'qorapi_names.tsv'), encoding='utf-8') as f:
        for line in f:
            fields = line.rstrip('\n').split('\t')
            if line.startswith('#') or len(fields) < 3:
                continue
            names.add(fields[2].strip())
    return names


def main():
    decl, tab = declared(), table()
    now = {'header-only ' + n for n in decl - tab} | {'table-only ' + n for n in tab - decl}
    if '--update' in sys.argv:
        with open(known_file, 'w', encoding='utf-8') as f:
            f.write('# Differences between the public headers and the API names table that exist\n'
                    '# today (scripts/check_api_names.py). Mend one and remove its line.\n')
            f.writelines(line + '\n' for line in sorted(now))
        print('api names: %d known differences written' % len(now))
        return 0
    known = set()
    if os.path.exists(known_file):
        known = {l.strip() for l in open(known_file, encoding='utf-8') if l.strip() and not l.startswith('#')}
    new, gone = sorted(now - known), sorted(known - now)
    for line in new:
        kind, name = line.split(' ', 1)
        if kind == 'header-only':
            print('%s: declared by a public header, missing from outside/QorAPI/qorapi_names.tsv' % name)
        else:
            print('%s: in outside/QorAPI/qorapi_names.tsv, declared by no public header' % name)
    for line in gone:
        print('%s: mended; remove the line "%s" from tests/api_names_known.txt' % (line.split(' ', 1)[1], line))
    if new or gone:
        return 1
    print('api names: headers and table agree (%d known differences)' % len(known))
    return 0


if __name__ == '__main__':
    sys.exit(main())
