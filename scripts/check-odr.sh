#!/usr/bin/env bash
# Fails when two test files built into one test program define the same name
# (a fixture, helper class or function outside an anonymous namespace): the
# linker keeps one of the definitions silently, and the other file's tests
# then run code they were not written with.
#   scripts/check-odr.sh [build folder]          names (nm), quick
#   scripts/check-odr.sh --types [build folder]  also the types' layouts
# The quick check reads the built test objects: a name that only test files
# define (no header of the project declares it), defined by two objects of one
# program, is a clash. In a unity build an object is a batch of test files
# (two files of one batch that define the same name do not compile).
# --types compiles every unit test file again with g++'s
# link-time optimisation and links each program's files with -Wodr, which
# also finds a struct that two files define with different members (seen
# through the templates they instantiate, e.g. std::vector<Case>); it needs a
# g++ tree (its compile_commands.json) and takes as long as compiling the tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
types=0
if [ "${1:-}" = "--types" ]; then
  types=1
  shift
fi
build="$(cd "${1:-${QOR_BUILD_DIR:-build}}" && pwd)"
jobs="${QOR_ODR_JOBS:-3}"

python3 - "$root" "$build" <<'EOF'
import collections, glob, os, re, subprocess, sys
root, build = sys.argv[1], sys.argv[2]
# every word of the project's headers: a name declared there is shared on purpose
shared = set()
for pattern in ("tests/**/*.h", "src/**/*.h", "include/**/*.h"):
    for h in glob.glob(os.path.join(root, pattern), recursive=True):
        with open(h, errors="ignore") as f:
            shared.update(re.findall(r"\w+", f.read()))
lead = re.compile(r"(?:(?:typeinfo name for|typeinfo for|vtable for|VTT for|guard variable for|"
                  r"(?:non-)?virtual thunk to|construction vtable for) )?([A-Za-z_]\w*)")
programs = sorted(glob.glob(os.path.join(build, "tests/CMakeFiles/unit_*.dir")))
if not programs:
    sys.exit("check-odr: no test programs in %s (build them first)" % build)
# The objects each program links now (build.ninja's link line): a folder can
# still hold objects of an earlier layout (one file at a time, or other batches).
linked = {}
ninja = os.path.join(build, "build.ninja")
if os.path.exists(ninja):
    with open(ninja) as f:
        for line in f:
            m = re.match(r"build tests/(unit_[^ :]+)[ :].*?CXX_EXECUTABLE_LINKER__\S+ (.*)", line)
            if m:
                linked[m.group(1)] = [os.path.join(build, o) for o in m.group(2).split()
                                      if o.endswith(".o") and "/%s.dir/" % m.group(1) in o]
clashes = 0
for prog in programs:
    defined = collections.defaultdict(set)
    name = os.path.basename(prog)[:-4]
    objs = linked.get(name) or glob.glob(os.path.join(prog, "**/*.o"), recursive=True)
    # a tree where only some programs were built checks what is there
    missing = [o for o in objs if not os.path.exists(o)]
    if missing:
        print("check-odr: %s: %d of %d objects not built; checking the rest" % (name, len(missing), len(objs)),
              file=sys.stderr)
        objs = [o for o in objs if o not in missing]
    for obj in objs:
        out = subprocess.run(["nm", "-C", "--defined-only", obj], capture_output=True, text=True,
                             check=True).stdout
        for line in out.splitlines():
            parts = line.split(" ", 2)
            if len(parts) < 3 or parts[1] not in "TWVDBRu" or "(anonymous namespace)" in parts[2]:
                continue
            m = lead.match(parts[2])
            if not m or m.group(1) in ("std", "testing", "DW", "__gnu_cxx") or m.group(1) in shared:
                continue
            defined[parts[2]].add(os.path.relpath(obj, prog))
    for name, objs in sorted(defined.items()):
        if len(objs) > 1:
            clashes += 1
            print("check-odr: %s: %s defined by %s" % (os.path.basename(prog)[:-4], name,
                  ", ".join(sorted(objs))), file=sys.stderr)
if clashes:
    sys.exit("check-odr: put each test file's own helpers in an anonymous namespace")
EOF

if [ $types -eq 1 ]; then
  db="$build/compile_commands.json"
  [ -f "$db" ] || { echo "check-odr: $db is missing (configure the tree first)" >&2; exit 2; }
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  # one compile command a line (objects in $tmp/<program>/), then one line per program
  python3 - "$db" "$tmp" <<'EOF'
import json, os, re, shlex, sys
db, tmp = sys.argv[1], sys.argv[2]
programs = {}
with open(os.path.join(tmp, "commands"), "w") as out:
    for e in json.load(open(db)):
        m = re.search(r"tests/CMakeFiles/(unit_[^/]+)\.dir/\S*\.o", e["command"])
        if not m:
            continue
        prog = m.group(1)
        args = shlex.split(e["command"])
        i = args.index("-o")
        obj = os.path.join(tmp, prog, "%d.o" % len(programs.setdefault(prog, [])))
        programs[prog].append(obj)
        args[i + 1] = obj
        # only the types matter: no debug information, no optimisation
        kept = [a for a in args if a not in ("-g", "-gz") and not re.match(r"-O\d$", a)]
        kept += ["-O0", "-g0", "-flto", "-fno-fat-lto-objects", "-w"]
        os.makedirs(os.path.dirname(obj), exist_ok=True)
        out.write("cd %s && %s\n" % (shlex.quote(e["directory"]), shlex.join(kept)))
with open(os.path.join(tmp, "programs"), "w") as out:
    for prog, objs in sorted(programs.items()):
        out.write(prog + " " + " ".join(objs) + "\n")
EOF
  xargs -P "$jobs" -d '\n' -I{} bash -c '{}' <"$tmp/commands"
  status=0
  while read -r prog objs; do
    # linked as a shared object: the names the tests take from the libraries stay undefined
    # shellcheck disable=SC2086
    if ! g++ -flto=auto -Wodr -shared -fPIC -o "$tmp/$prog.so" $objs >"$tmp/$prog.log" 2>&1 ||
       grep -q 'One Definition Rule' "$tmp/$prog.log"; then
      echo "check-odr: $prog: test files define a type differently:" >&2
      sed 's|^|  |' "$tmp/$prog.log" >&2
      status=1
    fi
  done <"$tmp/programs"
  [ $status -eq 0 ] || exit 1
fi
echo "check-odr: no name defined by two test files of one program"
