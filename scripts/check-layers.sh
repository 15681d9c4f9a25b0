#!/usr/bin/env bash
# Checks the include order of the tree:
#  - a subsystem under src/ includes only its own headers and those of the
#    subsystems it declares below (the same graph its CMake library links);
#  - a subsystem that has area folders (AREAS below) keeps its sources in
#    them, and an area includes only itself, the areas below it and the
#    subsystem's internal/ headers;
#  - internal headers of a subsystem (src/<name>/internal/) are included only
#    by that subsystem and its tests;
#  - the program under app/ includes any subsystem and itself;
#  - tests/<name> include what src/<name> may, plus src/<name> itself and the
#    shared test support; tests/support includes base only, except the
#    doubles in tests/support/<name>/, shared by the tests of the subsystems
#    above <name>, which include what tests/<name> may.
# Prints every offending include and exits 1 when there is one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

exec python3 - "$@" <<'PY'
import os, re, sys

# Subsystem -> the subsystems it may include. Keep in step with the DEPS of
# node_subsystem in each src/<name>/CMakeLists.txt.
DEPS = {
    "base": [],
    "metrics": ["base"],
    "core": ["base", "metrics"],
    "net": ["base", "metrics", "core"],
    "dsp": ["base"],
    "media": ["base", "dsp"],
    "intercom": ["base", "metrics", "core", "net", "dsp", "media"],
    "messages": ["base", "metrics", "core", "net", "dsp", "media", "intercom"],
    "device": ["base", "metrics", "core", "net", "dsp", "media", "intercom", "messages"],
    "stretch": ["base", "metrics", "core", "dsp", "media", "intercom"],
    "codecs": ["base", "metrics", "dsp", "media", "stretch"],
    "rtp": ["base", "metrics", "core", "net", "dsp", "media", "intercom", "stretch", "codecs"],
    "board": ["base"],
    "panel": ["base", "metrics", "core", "net", "dsp", "media", "intercom", "messages", "device"],
    "audio": ["base", "metrics", "core", "net", "dsp", "media", "intercom", "messages", "device",
              "stretch", "codecs", "rtp", "board"],
    "mediafiles": ["base", "metrics", "dsp", "media", "stretch", "codecs"],
    # The program (app/, not a subsystem under src/) builds on all of them.
    "app": ["base", "metrics", "core", "net", "dsp", "media", "intercom", "messages", "device",
            "stretch", "codecs", "rtp", "board", "panel", "audio", "mediafiles"],
}
# Area folders of a subsystem from the ground up. Base headers are always
# included as "base/<area>/<file>.h"; base keeps no file outside an area.
AREAS = {
    "base": ["time", "text", "core", "stats", "fs", "thread", "json", "process"],
    "core": ["events", "timers", "storage", "network", "brain"],
    "net": ["sockets", "tls", "manager", "json"],
    "intercom": ["device", "stream", "settings", "common", "rtp", "timer", "board", "cycle",
                 "state", "abonent", "matrix", "sip", "partner"],
    "media": ["format", "buffer", "transfer", "video", "graph"],
    "messages": ["common", "core", "settings", "service", "dect", "panel", "audio", "matrix",
                 "trunk", "partner", "connection", "sip", "factory"],
    "device": ["records", "brain", "disk", "dect", "jsonclient", "server"],
    "panel": ["link", "graphics", "controls", "manager", "windows", "gui"],
    "board": ["platform", "chips", "dma", "api", "sim"],
    "dsp": ["convert", "filter", "analysis", "resample"],
    # The codec interfaces lowest, each codec on them, the pull-graph codec
    # processors' bases and the MPEG engines with their processors, the
    # factories that pick a codec by type on top.
    "codecs": ["sync", "opus", "g726", "cpcm", "async", "mpeg", "factory"],
    # The element-model records need only base and media: they sit lowest, so
    # that file readers and the graph above them can fill metadata. Above them
    # the processors of the pull graph, the chain builders over those, and
    # the file objects that build a chain per stream; on top the playout
    # element, its block and the source that plays it through a file.
    "mediafiles": ["elements", "processors", "chain", "files", "playout"],
    # The packet formats lowest; the senders build packets with them; the
    # receive side orders, reassembles and renders them.
    "rtp": ["packet", "send", "receive", "channels", "io"],
    # The gain ramp, the DMA frame and the test channels stand alone; the
    # manager's cycle is built from them.
    "audio": ["gain", "servo", "dma", "test", "manager"],
}
BASE_AREAS = AREAS["base"]

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include\s+"([^"]+)"', re.M)
problems = []

