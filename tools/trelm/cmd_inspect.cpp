// trelm inspect FILE: loads a region file as the component does and prints the region record as
// JSON. 8-bit strings are decoded with the ANSI code page, wide ones from UTF-16, and both are
// written as UTF-8. The exit status is non-zero when the load fails (the JSON is printed first,
// then the load's diagnosis in words on stderr).
// The load runs with the idle render engine, which accepts every call and draws nothing.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/cfb/utf8.h"
#include "platform/codepage.h"
#include "platform/hresult_text.h"
#include "region/region.h"
#include "tools/trelm/commands.h"
#include "tools/trelm/engine_registration.h"

namespace trelm::tool {

namespace {

using Json = nlohmann::ordered_json;

// Copies unit by unit over the iterator range, which converts the character type to char16_t and
// keeps embedded nulls, because the length comes from the range and not from a terminator.
std::string Wide(const trelm::WideString& text) {
  return trelm::cfb::Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// Goes through UTF-16 so that the JSON receives UTF-8. Raw code page bytes above 0x7F could be
// invalid UTF-8, and dump() throws on such strings by default.
std::string Ansi(const std::string& text) {
  return Wide(trelm::codepage::ThreadAnsiToWide(text));
}

// Writes two digits a byte, high half first and in memory order: the bytes 0x3A 0x05 give "3a05".
// A size of 0 gives an empty string.
std::string Hex(const BYTE* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

// Taking the array by reference lets the compiler deduce N, so a value list that changes its
// length is still printed whole.
template <std::size_t N>
Json Values(const std::int32_t (&values)[N]) {
  Json out = Json::array();
  for (std::int32_t v : values) out.push_back(v);
  return out;
}

Json Paragraph(const CRgnParagraph& paragraph) {
  // Starts as an explicit array because a default Json is null: a paragraph without strings must
  // print [] and not null.
  Json strings = Json::array();
  for (const CRgnString& s : paragraph.strings) {
    strings.push_back(Json{{"id", s.id}, {"param", s.param}, {"text", Wide(s.text)}});
  }
  // Each inner pair begins with a string, which makes the library build an object here, not an
  // array. ordered_json keeps the keys in the order written, so moving a line changes the output.
  return Json{{"value3202", paragraph.value3202},
              {"value3203", paragraph.value3203},
              {"value3204", paragraph.value3204},
              {"triple3205", Values(paragraph.triple3205)},
              {"triple3206", Values(paragraph.triple3206)},
              {"text", Wide(paragraph.text)},
              {"strings", strings}};
}

// Descends from pages to paragraphs to strings, finishing each inner array before it goes into its
// parent.
Json Object(const CRgnObject& object) {
  Json pages = Json::array();
  for (const CRgnPage& page : object.pages) {
    Json paragraphs = Json::array();
    for (const CRgnParagraph& p : page.paragraphs) paragraphs.push_back(Paragraph(p));
    pages.push_back(Json{{"values5102", Values(page.values5102)},
                         {"text", Wide(page.text)},
                         {"paragraphs", paragraphs}});
  }
  // The rectangle is given as its four edges, not as a position and size. The choice of Ansi or
  // Wide follows the field's string type: the name is 8-bit, the text is wide.
  return Json{{"type", object.type},
              {"class", RuntimeClassForType(object.type)->m_lpszClassName},
              {"id", object.id},
              {"rect", Json::array({object.rect.left, object.rect.top, object.rect.right,
                                    object.rect.bottom})},
              {"textId", object.textId},
              {"drawId", object.drawId},
              {"vectorId", object.vectorId},
              {"name", Ansi(object.name)},
              {"text", Wide(object.text)},
              {"flags", object.flags},
              {"values5002", Values(object.values5002)},
              {"pages", pages}};
}

// Groups nest at most kMaxGroupDepth deep, so the recursion is bounded.
Json Group(const CRgnGroup& group) {
  // A group without children ends the recursion and prints an empty array.
  Json children = Json::array();
  for (const CRgnGroup& child : group.children) children.push_back(Group(child));
  return Json{{"name", Ansi(group.name)},
              {"flags", group.flags},
              {"objectId", group.objectId},
              {"children", children}};
}

// Reads the region as it stands, whatever the result says, so a failed load gives the same keys as
// a good one.
Json Record(HRESULT result, const CRgnRegion& region) {
  Json objects = Json::array();
  for (const CRgnObject& object : region.objects) objects.push_back(Object(object));
  Json groups = Json::array();
  for (const CRgnGroup& group : region.groups) groups.push_back(Group(group));
  return Json{{"result", HresultText(result)},
              {"loaded", region.loaded},
              {"width", region.width},
              {"height", region.height},
              {"backgroundColor", region.backgroundColor},
              {"effectMode", region.effectMode},
              {"effectPath", Ansi(region.effectPath)},
              {"directory", Wide(region.directory)},
              {"windowString", Ansi(region.windowString)},
              {"windowBlock", Hex(region.windowBlock, sizeof region.windowBlock)},
              {"rootName", Wide(region.rootName)},
              {"rootFlags", region.rootFlags},
              {"objects", objects},
              {"textBoxes", region.textBoxes},
              {"groups", groups}};
}

int Inspect(const std::string& path) {
  const auto widePath = trelm::cfb::Utf8ToUtf16(path);
  if (!widePath) {
    std::cerr << "trelm inspect: the path is not UTF-8\n";
    return 1;
  }
  // Declared before the region, so it is destroyed after it; registration also has to precede
  // Load, which runs with this engine.
  EngineRegistration engine;
  if (FAILED(engine.Register("none"))) {
    std::cerr << "trelm inspect: cannot register the render engine\n";
    return 1;
  }
  CRgnRegion region;
  const trelm::WideString file(widePath->begin(), widePath->end());
  trelm::region::LoadDiagnosis why;
  const HRESULT hr = region.Load(file.c_str(), &why);
  std::cout << Record(hr, region).dump(2) << "\n";
  // Both tests count: a success code with the loaded flag unset still gives exit status 1.
  if (SUCCEEDED(hr) && region.loaded) return 0;
  std::cerr << "trelm inspect: " << path << ": " << trelm::region::Describe(why) << "\n";
  return 1;
}

}  // namespace

void RegisterCommand_inspect(CLI::App& app, int& status) {
  CLI::App* sub =
      app.add_subcommand("inspect", "load a region file and print its region record as JSON");
  // Shared ownership keeps the string alive after this function returns, since the option writes
  // to it and the callback reads it later, during parsing. The status is captured by reference, so
  // the caller's variable must outlive the parse.
  auto path = std::make_shared<std::string>();
  sub->add_option("FILE", *path, "region file")->required();
  sub->callback([path, &status] { status = Inspect(*path); });
}

}  // namespace trelm::tool
