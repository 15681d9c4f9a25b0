#!/usr/bin/env bash
# Checks that g++ cannot make, by clang over the libraries' translation
# units they concern (syntax only: no code is generated):
#  - lock annotations (-Wthread-safety) in every file that sees
#    base/core/thread_annotations.h, directly or through another header:
#    fields marked GUARDED_BY touched without their lock, REQUIRES functions
#    called without it, locks taken twice or never released;
#  - discarded results of [[nodiscard]] file operations (-Wunused-result) in
#    every file that sees base/fs/file_system.h: g++ does not warn when the
#    call goes through a virtual function, as every IFile call does.
# A unity file of the build (NODE_UNITY) is checked as one unit with the
# warnings of every source it includes, so headers are parsed once per unit.
#   scripts/clang-checks.sh [build dir]   (default build/test; needs its
#                                         compile_commands.json)
# Prints each finding and exits 1 when there is one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build/test}}
clang=${CLANG:-clang++}
command -v "$clang" >/dev/null || { echo "clang-checks: $clang not found" >&2; exit 1; }

python3 - "$root" "$build" "$clang" <<'PY'
import concurrent.futures, json, os, re, shlex, subprocess, sys

root, build, clang = sys.argv[1:4]
with open(os.path.join(build, "compile_commands.json")) as f:
    entries = json.load(f)

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# Header that marks a translation unit for a check -> the check's warning.
CHECKS = {
    os.path.join(root, "src/base/core/thread_annotations.h"): "-Wthread-safety",
    os.path.join(root, "src/base/fs/file_system.h"): "-Wunused-result",
}
search = [os.path.join(root, "src"), os.path.join(root, "tests")]
seen = {}

def resolve(name, here):
    for folder in [os.path.dirname(here)] + search:
        path = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(path):
            return path
    return None

def reached(path):
    """The headers of ours that the file includes, directly or not."""
    if path in seen:
        return seen[path]
    seen[path] = set()  # cycles end here
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    result = set()
    for name in INCLUDE.findall(text):
        found = resolve(name, path)
        if found:
            result.add(found)
            result |= reached(found)
    seen[path] = result
    return result

def flags(entry):
    args = entry.get("arguments") or shlex.split(entry["command"])
    keep, i = [], 1
    while i < len(args):
        a = args[i]
        if a in ("-I", "-D", "-isystem", "-include"):
            keep += [a, args[i + 1]]
            i += 2
            continue
        if a.startswith(("-I", "-D", "-std=", "-isystem")):
            keep.append(a)
        i += 1
    return keep

UNITY_MEMBER = re.compile(r'^#include "(/[^"]+)"', re.M)

def members(source):
    """The sources a unit compiles: itself, or those a unity file includes."""
    if "/Unity/unity_" not in source:
        return [source]
    with open(source, encoding="utf-8") as f:
        return UNITY_MEMBER.findall(f.read())

library = os.path.join(root, "src") + os.sep
units = []
for entry in entries:
    source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    # The libraries' code only: what the tests do with a lock or a file
    # result is not shipped, and their units would double the pass.
    sources = [m for m in members(source) if m.startswith(library) and m.endswith(".cpp")]
    warnings = sorted({CHECKS[h] for m in sources for h in reached(m) if h in CHECKS})
    if warnings:
        units.append((source, entry["directory"], flags(entry), warnings))

def check(unit):
    source, directory, keep, warnings = unit
    cmd = [clang, "-fsyntax-only", "-Wno-everything", "-Werror"] + warnings + keep + [source]
    done = subprocess.run(cmd, cwd=directory, capture_output=True, text=True)
    return source, done.returncode, done.stderr

failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
    for source, code, err in pool.map(check, units):
        if code != 0:
            failed += 1
            sys.stdout.write(err)
sys.stdout.flush()
if failed:
    print(f"clang-checks: {failed} of {len(units)} file(s) fail", file=sys.stderr)
    sys.exit(1)
print(f"clang-checks: ok ({len(units)} files)")
PY
