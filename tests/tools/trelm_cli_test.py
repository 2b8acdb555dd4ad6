#!/usr/bin/env python3
"""The trelm tool's pack, ls and cat, run as a user runs them: output and exit status.

Usage: trelm_cli_test.py TRELM FIXTURE_DIR
"""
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
            (("cat", packed, "Region Storage/Nothing"), 'no stream "Region Storage/Nothing"'),
            (("cat", packed, "Nothing/Region Stream"), "no stream"),
            (("cat", packed, "Region Storage"), "is a storage"),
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


if __name__ == "__main__":
    TRELM, FIXTURES = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
