// trelm render FILE -o OUT.png: loads a region file through the component object, as a host
// does, applies text replacements and the fill grid, draws, and writes the image as PNG (top row
// first, RGBA) or, with --bmp, as a 32-bit bitmap file holding the buffer exactly as Draw wrote it
// (bottom row first, BGRA).
//
// The render engine is chosen by --engine: `reference` (the default where the tool has it) is the
// engine of engine/; `none` is an engine that draws nothing, so the image shows the pipeline alone:
// background, grid and conversion.
//
// --list prints the text boxes (index, ID and current text, one a line, tab-separated; in the text
// a backslash, CR, LF and tab are written \\, \r, \n and \t). --csv ROWS.csv --out DIR renders one
// image per row: the header row names text box IDs, each cell is the text of its column's text box
// (SetNewTextByID; a line end inside a quoted cell becomes CR LF, the system's line break), and
// the column `file`, when there is one, names each row's image (".png" or ".bmp" is added when the
// name has no extension; the name may not hold a path); without it the images are numbered
// 0001.png, 0002.png, ... With --list as well, nothing is drawn: the texts after each row are
// printed instead. A progress bar goes to stderr when stderr is a terminal.
//
// A load that fails is reported in words, from the diagnosis of the component's own load ("no
// such file", "not a region file: no storage \"Region Storage\"", ...). A --text ID or a CSV
// column that names no text box stops the command with exit status 2 before anything is drawn
// (SetNewTextByID would change nothing, and the template's own text would be drawn);
// --allow-missing makes it a warning.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "component/trelm_region_obj.h"
#include "engine/image/png_file.h"
#include "platform/bstr.h"
#include "platform/cfb/utf8.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/hresult_text.h"
#include "render/engine/idle_engine.h"
#include "render/engine/render_engine.h"
#include "tools/trelm/commands.h"
#include "tools/trelm/csv_reader.h"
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
  bool list = false;
  std::string csv;            // batch mode: one image per row
  std::string outDir;         // where batch mode writes its images
  std::string engine;         // empty: the default engine
  bool allowMissing = false;  // a --text or CSV column naming no text box only warns
};

int Fail(const std::string& message) {
  std::cerr << "trelm render: " << message << "\n";
  return 1;
}

// A request that names something the region does not have: refused before anything is drawn.
constexpr int kExitNoSuchTextBox = 2;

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

// The buffer holds the bottom row first.
bool WritePng(const std::string& path, LONG width, LONG height, const std::vector<BYTE>& image) {
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 4;
  return engine::WritePngFile(
      path, engine::BgraRows{image.data() + stride * (height - 1), width, height, -stride});
}

// Whether a listed text box carries `id`; SetNewTextByID accepts any ID and changes nothing for
// an unknown one, so the tool looks first: a mistyped ID would leave the template's own text in
// the picture.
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

std::u16string Wide(BSTR b) {
  return std::u16string(b ? reinterpret_cast<const char16_t*>(b) : u"", SysStringLen(b));
}

// A text for one line of --list: backslash, CR, LF and tab escaped.
std::string Escaped(const std::u16string& text) {
  std::string out;
  for (char c : trelm::cfb::Utf16ToUtf8(text)) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

bool PrintTextBoxes(ITrelmRegionObj* object) {
  LONG count = 0;
  if (FAILED(object->GetTextBoxCount(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    BSTR id = nullptr, text = nullptr;
    if (FAILED(object->GetIDByIndex(i, &id))) return false;
    const trelm::Bstr ownedId(id);
    if (FAILED(object->GetCurrentTextByIndex(i, &text))) return false;
    const trelm::Bstr ownedText(text);
    std::cout << i << "\t" << Escaped(Wide(id)) << "\t" << Escaped(Wide(text)) << "\n";
  }
  return static_cast<bool>(std::cout.flush());
}

// Lone CR and lone LF as CR LF, the line break of the system's texts.
std::string CrLf(const std::string& text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') {
      out += "\r\n";
      ++k;
    } else if (text[k] == '\r' || text[k] == '\n') {
      out += "\r\n";
    } else {
      out.push_back(text[k]);
    }
  }
  return out;
}

class ProgressBar {
 public:
  explicit ProgressBar(std::size_t total) : m_total(total), m_shown(isatty(2) == 1) {}
  ~ProgressBar() {
    if (m_shown && m_drawn) std::cerr << "\n";
  }
  void Show(std::size_t done) {
    if (!m_shown || m_total == 0) return;
    constexpr std::size_t kWidth = 40;
    const std::size_t filled = done * kWidth / m_total;
    std::cerr << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] "
              << done << "/" << m_total << std::flush;
    m_drawn = true;
  }

 private:
  std::size_t m_total;
  bool m_shown;
  bool m_drawn = false;
};

