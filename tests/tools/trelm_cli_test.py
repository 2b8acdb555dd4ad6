#!/usr/bin/env python3
"""The trelm tool's pack, ls and cat, run as a user runs them: output and exit status.

Usage: trelm_cli_test.py TRELM FIXTURE_DIR
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

TRELM = None
FIXTURES = None


def run(*args):
    return subprocess.run([TRELM, *args], capture_output=True, timeout=60)


def record(tag, payload, length=None):
    return struct.pack("<ii", tag, len(payload) if length is None else length) + payload


SIGNATURE = b"Object List (c) Firm Velmark"
MINIMAL_STREAMS = {
    "Region Window Stream": b"",
    "Region Stream": record(3007, struct.pack("<i", 640)) + record(3008, struct.pack("<i", 480)),
    "Manager Object Stream": record(9000, record(9001, SIGNATURE)),
    "Manager Tree Stream": record(10101, b""),
}


def compound_file(tree):
    """A version 3 compound file of `tree`: {name: bytes (a stream, empty or at least 4096 bytes,
    so that no mini stream is needed) or dict (a storage)}. Names are taken as they are, also
    those that the writer of trelm pack refuses (empty ones, control characters)."""
    SECTOR, FREE, END, FATSECT, NONE = 512, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF
    entries = [{"name": "Root Entry", "type": 5, "children": []}]

    def add(node, parent):
        for name, value in node.items():
            entry = {"name": name, "type": 1 if isinstance(value, dict) else 2, "children": []}
            entries.append(entry)
            parent["children"].append(len(entries) - 1)
            if isinstance(value, dict):
                add(value, entry)
            else:
                entry["data"] = value

    add(tree, entries[0])
    for entry in entries:
        entry.update(left=NONE, right=NONE, child=NONE, start=END, size=0)

    def link(ids):  # a balanced search tree in the directory's order: length, then upper case
        if not ids:
            return NONE
        mid = len(ids) // 2
        entries[ids[mid]]["left"] = link(ids[:mid])
        entries[ids[mid]]["right"] = link(ids[mid + 1:])
        return ids[mid]

    for entry in entries:
        order = sorted(entry["children"],
                       key=lambda i: (len(entries[i]["name"]), entries[i]["name"].upper()))
        entry["child"] = link(order)
    dir_sectors = (len(entries) * 128 + SECTOR - 1) // SECTOR
    fat = [FATSECT] + [i + 2 for i in range(dir_sectors - 1)] + [END]
    data = b""
    for entry in entries:
        content = entry.get("data", b"")
        if not content:
            continue
        count = (len(content) + SECTOR - 1) // SECTOR
        entry.update(start=len(fat), size=len(content))
        fat += [len(fat) + i + 1 for i in range(count - 1)] + [END]
        data += content.ljust(count * SECTOR, b"\0")
    fat += [FREE] * (SECTOR // 4 - len(fat))
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(16) +
              struct.pack("<HHHHH6xIIIIIIIII", 0x3E, 3, 0xFFFE, 9, 6, 0, 1, 1, 0, 4096, END, 0,
                          END, 0))
    header += struct.pack("<I", 0) + struct.pack("<I", FREE) * 108
    directory = b""
    for entry in entries:
        name = entry["name"].encode("utf-16-le")
        directory += (name.ljust(64, b"\0") + struct.pack("<HBBIII", len(name) + 2, entry["type"], 1,
                      entry["left"], entry["right"], entry["child"]) + bytes(36) +
                      struct.pack("<IQ", entry["start"], entry["size"]))
    directory = directory.ljust(dir_sectors * SECTOR, b"\0")
    return header + struct.pack("<%dI" % len(fat), *fat) + directory + data


class TrelmTool(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="trelm-cli-")
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def pack(self, fixture):
        out = self.path(os.path.splitext(fixture)[0] + ".rgn")
        r = run("pack", os.path.join(FIXTURES, fixture), out)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(r.stdout, b"")
        return out

    def assertFails(self, result, message):
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"")
        self.assertIn(message, result.stderr.decode())

    def test_help_lists_the_subcommands(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        for name in ("pack", "ls", "cat"):
            self.assertRegex(r.stdout.decode(), r"\n\s+%s\s" % name)

    def test_ls_prints_the_tree_with_sizes(self):
        r = run("ls", self.pack("minimal.json"))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        expected = ["/", "  Region Storage/"]
        # The directory's order: shorter names first.
        for name in sorted(MINIMAL_STREAMS, key=lambda n: (len(n), n.upper())):
            expected.append("    %s  %d" % (name, len(MINIMAL_STREAMS[name])))
        self.assertEqual(r.stdout.decode().splitlines(), expected)

    def test_cat_writes_each_stream(self):
        packed = self.pack("minimal.json")
        for name, content in MINIMAL_STREAMS.items():
            r = run("cat", packed, "Region Storage/" + name)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(r.stdout, content, name)

    def test_names_that_need_quotes_are_listed_quoted_and_named_so(self):
        # A mail program writes storages with empty names; other writers leave spaces at the ends
        # of names or put control characters into them.
        body = bytes(range(256)) * 16
        path = self.path("names.cfb")
        with open(path, "wb") as f:
            f.write(compound_file({"": {"__substg1.0_0037001F": body}, "Plain": b"",
                                   " Padded ": b"", "Tab\tName": b"", "\x01Ole": b"",
                                   'Quote"Back\\slash': b""}))
        r = run("ls", path)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["/", '  ""/', "    __substg1.0_0037001F  4096", '  "\\x01Ole"  0',
                          "  Plain  0", '  " Padded "  0', '  "Tab\\tName"  0',
                          '  "Quote\\"Back\\\\slash"  0'])
        # Each shown name names its element.
        for name in ['""/__substg1.0_0037001F', '/""/__substg1.0_0037001F']:
            r = run("cat", path, name)
            self.assertEqual((r.returncode, r.stdout), (0, body), name)
        for name in ['" Padded "', " Padded ", '"Tab\\tName"', '"\\x01Ole"',
                     '"Quote\\"Back\\\\slash"', "Plain"]:
            r = run("cat", path, name)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""), name)
        for name, message in [('""', ': "" is a storage'),
                              ('/""/', ': "" is a storage'),
                              ('""/"x\\ty"', ': no stream ""/"x\\ty"'),
                              ("/", ": / is a storage"),
                              ("__substg1.0_0037001F", ": no stream __substg1.0_0037001F"),
                              ('"open', "a quote is not closed"),
                              ('"Tab\\qName"', "unknown escape")]:
            self.assertFails(run("cat", path, name), message)

    def test_errors_exit_non_zero_with_a_message(self):
        packed = self.pack("minimal.json")
        with open(packed, "rb") as f:
            whole = f.read()
        not_cfb = self.path("text.rgn")
        with open(not_cfb, "wb") as f:
            f.write(b"not a compound file at all\n")
        empty = self.path("empty.rgn")
        open(empty, "wb").close()
        truncated = self.path("truncated.rgn")
        with open(truncated, "wb") as f:
            f.write(whole[:600])
        bad_json = self.path("bad.json")
        with open(bad_json, "w") as f:
            f.write('{"region": ')
        bad_description = self.path("bad-description.json")
        with open(bad_description, "w") as f:
            f.write('{"region": {"widht": 3}}')
        byte_order = self.path("byte-order.rgn")
        with open(byte_order, "wb") as f:
            f.write(whole[:0x1C] + b"\xFF\xFE" + whole[0x1E:])
        missing = self.path("missing.rgn")
        cases = [
            (("ls", missing), "no such file"),
            (("ls", not_cfb), "not a compound file"),
            (("ls", empty), "not a compound file"),
            (("ls", byte_order), "not a compound file (byte order 0xFEFF, expected 0xFFFE)"),
            (("ls", truncated), "damaged compound file"),
            (("cat", missing, "Region Storage/Region Stream"), "no such file"),
            (("cat", truncated, "Region Storage/Region Stream"), "damaged compound file"),
            (("cat", packed, "Region Storage/Nothing"), ": no stream Region Storage/Nothing\n"),
            (("cat", packed, "Nothing/Region Stream"), "no stream"),
            (("cat", packed, "Region Storage"), ": Region Storage is a storage\n"),
            (("pack", self.path("none.json"), self.path("o.rgn")), "cannot open"),
            (("pack", bad_json, self.path("o.rgn")), "not JSON"),
            (("pack", bad_description, self.path("o.rgn")), 'unknown key "widht"'),
            (("pack", os.path.join(FIXTURES, "minimal.json"), self.path("no/such/dir.rgn")),
             "cannot create"),
            ((), "subcommand"),
            (("ls",), "FILE"),
            (("frobnicate",), "frobnicate"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertFails(run(*args), message)
        self.assertFalse(os.path.exists(self.path("o.rgn")))

    def test_pack_warns_of_photos_their_text_boxes_cannot_name(self):
        def description(colour=0x00FFFFFF, text_box_first=True, text_box_shown=True,
                        with_text_box=True):
            photo = {"type": "circle", "id": 2, "rect": [50, 0, 100, 50], "drawId": 7}
            text_box = {"type": "textbox", "id": 1, "rect": [0, 0, 50, 10],
                        "pages": [{"paragraphs": [{"value3202": 12, "value3203": colour,
                                                   "triple3205": [9, 0, 0],
                                                   "strings": ["guest.png"]}]}]}
            groups = [{"name": "photo", "flags": 1 if text_box_shown else 0, "objectId": 1},
                      {"name": "Headshot", "flags": 1, "objectId": 2}]
            if not text_box_first:
                groups.reverse()
            if not with_text_box:
                groups = groups[1:] if text_box_first else groups[:1]
            return {"region": {"width": 100, "height": 50},
                    "objects": {"objects": [text_box, photo]},
                    "tree": {"groups": groups},
                    "engine": {"shapeStyles": [{"drawId": 7, "fill": "0xFF808080",
                                                "image": {"textStyle": 9}}]}}
        cases = [
            ("shown first, of no opacity", description(), None),
            ("colour 0", description(colour=0), "0x00FFFFFF"),
            ("drawn after the photo", description(text_box_first=False), "a draw late"),
            ("hidden", description(text_box_shown=False), "missing or hidden"),
            ("not in the tree", description(with_text_box=False), "missing or hidden"),
        ]
        for name, form, warning in cases:
            with self.subTest(name):
                source = self.path("photo.json")
                with open(source, "w") as f:
                    json.dump(form, f)
                out = self.path("photo.rgn")
                r = run("pack", source, out)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertTrue(os.path.exists(out))
                if warning is None:
                    self.assertEqual(r.stderr, b"")
                else:
                    self.assertIn("warning: the photo of text style 9", r.stderr.decode())
                    self.assertIn(warning, r.stderr.decode())
                os.remove(out)


if __name__ == "__main__":
    TRELM, FIXTURES = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
