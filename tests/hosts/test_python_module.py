"""The Python module trelm as a script uses it: opening, the texts mapping, drawing into NumPy
arrays (and the buffer protocol without NumPy), PNG output, and the errors it raises."""
import os
import struct
import subprocess
import sys
import zlib

import numpy
import pytest

import trelm

SOURCE = os.environ["TRELM_SOURCE_DIR"]
TOOL = os.environ["TRELM_TOOL"]

# Result codes of trelm.h.
NO_SUCH_FILE, NOT_COMPOUND_FILE, INVALID_UTF8, NO_TEXT_BOX = 2, 3, 9, 10


@pytest.fixture(scope="module")
def lower_third(tmp_path_factory):
    path = tmp_path_factory.mktemp("regions") / "lower-third.rgn"
    # The tool carries its own sanitizer runtime in the asan preset: none is preloaded into it.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run([TOOL, "pack", os.path.join(SOURCE, "examples/lower-third.json"), str(path)],
                   check=True, env=env)
    return path


@pytest.fixture
def region(lower_third):
    with trelm.Region(lower_third) as r:
        yield r


@pytest.mark.parametrize("name, content, code, cause", [
    ("missing.rgn", None, NO_SUCH_FILE, "no such file"),
    ("plain.txt", b"not a region", NOT_COMPOUND_FILE, "not a compound file"),
])
def test_open_failures_carry_the_code_and_the_cause(tmp_path, name, content, code, cause):
    path = tmp_path / name
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(trelm.Error) as info:
        trelm.Region(path)
    assert info.value.code == code
    assert info.value.cause == cause
    assert str(path) in info.value.message and cause in str(info.value)


def test_texts_mapping_reads_and_assigns(region):
    assert region.size == (1920, 1080)
    assert list(region.texts) == ["name", "title"]
    assert region.texts["name"] == "Dr. Maria Okafor"
    assert region.text_at(1) == "Chief Climate Scientist, Northern Institute"
    name = "Łukasz Żółć 🎤\r\nsecond line"
    region.texts["name"] = name
    assert region.texts["name"] == name and region.text_at(0) == name
    region.set_text_at(1, "Harbour Master")
    assert dict(region.texts) == {"name": name, "title": "Harbour Master"}
    region.texts = {"name": "A", "title": "B"}
    assert dict(region.texts) == {"name": "A", "title": "B"}


def test_texts_refusals_change_nothing(region):
    before = dict(region.texts)
    with pytest.raises(KeyError):
        region.texts["nosuch"]
    with pytest.raises(trelm.Error) as info:
        region.texts["nosuch"] = "x"
    assert info.value.code == NO_TEXT_BOX and '"nosuch"' in info.value.message
    # An assignment of several texts checks every ID first.
    with pytest.raises(trelm.Error):
        region.texts = {"name": "changed", "Title": "x"}
    with pytest.raises(trelm.Error) as info:
        region.set_text_at(2, "x")
    assert info.value.code == NO_TEXT_BOX
    with pytest.raises(TypeError):
        del region.texts["name"]
    assert dict(region.texts) == before


def test_draw_gives_bgra_rows_top_first(region):
    image = region.draw()
    assert isinstance(image, numpy.ndarray)
    assert image.shape == (1080, 1920, 4) and image.dtype == numpy.uint8
    # The accent bar (x 120 to 134, y 820 to 964) is 0xFFF2A516: B 0x16, G 0xA5, R 0xF2.
    assert list(image[900, 125]) == [0x16, 0xA5, 0xF2, 0xFF]
    assert list(image[100, 125]) == [0, 0, 0, 0]  # the clear canvas above it


def test_a_new_text_changes_only_its_box(region):
    before = region.draw().copy()
    region.texts["name"] = "Jonas Lindqvist"
    after = region.draw()
    changed_rows = numpy.nonzero((before != after).any(axis=(1, 2)))[0]
    assert changed_rows.size > 0
    assert changed_rows.min() >= 800 and changed_rows.max() < 1000


def test_fill_grid_shows_behind_the_clear_canvas(region):
    assert region.fill_grid is False
    region.fill_grid = True
    assert region.fill_grid is True
    assert region.draw()[100, 125][3] >= 254


def test_save_png_writes_the_image(region, tmp_path):
    path = tmp_path / "guest.png"
    region.save_png(path)
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    assert (width, height, depth, colour) == (1920, 1080, 8, 6)  # 8-bit RGBA
    chunks, at = {}, 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks[kind] = chunks.get(kind, b"") + data[at + 8:at + 8 + length]
        at += 12 + length
    # Every row: a filter byte and 1920 RGBA pixels.
    assert len(zlib.decompress(chunks[b"IDAT"])) == 1080 * (1 + 1920 * 4)


def test_closed_region_raises(lower_third):
    region = trelm.Region(lower_third)
    region.close()
    with pytest.raises(trelm.Error):
        region.size


def test_without_numpy_draw_gives_a_buffer(lower_third):
    script = (
        "import sys; sys.modules['numpy'] = None\n"
        "import trelm\n"
        "image = trelm.Region(sys.argv[1]).draw()\n"
        "view = memoryview(image)\n"
        "assert view.shape == (1080, 1920, 4) and view.format == 'B', view.shape\n"
        "assert [view[900, 125, c] for c in range(4)] == [0x16, 0xA5, 0xF2, 0xFF]\n"
        "print('buffer ok')\n")
    out = subprocess.run([sys.executable, "-c", script, str(lower_third)], check=True,
                         capture_output=True, text=True)
    assert out.stdout.strip() == "buffer ok"


def test_readme_example_runs_as_written(lower_third, tmp_path):
    sys.path.insert(0, os.path.join(SOURCE, "tests/hosts"))
    from readme_snippet import snippet
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        code = snippet(f.read(), "python")
    (tmp_path / "lower-third.rgn").write_bytes(lower_third.read_bytes())
    subprocess.run([sys.executable, "-c", code], cwd=tmp_path, check=True)
    assert (tmp_path / "guest.png").read_bytes()[:4] == b"\x89PNG"
