#!/usr/bin/env bash
# Clang's thread-safety analysis over every translation unit that sees the
# annotations (base/core/thread_annotations.h, directly or through another
# header): fields marked GUARDED_BY touched without their lock, REQUIRES
# functions called without it, locks taken twice or never released.
#   scripts/thread-safety.sh [build dir]   (default build/test; needs its
#                                           compile_commands.json)
# Prints each finding and exits 1 when there is one. Syntax only: no code
# is generated, so the pass takes seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build/test}}
clang=${CLANG:-clang++}
command -v "$clang" >/dev/null || { echo "thread-safety: $clang not found" >&2; exit 1; }

python3 - "$root" "$build" "$clang" <<'PY'
import concurrent.futures, json, os, re, shlex, subprocess, sys

root, build, clang = sys.argv[1:4]
with open(os.path.join(build, "compile_commands.json")) as f:
    entries = json.load(f)

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
MARK = os.path.join(root, "src/base/core/thread_annotations.h")
search = [os.path.join(root, "src"), os.path.join(root, "tests")]
seen = {}

def resolve(name, here):
    for folder in [os.path.dirname(here)] + search:
        path = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(path):
            return path
    return None

def annotated(path, stack=()):
    """Whether the file reaches the annotation header through our includes."""
    if path in seen:
        return seen[path]
    if path == MARK:
        return True
    seen[path] = False  # cycles end here
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    result = False
    for name in INCLUDE.findall(text):
        found = resolve(name, path)
        if found and annotated(found):
            result = True
            break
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

units = []
for entry in entries:
    source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if not source.startswith(root + os.sep) or not source.endswith(".cpp"):
        continue
    if annotated(source):
        units.append((source, entry["directory"], flags(entry)))

def check(unit):
    source, directory, keep = unit
    cmd = [clang, "-fsyntax-only", "-Wno-everything", "-Wthread-safety", "-Werror=thread-safety"] + keep + [source]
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
    print(f"thread-safety: {failed} of {len(units)} file(s) break the lock annotations", file=sys.stderr)
    sys.exit(1)
print(f"thread-safety: ok ({len(units)} files)")
PY