// A loaded region object with the command line's texts and grid applied.
struct Session {
  EngineRegistration registration;
  trelm::ComPtr<ITrelmRegionObj> object;
};

// An ID that no text box has: an error (kExitNoSuchTextBox), or with --allow-missing a warning;
// `what` says where the ID came from. 0 when the tool goes on.
int MissingTextBox(const RenderOptions& o, const std::string& what, const std::string& id) {
  const std::string message = what + ": no text box has the ID \"" + id + "\"";
  if (o.allowMissing) {
    std::cerr << "trelm render: warning: " << message << "\n";
    return 0;
  }
  std::cerr << "trelm render: " << message << " (--allow-missing lets it pass)\n";
  return kExitNoSuchTextBox;
}

int Open(const RenderOptions& o, Session& session) {
  std::string engine = o.engine;
  HRESULT hr = E_INVALIDARG;
  if (engine.empty()) {
    // The reference engine where the tool has it, else the idle one.
    engine = "reference";
    hr = session.registration.Register(engine);
    if (hr == E_INVALIDARG) engine = "none", hr = session.registration.Register(engine);
  } else {
    hr = session.registration.Register(engine);
  }
  if (FAILED(hr)) {
    return Fail(hr == E_INVALIDARG ? "unknown engine \"" + engine + "\" (known: reference, none)"
                                   : "cannot register the engine (" + HresultText(hr) + ")");
  }
  if (const HRESULT created = CTrelmRegionObj::CreatorClass::CreateInstance(
          nullptr, IID_ITrelmRegionObj,
          reinterpret_cast<void**>(session.object.ReleaseAndGetAddressOf()));
      FAILED(created)) {
    return Fail("cannot create the region object (" + HresultText(created) + ")");
  }
  ITrelmRegionObj* object = session.object.Get();
  const trelm::Bstr path = ToBstr(o.input);
  if (!path) return Fail(o.input + ": the path is not UTF-8");
  if (FAILED(object->LoadRegion(path.get()))) {
    // The object was made here without an outer object: the interface is the class's own.
    const trelm::region::LoadDiagnosis why =
        static_cast<CTrelmRegionObj*>(object)->LastLoadDiagnosis();
    return Fail(o.input + ": " + trelm::region::Describe(why));
  }
  for (const std::string& item : o.texts) {
    std::string id, text;
    if (!SplitAssignment(item, id, text)) return Fail("--text " + item + ": expected ID=TEXT");
    const trelm::Bstr bstrId = ToBstr(id), bstrText = ToBstr(text);
    if (!bstrId || !bstrText) return Fail("--text " + item + ": not UTF-8");
    if (!HasTextBoxId(object, *trelm::cfb::Utf8ToUtf16(id))) {
      if (const int status = MissingTextBox(o, "--text " + item, id)) return status;
    }
    if (const HRESULT set = object->SetNewTextByID(bstrId.get(), bstrText.get()); FAILED(set)) {
      return Fail("--text " + item + ": refused (" + HresultText(set) + ")");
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
    if (const HRESULT set = object->SetNewTextByIndex(index, bstrText.get()); FAILED(set)) {
      return Fail("--index " + item + ": no text box " + number + " (" + HresultText(set) + ")");
    }
  }
  if (o.grid) object->SetFillGrid(1);
  return 0;
}

int DrawTo(ITrelmRegionObj* object, const RenderOptions& o, const std::string& output) {
  LONG width = 0, height = 0;
  if (const HRESULT hr = object->GetRegionSize(&width, &height); FAILED(hr)) {
    return Fail("cannot read the region's size (" + HresultText(hr) + ")");
  }
  const std::uint64_t bytes = static_cast<std::uint64_t>(width < 0 ? 0 : width) *
                              static_cast<std::uint64_t>(height < 0 ? 0 : height) * 4;
  if (width <= 0 || height <= 0 || bytes > 0x7FFFFFFF) {
    return Fail(o.input + ": the region is " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels; nothing can be drawn");
  }
  std::vector<BYTE> image(static_cast<std::size_t>(bytes));
  if (const HRESULT hr = object->Draw(image.data(), static_cast<LONG>(bytes), 1); FAILED(hr)) {
    return Fail("Draw failed (" + HresultText(hr) + ")");
  }
  const bool written =
      o.bmp ? WriteBmp(output, width, height, image) : WritePng(output, width, height, image);
  if (!written) return Fail(output + ": cannot write");
  return 0;
}

// The image names of a batch, from the `file` column or by row number; empty on an error.
bool BatchNames(const std::vector<CsvRow>& rows, std::ptrdiff_t fileColumn, const char* extension,
                std::vector<std::string>& names) {
  std::map<std::string, std::size_t> seen;
  const std::size_t digits = std::max<std::size_t>(4, std::to_string(rows.size() - 1).size());
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::string name;
    if (fileColumn >= 0) {
      name = rows[r][static_cast<std::size_t>(fileColumn)];
      if (name.empty() || name == "." || name == ".." ||
          name.find_first_of("/\\") != std::string::npos) {
        Fail("row " + std::to_string(r) + ": \"" + name + "\" is not a file name");
        return false;
      }
      if (std::filesystem::path(name).extension().empty()) name += extension;
    } else {
      const std::string number = std::to_string(r);
      name = std::string(digits - std::min(digits, number.size()), '0') + number + extension;
    }
    if (const auto [it, fresh] = seen.emplace(name, r); !fresh) {
      Fail("rows " + std::to_string(it->second) + " and " + std::to_string(r) + " both write \"" +
           name + "\"");
      return false;
    }
    names.push_back(name);
  }
  return true;
}

int Batch(ITrelmRegionObj* object, const RenderOptions& o) {
  std::ifstream in(o.csv, std::ios::binary);
  if (!in) return Fail(o.csv + ": cannot open");
  std::stringstream content;
  content << in.rdbuf();
  std::vector<CsvRow> rows;
  std::string error;
  if (!ParseCsv(content.str(), rows, error)) return Fail(o.csv + ": " + error);
  if (rows.empty()) return Fail(o.csv + ": no header row");
  const CsvRow& header = rows[0];
  std::ptrdiff_t fileColumn = -1;
  std::vector<trelm::Bstr> ids(header.size());
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (header[c] == "file") {
      if (fileColumn >= 0) return Fail(o.csv + ": two columns named \"file\"");
      fileColumn = static_cast<std::ptrdiff_t>(c);
      continue;
    }
    ids[c] = ToBstr(header[c]);
    if (!ids[c]) return Fail(o.csv + ": column " + std::to_string(c + 1) + " is not UTF-8");
    if (!HasTextBoxId(object, *trelm::cfb::Utf8ToUtf16(header[c]))) {
      if (const int status =
              MissingTextBox(o, o.csv + ": column " + std::to_string(c + 1), header[c]))
        return status;
    }
  }
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].size() != header.size()) {
      return Fail(o.csv + ": row " + std::to_string(r) + " has " + std::to_string(rows[r].size()) +
                  " fields, the header " + std::to_string(header.size()));
    }
  }
  std::vector<std::string> names;
  if (!BatchNames(rows, fileColumn, o.bmp ? ".bmp" : ".png", names)) return 1;
  if (!o.list) {
    std::error_code ec;
    std::filesystem::create_directories(o.outDir, ec);
    if (ec) return Fail(o.outDir + ": cannot create the directory (" + ec.message() + ")");
  }
  ProgressBar progress(o.list ? 0 : rows.size() - 1);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < header.size(); ++c) {
      if (static_cast<std::ptrdiff_t>(c) == fileColumn) continue;
      const trelm::Bstr text = ToBstr(CrLf(rows[r][c]));
      if (!text) return Fail(o.csv + ": row " + std::to_string(r) + ": not UTF-8");
      if (const HRESULT hr = object->SetNewTextByID(ids[c].get(), text.get()); FAILED(hr)) {
        return Fail(o.csv + ": row " + std::to_string(r) + ": refused (" + HresultText(hr) + ")");
      }
    }
    if (o.list) {
      std::cout << "row " << r << ": " << names[r - 1] << "\n";
      if (!PrintTextBoxes(object)) return Fail("cannot list the text boxes");
      continue;
    }
    const std::string output = (std::filesystem::path(o.outDir) / names[r - 1]).string();
    if (const int status = DrawTo(object, o, output)) return status;
    progress.Show(r);
  }
  return 0;
}

