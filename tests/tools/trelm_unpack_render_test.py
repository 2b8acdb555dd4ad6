#!/usr/bin/env python3
"""trelm unpack, and trelm render's --list and batch modes, run as a user runs them.

Usage: trelm_unpack_render_test.py TRELM SOURCE_DIR
"""
import glob
import json
import os
import pty
import subprocess
import sys
import tempfile
import unittest

TRELM = None
SOURCE = None
STREAMS = ["Region Window Stream", "Region Stream", "Manager Object Stream", "Manager Tree Stream"]


def run(*args):
    return subprocess.run([TRELM, *args], capture_output=True, timeout=120)


def text_box(ident, object_id, text, top):
    return {"type": "textbox", "id": object_id, "rect": [10, top, 300, top + 40],
            "pages": [{"paragraphs": [{"value3202": 20, "value3203": "0xFFFFFFFF",
                                       "triple3205": [0, 0, 0], "triple3206": [0, 0, 0],
                                       "strings": [text]}]}]}


# Two text boxes (white, 20 px), named by the tree; the second text holds every character that
# --list escapes.
REGION = {
    "region": {"backgroundColor": "0x00102030", "width": 320, "height": 120},
    "objects": {"objects": [text_box("name", 1, "Ada Lovelace", 10),
                            text_box("title", 2, "Tab\there\r\nback\\slash", 60),
                            {"type": "rect", "id": 3, "rect": [0, 100, 320, 120],
                             "drawId": "0xFFFFFFFF"}]},
    "tree": {"rootName": "Root", "rootFlags": 1,
             "groups": [{"name": "name", "flags": 1, "objectId": 1},
                        {"name": "title", "flags": 1, "objectId": 2},
                        {"name": "bar", "flags": 1, "objectId": 3}]},
}


