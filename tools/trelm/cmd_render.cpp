// trelm render FILE -o OUT.png: loads a region file through the component object, as a host
// does, applies text replacements and the fill grid, draws, and writes the image as PNG (top row
// first, RGBA) or, with --bmp, as a 32-bit bitmap file holding the buffer exactly as Draw wrote it
// (bottom row first, BGRA).
//
// The render engine is chosen by --engine; `none` (the default) is an engine that draws nothing,
// so the image shows the pipeline alone: background, grid and conversion.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "component/trelm_region_obj.h"
#include "platform/bstr.h"
#include "platform/cfb/utf8.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "render/engine/idle_engine.h"
#include "render/engine/render_engine.h"
#include "tools/trelm/commands.h"
#include "tools/trelm/engine_registration.h"

namespace trelm::tool {

namespace {

struct RenderOptions {
  std::string input;
  std::string output;
  std::vector<std::string> texts;    // ID=TEXT
  std::vector<std::string> indexed;  // N=TEXT
  bool grid = false;
  bool bmp = false;
  std::string engine = "none";
};

int Fail(const std::string& message) {
  std::cerr << "trelm render: " << message << "\n";
  return 1;
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// A BSTR of UTF-8 text; null when the text is not UTF-8 (or memory runs out).
trelm::Bstr ToBstr(const std::string& utf8) {
  const std::optional<std::u16string> wide = trelm::cfb::Utf8ToUtf16(utf8);
  if (!wide) return trelm::Bstr();
  return trelm::Bstr(SysAllocStringLen(wide->data(), static_cast<UINT>(wide->size())));
}

void PutLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool WriteBmp(const std::string& path, LONG width, LONG height, const std::vector<BYTE>& image) {
  std::vector<std::uint8_t> header;
  const std::uint32_t offset = 14 + 40;
  // BITMAPFILEHEADER
  header.push_back('B');
  header.push_back('M');
  PutLittleEndian(header, offset + static_cast<std::uint32_t>(image.size()), 4);
  PutLittleEndian(header, 0, 4);
  PutLittleEndian(header, offset, 4);
  // BITMAPINFOHEADER: positive height (bottom row first), 32 bits per pixel, BI_RGB.
  PutLittleEndian(header, 40, 4);
  PutLittleEndian(header, static_cast<std::uint32_t>(width), 4);
  PutLittleEndian(header, static_cast<std::uint32_t>(height), 4);
  PutLittleEndian(header, 1, 2);
  PutLittleEndian(header, 32, 2);
  PutLittleEndian(header, 0, 4);
  PutLittleEndian(header, static_cast<std::uint32_t>(image.size()), 4);
  PutLittleEndian(header, 2835, 4);  // 72 dots per inch
  PutLittleEndian(header, 2835, 4);
  PutLittleEndian(header, 0, 4);
  PutLittleEndian(header, 0, 4);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.data()),
            static_cast<std::streamsize>(header.size()));
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  return static_cast<bool>(out);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// libpng reports errors by longjmp, so this part holds no object with a destructor.
bool WritePngRows(std::FILE* file, png_uint_32 width, png_uint_32 height, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WritePng(const std::string& path, LONG width, LONG height, const std::vector<BYTE>& image) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  // Rows turned top-down and BGRA turned RGBA.
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  std::vector<png_byte> rgba(image.size());
  for (LONG row = 0; row < height; ++row) {
    const BYTE* source = image.data() + stride * static_cast<std::size_t>(height - 1 - row);
    png_byte* destination = rgba.data() + stride * static_cast<std::size_t>(row);
    for (LONG x = 0; x < width; ++x) {
      destination[4 * x + 0] = source[4 * x + 2];
      destination[4 * x + 1] = source[4 * x + 1];
      destination[4 * x + 2] = source[4 * x + 0];
      destination[4 * x + 3] = source[4 * x + 3];
    }
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (LONG row = 0; row < height; ++row) rows[row] = rgba.data() + stride * row;
  if (!WritePngRows(file.get(), static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                    rows.data())) {
    return false;
  }
  return std::fflush(file.get()) == 0;
}

// Whether a listed text box carries `id`; SetNewTextByID accepts any ID and changes nothing for
// an unknown one, so the tool looks first to warn about a mistyped ID.
bool HasTextBoxId(ITrelmRegionObj* object, const std::u16string& id) {
  LONG count = 0;
  if (FAILED(object->GetTextBoxCount(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    BSTR name = nullptr;
    if (FAILED(object->GetIDByIndex(i, &name))) continue;
    const trelm::Bstr owned(name);
    const std::u16string text(name ? reinterpret_cast<const char16_t*>(name) : u"", owned.length());
    if (text == id) return true;
  }
  return false;
}

bool SplitAssignment(const std::string& item, std::string& key, std::string& value) {
  const std::size_t equals = item.find('=');
  if (equals == std::string::npos) return false;
  key = item.substr(0, equals);
  value = item.substr(equals + 1);
  return true;
}

int Render(const RenderOptions& o) {
  EngineRegistration registration;
  if (const HRESULT hr = registration.Register(o.engine); FAILED(hr)) {
    return Fail(hr == E_INVALIDARG ? "unknown engine \"" + o.engine + "\" (known: none)"
                                   : "cannot register the engine (" + Hex(hr) + ")");
  }
  trelm::ComPtr<ITrelmRegionObj> object;
  if (const HRESULT hr = CTrelmRegionObj::CreatorClass::CreateInstance(
          nullptr, IID_ITrelmRegionObj, reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
      FAILED(hr)) {
    return Fail("cannot create the region object (" + Hex(hr) + ")");
  }
  const trelm::Bstr path = ToBstr(o.input);
  if (!path) return Fail(o.input + ": the path is not UTF-8");
  if (const HRESULT hr = object->LoadRegion(path.get()); FAILED(hr)) {
    return Fail(o.input + ": cannot load the region (" + Hex(hr) + ")");
  }
  for (const std::string& item : o.texts) {
    std::string id, text;
    if (!SplitAssignment(item, id, text)) return Fail("--text " + item + ": expected ID=TEXT");
    const trelm::Bstr bstrId = ToBstr(id), bstrText = ToBstr(text);
    if (!bstrId || !bstrText) return Fail("--text " + item + ": not UTF-8");
    if (!HasTextBoxId(object.Get(), *trelm::cfb::Utf8ToUtf16(id))) {
      std::cerr << "trelm render: warning: --text " << item << ": no text box has the ID \"" << id
                << "\"\n";
    }
    if (const HRESULT hr = object->SetNewTextByID(bstrId.get(), bstrText.get()); FAILED(hr)) {
      return Fail("--text " + item + ": refused (" + Hex(hr) + ")");
    }
  }
  for (const std::string& item : o.indexed) {
    std::string number, text;
    if (!SplitAssignment(item, number, text)) return Fail("--index " + item + ": expected N=TEXT");
    LONG index = 0;
    try {
      std::size_t used = 0;
      index = static_cast<LONG>(std::stol(number, &used));
      if (used != number.size()) throw std::invalid_argument(number);
    } catch (const std::exception&) {
      return Fail("--index " + item + ": N is not a number");
    }
    const trelm::Bstr bstrText = ToBstr(text);
    if (!bstrText) return Fail("--index " + item + ": not UTF-8");
    if (const HRESULT hr = object->SetNewTextByIndex(index, bstrText.get()); FAILED(hr)) {
      return Fail("--index " + item + ": no text box " + number + " (" + Hex(hr) + ")");
    }
  }
  if (o.grid) object->SetFillGrid(1);

  LONG width = 0, height = 0;
  if (const HRESULT hr = object->GetRegionSize(&width, &height); FAILED(hr)) {
    return Fail("cannot read the region's size (" + Hex(hr) + ")");
  }
  const std::uint64_t bytes = static_cast<std::uint64_t>(width < 0 ? 0 : width) *
                              static_cast<std::uint64_t>(height < 0 ? 0 : height) * 4;
  if (width <= 0 || height <= 0 || bytes > 0x7FFFFFFF) {
    return Fail(o.input + ": the region is " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels; nothing can be drawn");
  }
  std::vector<BYTE> image(static_cast<std::size_t>(bytes));
  if (const HRESULT hr = object->Draw(image.data(), static_cast<LONG>(bytes), 1); FAILED(hr)) {
    return Fail("Draw failed (" + Hex(hr) + ")");
  }
  const bool written =
      o.bmp ? WriteBmp(o.output, width, height, image) : WritePng(o.output, width, height, image);
  if (!written) return Fail(o.output + ": cannot write");
  return 0;
}

}  // namespace

void RegisterCommand_render(CLI::App& app, int& status) {
  CLI::App* sub = app.add_subcommand("render", "draw a region file into a PNG (or BMP) image");
  auto o = std::make_shared<RenderOptions>();
  sub->add_option("FILE", o->input, "region file")->required();
  sub->add_option("-o,--output", o->output, "image file to write")->required();
  sub->add_option("--text", o->texts, "replace the text of the text box ID (SetNewTextByID)")
      ->type_name("ID=TEXT");
  sub->add_option("--index", o->indexed, "replace the text of text box N (SetNewTextByIndex)")
      ->type_name("N=TEXT");
  sub->add_flag("--grid", o->grid, "draw the fill grid (SetFillGrid(1))");
  sub->add_flag("--bmp", o->bmp, "write a 32-bit bitmap file of the buffer as Draw wrote it");
  sub->add_option("--engine", o->engine, "render engine: none (draws nothing)")
      ->check(CLI::IsMember({"none"}));
  sub->callback([o, &status] { status = Render(*o); });
}

}  // namespace trelm::tool