int Render(const RenderOptions& o) {
  if (!o.csv.empty() && o.outDir.empty() && !o.list) return Fail("--csv needs --out DIR");
  if (!o.outDir.empty() && o.csv.empty()) return Fail("--out needs --csv ROWS.csv");
  if (!o.output.empty() && !o.csv.empty()) return Fail("--output and --csv exclude each other");
  if (o.output.empty() && o.csv.empty() && !o.list)
    return Fail("say where to write: -o OUT.png, --csv ROWS.csv --out DIR, or --list");
  Session session;
  if (const int status = Open(o, session)) return status;
  ITrelmRegionObj* object = session.object.Get();
  if (!o.csv.empty()) return Batch(object, o);
  if (o.list) {
    if (!PrintTextBoxes(object)) return Fail("cannot list the text boxes");
    if (o.output.empty()) return 0;
  }
  return DrawTo(object, o, o.output);
}

}  // namespace

void RegisterCommand_render(CLI::App& app, int& status) {
  CLI::App* sub = app.add_subcommand("render", "draw a region file into a PNG (or BMP) image");
  auto o = std::make_shared<RenderOptions>();
  sub->add_option("FILE", o->input, "region file")->required();
  sub->add_option("-o,--output", o->output, "image file to write");
  sub->add_option("--csv", o->csv,
                  "batch: one image per row; the header names text box IDs, a column `file` the "
                  "image names")
      ->type_name("ROWS.csv");
  sub->add_option("--out", o->outDir, "batch: directory for the images")->type_name("DIR");
  sub->add_flag("--list", o->list,
                "print index, ID and current text of every text box (with --csv: after each row, "
                "drawing nothing)");
  sub->add_option("--text", o->texts, "replace the text of the text box ID (SetNewTextByID)")
      ->type_name("ID=TEXT");
  sub->add_option("--index", o->indexed, "replace the text of text box N (SetNewTextByIndex)")
      ->type_name("N=TEXT");
  sub->add_flag("--grid", o->grid, "draw the fill grid (SetFillGrid(1))");
  sub->add_flag("--bmp", o->bmp, "write a 32-bit bitmap file of the buffer as Draw wrote it");
  sub->add_option("--engine", o->engine,
                  "render engine: reference (the default) or none (draws nothing)");
  sub->add_flag("--allow-missing", o->allowMissing,
                "a --text or CSV column naming no text box warns instead of failing (exit 2)");
  sub->callback([o, &status] { status = Render(*o); });
}

}  // namespace trelm::tool
