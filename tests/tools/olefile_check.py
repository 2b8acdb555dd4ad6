#!/usr/bin/env python3
"""An independent reader checks the files that trelm writes: python3-olefile opens every packed
fixture and a generated file with many and large streams, with its strictest defect level; its
listing and every stream's bytes must match what `trelm ls` and `trelm cat` say, and for the
generated file what the description put in.

Usage: olefile_check.py TRELM FIXTURE_DIR
"""
import glob
import json
import os
import subprocess
import sys
import tempfile

import olefile

TRELM, FIXTURES = sys.argv[1], sys.argv[2]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def trelm(*args):
    r = subprocess.run([TRELM, *args], capture_output=True, timeout=120)
    if r.returncode != 0:
        raise RuntimeError("trelm %s failed: %s" % (" ".join(args), r.stderr.decode()))
    return r.stdout


def listing(path):
    """`trelm ls` as {path: size or None for storages}."""
    entries, stack = {}, []
    for line in trelm("ls", path).decode().splitlines()[1:]:
        depth = (len(line) - len(line.lstrip(" "))) // 2 - 1
        text = line.strip()
        del stack[depth:]
        if text.endswith("/"):
            stack.append(text[:-1])
            entries["/".join(stack)] = None
        else:
            name, size = text.rsplit("  ", 1)
            entries["/".join(stack + [name])] = int(size)
    return entries


def compare(path, expected_streams=None):
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    check(not ole.parsing_issues, "%s: olefile reports %s" % (path, ole.parsing_issues))
    seen = {}
    for parts in ole.listdir(streams=True, storages=True):
        name = "/".join(parts)
        kind = ole.get_type(name)
        seen[name] = ole.get_size(name) if kind == olefile.STGTY_STREAM else None
    ours = listing(path)
    check(seen == ours, "%s: olefile lists %s, trelm ls %s" % (path, seen, ours))
    for name, size in seen.items():
        if size is None:
            continue
        data = ole.openstream(name).read()
        check(data == trelm("cat", path, name), "%s: %s differs from trelm cat" % (path, name))
        if expected_streams is not None:
            check(data == expected_streams.get(name),
                  "%s: %s differs from the description" % (path, name))
    if expected_streams is not None:
        streams = {n for n, s in seen.items() if s is not None}
        check(streams == set(expected_streams), "%s: streams %s" % (path, sorted(streams)))
    ole.close()


def pattern(size, seed):
    return bytes((k * 131 + seed * 7 + (k >> 9)) & 0xFF for k in range(size))


with tempfile.TemporaryDirectory(prefix="trelm-olefile-") as tmp:
    for fixture in sorted(glob.glob(os.path.join(FIXTURES, "*.json"))):
        out = os.path.join(tmp, os.path.basename(fixture) + ".rgn")
        trelm("pack", fixture, out)
        compare(out)

    # Sizes around the mini stream cutoff, nested storages, and a stream of 9 MB, whose file
    # needs more FAT sectors than the header's DIFAT lists.
    extra = {}
    for k, size in enumerate([0, 1, 63, 64, 4095, 4096, 4097, 20000] * 6):
        extra["Extra/Level %d/Stream %02d" % (k % 3, k)] = pattern(size, k)
    extra["Extra/Huge"] = pattern(9 << 20, 99)
    description = {
        "region": {"width": 1, "height": 2},
        "extraStreams": [{"path": p, "hex": b.hex()} for p, b in extra.items()],
    }
    desc_path = os.path.join(tmp, "generated.json")
    with open(desc_path, "w") as f:
        json.dump(description, f)
    out = os.path.join(tmp, "generated.rgn")
    trelm("pack", desc_path, out)
    expected = dict(extra)
    expected["Region Storage/Region Window Stream"] = b""
    expected["Region Storage/Region Stream"] = bytes.fromhex(
        "bf0b0000" "04000000" "01000000" "c00b0000" "04000000" "02000000")
    expected["Region Storage/Manager Object Stream"] = bytes.fromhex(
        "28230000" "24000000" "29230000" "1c000000") + b"Object List (c) Firm Velmark"
    expected["Region Storage/Manager Tree Stream"] = bytes.fromhex("7527000000000000")
    compare(out, expected)

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("olefile agrees with trelm on every file")