class Tool(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="trelm-unpack-render-")
        self.dir = self.tmp.name
        self.region = self.pack_json(REGION, "region")

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def ok(self, *args):
        r = run(*args)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return r

    def pack_json(self, description, name):
        source = self.path(name + ".json")
        with open(source, "w", encoding="utf-8") as f:
            json.dump(description, f)
        out = self.path(name + ".rgn")
        self.ok("pack", source, out)
        return out

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    # ---- unpack ------------------------------------------------------------------------------

    def assert_same_streams(self, a, b):
        listing = self.ok("ls", a).stdout
        self.assertEqual(listing, self.ok("ls", b).stdout)
        for stream in STREAMS:
            self.assertEqual(self.ok("cat", a, "Region Storage/" + stream).stdout,
                             self.ok("cat", b, "Region Storage/" + stream).stdout, stream)

    def test_unpack_then_pack_gives_the_same_streams(self):
        sources = sorted(glob.glob(os.path.join(SOURCE, "tests", "fixtures", "*.json")) +
                         glob.glob(os.path.join(SOURCE, "examples", "*.json")))
        self.assertGreaterEqual(len(sources), 4)
        for source in sources:
            name = os.path.splitext(os.path.basename(source))[0]
            first = self.path(name + ".rgn")
            self.ok("pack", source, first)
            unpacked = self.ok("unpack", first)
            self.assertEqual(unpacked.stderr, b"", name)  # no raw fallback warning
            again = self.write(name + ".unpacked.json", unpacked.stdout)
            second = self.path(name + ".again.rgn")
            self.ok("pack", again, second)
            self.assert_same_streams(first, second)

    def test_unpack_refuses_what_is_not_a_region_file(self):
        r = run("unpack", self.write("plain.txt", b"not a compound file"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"trelm unpack: ", r.stderr)
        self.assertEqual(r.stdout, b"")

    # ---- --list ------------------------------------------------------------------------------

    def test_list_prints_index_id_and_escaped_text(self):
        r = self.ok("render", self.region, "--list", "--engine", "none")
        self.assertEqual(r.stdout.decode(),
                         "0\tname\tAda Lovelace\n1\ttitle\tTab\\there\\r\\nback\\\\slash\n")

    def test_list_shows_texts_set_on_the_command_line(self):
        r = self.ok("render", self.region, "--list", "--engine", "none", "--text", "name=Grace")
        self.assertEqual(r.stdout.decode().splitlines()[0], "0\tname\tGrace")

    # ---- why a load failed ---------------------------------------------------------------------

    def test_render_inspect_and_batch_say_why_a_load_failed(self):
        rows = self.write("rows.csv", b"name\nA\n")
        damaged = dict(REGION, region=[{"width": 320},
                                       {"raw": {"tag": 3008, "length": 4, "hex": "01"}}])
        cases = [
            (self.path("missing.rgn"), "no such file"),
            (self.dir, "not a file (the path names a directory)"),
            (self.write("plain.rgn", b"not a compound file"), "not a compound file"),
            (self.pack_json(dict(REGION, storage="Other Storage"), "other"),
             'not a region file: no storage "Region Storage"'),
            (self.pack_json(dict(REGION, omit=["Manager Tree Stream"]), "no-tree"),
             'not a region file: no stream "Manager Tree Stream" in "Region Storage"'),
            # The width record takes 12 bytes; the height's payload is cut after its header.
            (self.pack_json(damaged, "damaged"),
             'damaged record at offset 20 of stream "Region Stream": the stream ends inside a '
             'record'),
        ]
        for path, why in cases:
            for args in (("render", path, "-o", self.path("out.png"), "--engine", "none"),
                         ("render", path, "--csv", rows, "--out", self.path("batch"),
                          "--engine", "none"),
                         ("inspect", path)):
                with self.subTest(args=args):
                    r = run(*args)
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stderr.decode().splitlines()[-1],
                                     "trelm %s: %s: %s" % (args[0], path, why))
        self.assertFalse(os.path.exists(self.path("out.png")))
        self.assertFalse(os.path.exists(self.path("batch")))

    # ---- text box IDs that name nothing -----------------------------------------------------

    def test_an_id_that_names_no_text_box_fails_before_drawing(self):
        rows = self.write("rows.csv", b"name,titel\nAnn,x\n")
        image = self.path("out.png")
        out = self.path("batch")
        for args, message, written in [
                (("-o", image, "--text", "name=Ann", "--text", "nmae=Bob"),
                 '--text nmae=Bob: no text box has the ID "nmae"', image),
                (("--csv", rows, "--out", out),
                 'column 2: no text box has the ID "titel"', os.path.join(out, "0001.png"))]:
            with self.subTest(args=args):
                r = run("render", self.region, "--engine", "none", *args)
                self.assertEqual(r.returncode, 2, r.stderr.decode())
                self.assertIn(message, r.stderr.decode())
                self.assertIn("--allow-missing", r.stderr.decode())
                self.assertFalse(os.path.exists(written))
                # Allowed, the same command warns and draws.
                r = run("render", self.region, "--engine", "none", "--allow-missing", *args)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertIn("warning: ", r.stderr.decode())
                self.assertIn(message, r.stderr.decode())
                self.assertTrue(os.path.exists(written))

    # ---- batch -------------------------------------------------------------------------------

    def batch(self, csv, *extra):
        rows = self.write("rows.csv", csv)
        out = self.path("out")
        return run("render", self.region, "--csv", rows, "--out", out, *extra), out

    def test_batch_names_images_by_the_file_column(self):
        r, out = self.batch(b'file,name,title\nfirst,Ann,"a, b"\nsecond.png,Bob,"two\nlines"\n',
                            "--engine", "none")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(r.stderr, b"")  # no progress bar: stderr is not a terminal
        self.assertEqual(sorted(os.listdir(out)), ["first.png", "second.png"])
        for name in os.listdir(out):
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_batch_shows_a_progress_bar_on_a_terminal(self):
        rows = self.write("rows.csv", b"name\nA\nB\n")
        master, slave = pty.openpty()
        try:
            r = subprocess.run([TRELM, "render", self.region, "--csv", rows, "--out",
                                self.path("out"), "--engine", "none"],
                               stdout=subprocess.PIPE, stderr=slave, timeout=120)
            os.close(slave)
            slave = None
            shown = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the terminal is gone once the tool has ended
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            if slave is not None:
                os.close(slave)
            os.close(master)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, b"")  # the bar never goes to stdout
        self.assertIn(b"] 1/2", shown)
        self.assertIn(b"] 2/2", shown)

    def test_batch_without_file_column_numbers_the_images(self):
        r, out = self.batch(b"name\nA\nB\nC\n", "--engine", "none", "--bmp")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(sorted(os.listdir(out)), ["0001.bmp", "0002.bmp", "0003.bmp"])

    def test_batch_list_shows_each_rows_texts(self):
        rows = self.write("rows.csv", b'name,title\nAnn,"two\nlines"\nBob,""\n')
        r = self.ok("render", self.region, "--csv", rows, "--list", "--engine", "none")
        self.assertEqual(r.stdout.decode(),
                         "row 1: 0001.png\n0\tname\tAnn\n1\ttitle\ttwo\\r\\nlines\n"
                         "row 2: 0002.png\n0\tname\tBob\n1\ttitle\t\n")

    def test_batch_refuses_bad_rows_before_drawing(self):
        for csv, message in [(b"file,name\n../up,A\n", b"is not a file name"),
                             (b"file,name\nx,A\nx.png,B\n", b"both write"),
                             (b"name,title\nA\n", b"has 1 fields"),
                             (b'name\n"open\n', b"is not closed")]:
            r, out = self.batch(csv, "--engine", "none")
            self.assertEqual(r.returncode, 1, csv)
            self.assertIn(message, r.stderr, csv)
            self.assertFalse(os.path.exists(out) and os.listdir(out), csv)

    def test_batch_images_differ_where_the_texts_differ(self):
        # The idle engine draws no text; this needs the reference engine and its default font.
        probe = run("render", self.region, "-o", self.path("probe.png"), "--engine", "reference")
        if probe.returncode != 0:
            self.skipTest("no reference engine: " + probe.stderr.decode().strip())
        r, out = self.batch(b"file,name\na,Ann\nb,Bob\nc,Ann\n")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        images = {}
        for name in "abc":
            with open(os.path.join(out, name + ".png"), "rb") as f:
                images[name] = f.read()
        self.assertTrue(images["a"] != images["b"], "different names drew the same image")
        self.assertTrue(images["a"] == images["c"], "the same name drew different images")


if __name__ == "__main__":
    TRELM, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
