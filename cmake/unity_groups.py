#!/usr/bin/env python3
"""Cuts a target's sources into unity batches whose files share no
file-scope name.

A unity batch is one translation unit, so a file-local name of one file
reaches the files after it: the same name defined twice fails to compile,
but two overloads of one name compile, and a call in the later file can
then pick the earlier file's function without a word (or a header's name
can become ambiguous there). This reads every file's file-scope
definitions (the lines that start in column 0: functions, variables, types,
aliases; macros) and puts a file in the first batch none of whose files
calls a name the file defines or defines it too, and which defines no name
the file calls (nor uses a macro of the other's). A file-scope using-directive reaches the files after it,
so a file is batched only with files of the same set of directives; a file
that includes an X11 header, itself or through a header beside it (whose
macros would reach the others), compiles alone.
Over-reading a name only costs a batch.

  unity_groups.py <batch size> <names file> <source>...
prints "<batch> <source>" lines (batch -1: on its own). The names the
headers declare are read once per configure and kept in <names file>.
"""
import glob
import os
import re
import sys

DEF = re.compile(r'^(?=[A-Za-z_])(?!namespace\b|using namespace\b|template\b|extern "C" \{|#|}|//|/\*|\*|public:|private:|protected:|case\b|default:|return\b|else\b)'
                 r'[^(=;{]*?(?<!::)(?<![\w.>~])([A-Za-z_]\w*)\s*(?:\(|=|\[|;|\{)')
TYPE = re.compile(r'^(?:(?:struct|class|enum(?: class)?|union)\s+([A-Za-z_]\w*)(?!\s*;)|using\s+([A-Za-z_]\w*)\s*=)')
IMPORT = re.compile(r'^using\s+(?:typename\s+)?((?:\w*::)+([A-Za-z_]\w*))\s*;')
MACRO = re.compile(r'^\s*#\s*define\s+([A-Za-z_]\w*)')
ALONE = re.compile(r'^#include <X11/')
LOCAL_INCLUDE = re.compile(r'^#include "([^"]+)"')
USING = re.compile(r'^using namespace ([\w:]+)\s*;')
# a name used unqualified (not after '.', '->' or '::'), and one called so:
# a file-local function of another file in the batch can capture a call (a
# better-matching overload); its other names can only clash, which fails to
# compile
WORD = re.compile(r'(?<![\w.>:~])[A-Za-z_]\w*')
CALL = re.compile(r'(?<![\w.>:~])([A-Za-z_]\w*)\s*\(')
CAPS = re.compile(r'^[A-Z][A-Z0-9_]*$')
KEYWORDS = set('''alignas alignof auto bool break case catch char char8_t char16_t char32_t class const
constexpr consteval constinit const_cast continue decltype default delete do double dynamic_cast else enum
explicit export extern false float for friend goto if inline int long mutable namespace new noexcept nullptr
operator private protected public register reinterpret_cast return short signed sizeof static static_assert
static_cast struct switch template this thread_local throw true try typedef typeid typename union unsigned
using virtual void volatile wchar_t while main'''.split())