def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for m in INCLUDE.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        yield line, m.group(1)

def sources(folder):
    for dirpath, _, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith((".h", ".cpp", ".hpp", ".inc")):
                yield os.path.join(dirpath, name)

def check_target(path, line, inc, own, allowed, area=None):
    top = inc.split("/", 1)[0]
    if "/" not in inc:
        return  # a file of the same folder
    if top not in DEPS and top not in ("support",):
        return  # not one of ours (third-party headers use <>)
    if top == "support":
        if not path.startswith("tests/"):
            problems.append(f"{path}:{line}: includes test support \"{inc}\"")
        return
    if top != own and top not in allowed:
        problems.append(f"{path}:{line}: {own} may not include \"{inc}\"")
        return
    parts = inc.split("/")
    if len(parts) > 2 and parts[1] == "internal" and top != own:
        problems.append(f"{path}:{line}: \"{inc}\" is internal to {top}")
    if top == "base" and (len(parts) != 3 or parts[1] not in BASE_AREAS):
        problems.append(f"{path}:{line}: base headers are included as \"base/<area>/<file>.h\": \"{inc}\"")
        return
    if area is not None and top == own and len(parts) > 2 and parts[1] != "internal":
        order = AREAS[own]
        if parts[1] in order and order.index(parts[1]) > order.index(area):
            problems.append(f"{path}:{line}: {own} area {area} may not include the higher area \"{inc}\"")

for sub in sorted(os.listdir("src")):
    folder = os.path.join("src", sub)
    if not os.path.isdir(folder):
        continue
    if sub not in DEPS:
        problems.append(f"{folder}: subsystem without declared dependencies in scripts/check-layers.sh")
        continue
    for path in sources(folder):
        area = None
        if sub in AREAS:
            rel = os.path.relpath(path, folder).split(os.sep)
            if len(rel) < 2 or rel[0] not in AREAS[sub] + ["internal"]:
                problems.append(f"{path}: {sub} sources live in an area folder ({', '.join(AREAS[sub])})")
                continue
            area = rel[0] if rel[0] != "internal" else None
        for line, inc in includes(path):
            check_target(path, line, inc, sub, DEPS[sub], area)

for path in sources("app") if os.path.isdir("app") else []:
    for line, inc in includes(path):
        check_target(path, line, inc, "app", DEPS["app"])

for sub in sorted(os.listdir("tests")) if os.path.isdir("tests") else []:
    folder = os.path.join("tests", sub)
    if not os.path.isdir(folder):
        continue
    if sub == "support":
        own, allowed = "support", ["base"]
    else:
        own, allowed = sub, DEPS.get(sub, [])
    for path in sources(folder):
        path_own, path_allowed = own, allowed
        if sub == "support":
            rel = os.path.relpath(path, folder).split(os.sep)
            if len(rel) > 1 and rel[0] in DEPS:
                path_own, path_allowed = rel[0], DEPS[rel[0]]
        for line, inc in includes(path):
            top = inc.split("/", 1)[0]
            if sub != "support" and top == sub:
                continue  # a test may reach its own subsystem's internals
            if top == "support" and sub != "support":
                continue
            check_target(path, line, inc, path_own, path_allowed)

for p in problems:
    print(p)
if problems:
    print(f"check-layers: {len(problems)} include(s) break the layering", file=sys.stderr)
    sys.exit(1)
print("check-layers: ok")
PY
