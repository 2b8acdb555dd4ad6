"""Fill in and draw region files (prepared graphic layouts).

    import trelm
    region = trelm.Region("lower-third.rgn")
    region.texts["name"] = "Jonas Lindqvist"
    image = region.draw()            # NumPy array (height, width, 4), BGRA, top row first
    region.save_png("guest.png")

Every failure raises trelm.Error; its `code` is the library's result code, `cause` names it
("no such file", "not a region file", ...) and `message` gives the details.
"""
from collections.abc import MutableMapping

from ._trelm import Error, Image
from ._trelm import Region as _Region

__all__ = ["Error", "Image", "Region", "Texts"]

try:
    import numpy as _numpy
except ImportError:  # without NumPy, draw() gives the Image, which has the buffer protocol
    _numpy = None


class Texts(MutableMapping):
    """The texts of a region's text boxes by ID, in the order of the file. Setting an ID that no
    text box has raises trelm.Error; text boxes cannot be removed. Where two text boxes share an
    ID, the first one is meant (the other is still reached with text_at)."""

    def __init__(self, region):
        self._region = region

    def _ids(self):
        seen = []
        for i in range(self._region.count()):
            text_id = self._region.id_at(i)
            if text_id not in seen:
                seen.append(text_id)
        return seen

    def __getitem__(self, text_id):
        try:
            return self._region.text_by_id(text_id)
        except Error as e:
            if e.cause == "no such text box":
                raise KeyError(text_id) from e
            raise

    def __setitem__(self, text_id, text):
        self._region.set_text_by_id(text_id, text)

    def __delitem__(self, text_id):
        raise TypeError("text boxes cannot be removed from a region")

    def __iter__(self):
        return iter(self._ids())

    def __len__(self):
        return len(self._ids())

    def __repr__(self):
        return "Texts(%r)" % dict(self.items())


class Region:
    """A region file opened for filling in and drawing, drawn by the reference render engine."""

    def __init__(self, path):
        self._region = _Region(str(path))

    def close(self):
        """Releases the region; later calls raise trelm.Error."""
        self._region.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def size(self):
        """(width, height) in pixels."""
        return self._region.size()

    @property
    def texts(self):
        """The texts by text box ID: a mapping that can be assigned to."""
        return Texts(self._region)

    @texts.setter
    def texts(self, values):
        # Every ID is checked before any text changes.
        texts = Texts(self._region)
        unknown = [k for k in values if k not in texts._ids()]
        if unknown:
            texts[unknown[0]] = values[unknown[0]]  # raises trelm.Error naming it
        for text_id, text in values.items():
            texts[text_id] = text

    def text_at(self, index):
        """The text of text box `index` (numbered from 0 in the order of the file)."""
        return self._region.text_at(index)

    def set_text_at(self, index, text):
        self._region.set_text_at(index, text)

    def id_at(self, index):
        return self._region.id_at(index)

    @property
    def fill_grid(self):
        """Whether the checkerboard is drawn behind the region."""
        return self._region.fill_grid()

    @fill_grid.setter
    def fill_grid(self, on):
        self._region.set_fill_grid(bool(on))

    def draw(self):
        """The region drawn: a NumPy array of shape (height, width, 4), BGRA, top row first (an
        Image with the buffer protocol when NumPy is not installed)."""
        image = self._region.draw()
        return _numpy.asarray(image) if _numpy is not None else image

    def save_png(self, path):
        """Draws the region and writes it as an RGBA PNG file."""
        self._region.save_png(str(path))
