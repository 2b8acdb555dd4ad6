// trelm._trelm: the region handle of libtrelm for Python. The package's __init__.py builds the
// friendly surface (the texts mapping, NumPy images) on top of these few calls; every failure
// raises trelm.Error with the library's result code and its sentence.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/image/png_file.h"
#include "hosts/c/include/trelm/trelm.h"

namespace py = pybind11;

namespace {

// trelm.Error; kept for the process's life (never released, so that nothing runs after the
// interpreter has finalised).
PyObject* g_error = nullptr;

// Raises trelm.Error(message) with the attributes code (the trelm_result), name of the cause
// (trelm_strerror) and message (the details).
[[noreturn]] void Raise(trelm_result result, const std::string& message) {
  // Calling the exception type builds the instance, so the attributes can be set before it is
  // raised. PyErr_SetObject takes references of its own and error_already_set picks up the pending
  // error, so the throw has to come last. The GIL must be held throughout.
  py::object error = py::handle(g_error)(message);
  error.attr("code") = static_cast<int>(result);
  error.attr("cause") = trelm_strerror(result);
  error.attr("message") = message;
  PyErr_SetObject(g_error, error.ptr());
  throw py::error_already_set();
}

// Call this straight after the library call it judges: the sentence is read here as the library's
// last one.
void Check(trelm_result result) {
  if (result != TRELM_OK) Raise(result, trelm_last_error_message());
}

// Takes over a string the library allocated: the copy is made before trelm_free gives the memory
// back. Null becomes an empty string.
std::string TakeString(char* text) {
  std::string out(text ? text : "");
  trelm_free(text);
  return out;
}

// One drawn image: height rows of width BGRA pixels, top row first; exposes the buffer protocol
// with the shape (height, width, 4).
struct Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Empty when the region has no pixels; otherwise width * height * 4 bytes without padding
  // between rows.
  std::vector<std::uint8_t> bytes;
};

class Region {
 public:
  // The handle goes to m_region only after Check has passed, so a failed open throws before there
  // is anything to close.
  explicit Region(const std::string& path) {
    trelm_region* region = nullptr;
    Check(trelm_open(path.c_str(), &region));
    m_region.reset(region);
  }

  // Drops the handle now instead of at destruction; a second call does nothing, and later calls
  // that need the handle raise through Handle().
  void Close() { m_region.reset(); }

  std::pair<std::int32_t, std::int32_t> Size() {
    std::int32_t w = 0, h = 0;
    Check(trelm_get_size(Handle(), &w, &h));
    return {w, h};
  }
  std::size_t Count() {
    std::size_t n = 0;
    Check(trelm_text_count(Handle(), &n));
    return n;
  }
  // The index is passed on as it came, so a refusal is the library's and reaches Python through
  // Check. A negative Python index does not convert to size_t and fails in pybind11 with
  // TypeError.
  std::string IdAt(std::size_t index) {
    char* id = nullptr;
    Check(trelm_text_id(Handle(), index, &id));
    return TakeString(id);
  }
  std::string TextAt(std::size_t index) {
    char* text = nullptr;
    Check(trelm_get_text(Handle(), index, &text));
    return TakeString(text);
  }
  void SetTextAt(std::size_t index, const std::string& text) {
    Check(trelm_set_text(Handle(), index, text.c_str()));
  }
  std::string TextById(const std::string& id) {
    char* text = nullptr;
    Check(trelm_get_text_by_id(Handle(), id.c_str(), &text));
    return TakeString(text);
  }
  void SetTextById(const std::string& id, const std::string& text) {
    Check(trelm_set_text_by_id(Handle(), id.c_str(), text.c_str()));
  }
  bool FillGrid() {
    int on = 0;
    Check(trelm_get_fill_grid(Handle(), &on));
    return on != 0;
  }
  void SetFillGrid(bool on) { Check(trelm_set_fill_grid(Handle(), on ? 1 : 0)); }

