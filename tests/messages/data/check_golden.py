#!/usr/bin/env python3
"""Reads every golden message with python's json module, independently of
the device's JSON layer: each file is one compact object whose "msg" is the
file's name, whose keys are in code-point order, and whose numbered keys
(prefix + channel) all lie below its "max-chans"."""
import json
import os
import re
import sys

folder = sys.argv[1]
numbered = re.compile(r"^(?:gain-in|gain-out|mute-in|mute-out|chan-id|chan-name|test-mode|"
                      r"chan-enabled|sip-dom|sip-lgn|sip-usrn|sip-pwd|sip-assist-nums|"
                      r"sip-proxy-list|sip-auto-join-enabled|sip-abon-transport)-(\d+)$")
count = 0
for name in sorted(os.listdir(folder)):
    if not name.endswith(".json"):
        continue
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        text = f.read()
    value = json.loads(text)
    assert isinstance(value, dict), name
    assert value["msg"] == name[:-5], name
    assert isinstance(value["msg_id"], int) and 0 < value["msg_id"] < 2**32, name
    keys = list(value.keys())
    assert keys == sorted(keys), name
    assert text.rstrip("\n") == json.dumps(value, ensure_ascii=False, sort_keys=True,
                                           separators=(",", ":")), name
    indexes = [int(m.group(1)) for m in map(numbered.match, keys) if m]
    if indexes:
        assert value["max-chans"] == max(indexes) + 1, name
    count += 1
print(count)