STRIP = re.compile(r'//.*|/\*.*?\*/|"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'')
ENUM = re.compile(r'^(?:typedef\s+)?enum\b')
ENUMERATOR = re.compile(r'(?:^|[{,])\s*([A-Za-z_]\w*)\s*(?==|,|}|$)')
ANON = re.compile(r'^\s*(?:inline\s+)?namespace\s*\{')
NAMED = re.compile(r'^\s*(?:inline\s+)?namespace\s+[\w:]+\s*\{')


def read(path):
    """(names, external names, macros, alone, words, using): the file-scope
    names the file defines, split into those that can only be its own
    (static, in an anonymous namespace, types and aliases) and functions or
    variables outside them, which may be the shared entity a header
    declares."""
    local, external, macros, alone, using, types = set(), set(), set(), False, set(), set()
    imports = {}
    try:
        text = open(path, encoding='utf-8', errors='replace').read()
    except OSError:
        return local, external, macros, True, (set(), set(), {}), '', types
    depth = 0
    anon = []   # depths at which an anonymous namespace opened
    named = []  # depths at which a named namespace opened
    in_comment = False
    in_enum = False
    for line in text.splitlines():
        # an enumeration's enumerators are file-scope names too
        if ENUM.match(line) or in_enum:
            body = STRIP.sub('', line)
            if ENUM.match(line):
                body = body.split('{', 1)[1] if '{' in body else ''
            in_enum = '}' not in body
            body = body.split('}', 1)[0]
            for m in ENUMERATOR.finditer(body):
                if m.group(1) not in KEYWORDS:
                    local.add(m.group(1))
        if ALONE.match(line):
            alone = True
        m = LOCAL_INCLUDE.match(line)
        if m:
            # a header beside the file that brings in X11's macros
            beside = os.path.join(os.path.dirname(path), m.group(1))
            if os.path.isfile(beside):
                with open(beside, encoding='utf-8', errors='replace') as header:
                    if any(ALONE.match(h) for h in header):
                        alone = True
        m = USING.match(line)
        if m:
            using.add(m.group(1))
        else:
            m = MACRO.match(line)
            if m:
                macros.add(m.group(1))
            elif IMPORT.match(line):
                # a using-declaration: the same entity brought in twice is
                # no clash, another entity of that name is
                m = IMPORT.match(line)
                imports[m.group(2)] = m.group(1).lstrip(':')
            elif not in_comment:
                for rx in (TYPE, DEF):
                    m = rx.match(line)
                    if not m:
                        continue
                    name = m.group(m.lastindex) if m.lastindex else None
                    # an all-capitals name before a parenthesis is a macro's
                    # call (TEST(...), a registration); variables cannot
                    # overload, so a clash of such names fails to compile
                    if name and name not in KEYWORDS and not CAPS.match(name):
                        if rx is TYPE:
                            if not named:
                                types.add(name)
                            local.add(name)
                        elif anon or line.startswith('static '):
                            local.add(name)
                        else:
                            external.add(name)
                    break
        # brace depth, for the anonymous namespaces' extent
        code = STRIP.sub('', line)
        if in_comment:
            if '*/' not in code:
                continue
            code = code.split('*/', 1)[1]
            in_comment = False
        if '/*' in code:
            code = code.split('/*', 1)[0]
            in_comment = True
        if ANON.match(code):
            anon.append(depth)
        elif NAMED.match(code):
            named.append(depth)
        for ch in code:
            if ch == '{':
                depth += 1
            elif ch == '}':
                depth -= 1
                if anon and depth == anon[-1]:
                    anon.pop()
                if named and depth == named[-1]:
                    named.pop()
    words = set(WORD.findall(text))
    calls = set(CALL.findall(text))
    return local, external, macros, alone, (words, calls, imports), '+'.join(sorted(using)), types


def declared_in_headers():
    """Names the project's headers declare at file scope: a source that
    defines one defines the shared entity, not a file-local one."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    names = set()
    for pattern in ('include/**/*.h', 'src/**/*.h', 'tests/**/*.h', 'outside/**/*.h'):
        for path in glob.glob(os.path.join(root, pattern), recursive=True):
            local, external, *_, types = read(path)
            names |= local | external
            # a type outside every named namespace, marked for the rule on
            # files' own types below
            names |= {'::' + t for t in types}
    return names


def main():
    size = int(sys.argv[1])
    cache = sys.argv[2]
    if os.path.exists(cache):
        shared = set(open(cache, encoding='utf-8').read().split())
    else:
        shared = declared_in_headers()
        with open(cache, 'w', encoding='utf-8') as out:
            out.write('\n'.join(sorted(shared)))
    batches = []   # [files, names, macros, (words, calls), using]
    for path in sys.argv[3:]:
        local, external, macros, alone, words, using, types = read(path)
        names = local | (external - shared)
        # a file's own type or alias (outside named namespaces) named like
        # one a header declares at global scope breaks that header's use of
        # the name in a later file (a local alias 'word' against the header's
        # union word): such a file compiles on its own
        if alone or ({'::' + t for t in types} & shared):
            print(-1, path)
            continue
        for i, b in enumerate(batches):
            imports, taken = words[2], b[3][2]
            if (b[4] == using and len(b[0]) < size and not (names & b[1])
                    and not (names & b[3][1]) and not (b[1] & words[1])
                    and not (macros & b[3][0]) and not (b[2] & words[0])
                    and not (names & taken.keys()) and not (b[1] & imports.keys())
                    and all(taken.get(k, v) == v for k, v in imports.items())):
                b[0].append(path)
                b[1] |= names
                b[2] |= macros
                b[3][0].update(words[0])
                b[3][1].update(words[1])
                taken.update(imports)
                print(i, path)
                break
        else:
            batches.append([[path], set(names), set(macros), (set(words[0]), set(words[1]), dict(words[2])), using])
            print(len(batches) - 1, path)


if __name__ == '__main__':
    main()