  std::unique_ptr<Image> Draw() {
    auto image = std::make_unique<Image>();
    std::tie(image->width, image->height) = Size();
    // Both sides are zeroed, so a 0 x 50 region gives a 0 x 0 image and SavePng needs to test the
    // width alone. The library is not asked to draw.
    if (image->width <= 0 || image->height <= 0) {
      image->width = image->height = 0;
      return image;
    }
    // Widened before multiplying, so that a large region does not overflow 32-bit arithmetic. A
    // 640 x 480 region has a stride of 2560 bytes and a buffer of 1,228,800.
    const std::size_t stride = static_cast<std::size_t>(image->width) * 4;
    image->bytes.resize(stride * static_cast<std::size_t>(image->height));
    trelm_result result = TRELM_OK;
    {
      py::gil_scoped_release unlocked;  // other Python threads run while the region draws
      result = trelm_draw(Handle(), image->bytes.data(), image->bytes.size(), stride,
                          TRELM_ROWS_TOP_DOWN);
    }
    // Checked only after the block has taken the GIL back, because Raise creates Python objects.
    Check(result);
    return image;
  }

  // Draws afresh for each save. A failed draw raises trelm.Error, but a failed write raises
  // ValueError, since WritePngFile gives no trelm_result to report.
  void SavePng(const std::string& path) {
    const std::unique_ptr<Image> image = Draw();
    if (image->width == 0) Raise(TRELM_E_INVALID_ARGUMENT, "the region has no pixels to save");
    // Only a view of the image's bytes, so `image` must outlive the write.
    const trelm::engine::BgraRows rows{image->bytes.data(), image->width, image->height,
                                       static_cast<std::ptrdiff_t>(image->width) * 4};
    if (!trelm::engine::WritePngFile(path, rows))
      throw py::value_error(path + ": cannot be written");
  }

 private:
  trelm_region* Handle() {
    if (!m_region) Raise(TRELM_E_INVALID_ARGUMENT, "the region is closed");
    return m_region.get();
  }

  // unique_ptr calls this only for a handle that is not null, so a closed region is not closed
  // again.
  struct Closer {
    void operator()(trelm_region* r) const { trelm_close(r); }
  };
  std::unique_ptr<trelm_region, Closer> m_region;
};

}  // namespace

PYBIND11_MODULE(_trelm, m) {
  m.doc() = "The region handle of libtrelm; use the trelm package.";
  // Created before the classes are bound, because Raise calls g_error without testing it. g_error
  // keeps the new reference; the module attribute adds one of its own.
  g_error = PyErr_NewExceptionWithDoc(
      "trelm.Error",
      "A failed call: code (the result code), cause (its name), message (the details).",
      PyExc_Exception, nullptr);
  // Python has already set the error that explains the failure; this carries it out of the
  // module's start.
  if (!g_error) throw py::error_already_set();
  m.attr("Error") = py::handle(g_error);

  py::class_<Image>(m, "Image", py::buffer_protocol(),
                    "A drawn region: height x width BGRA pixels, top row first.")
      .def_readonly("width", &Image::width)
      .def_readonly("height", &Image::height)
      .def_buffer([](Image& image) -> py::buffer_info {
        // The view points into the image's own bytes, without a copy. Strides are in bytes: at 640
        // x 480 they are 2560, 4 and 1, so row 2, column 3, channel 1 lies at 5120 + 12 + 1 =
        // 5133.
        return py::buffer_info(
            image.bytes.data(), 1, py::format_descriptor<std::uint8_t>::format(), 3,
            {image.height, image.width, 4},
            {static_cast<py::ssize_t>(image.width) * 4, py::ssize_t{4}, py::ssize_t{1}});
      });

  py::class_<Region>(m, "Region")
      .def(py::init<const std::string&>(), py::arg("path"))
      .def("close", &Region::Close)
      .def("size", &Region::Size)
      .def("count", &Region::Count)
      .def("id_at", &Region::IdAt)
      .def("text_at", &Region::TextAt)
      .def("set_text_at", &Region::SetTextAt)
      .def("text_by_id", &Region::TextById)
      .def("set_text_by_id", &Region::SetTextById)
      .def("fill_grid", &Region::FillGrid)
      .def("set_fill_grid", &Region::SetFillGrid)
      .def("draw", &Region::Draw)
      .def("save_png", &Region::SavePng);
}
