/*
 * Builds JSON descriptions of regions and turns them into files the tests can load.
 * RegionDescription puts together text boxes and the reference groups that name them, WriteRegion
 * gives the result to the region writer, and Load passes the path to the object as a BSTR. Texts
 * and the paths for the writer are UTF-8, while the paths handed to the tests are wide strings.
 */
#include "tests/component/object_fixture.h"

namespace trelm::componenttest {
namespace {

// Encodes each 16-bit unit on its own, so the text must do without surrogate pairs. For example,
// U+00E9 becomes 0xC3 0xA9.
std::string Utf8(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string PathUtf8(const std::filesystem::path& path) {
  // u8string gives char8_t units, which have to be copied to get a std::string.
  const std::u8string u = path.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace

Json TextBoxObject(const TextBoxSetup& box) {
  Json pages = Json::array();
  for (const std::u16string& page : box.pages) {
    pages.push_back({{"paragraphs", Json::array({{{"value3202", 1},
                                                  {"value3203", 1},
                                                  {"strings", Json::array({Utf8(page)})}}})}});
  }
  return {{"type", "textbox"}, {"id", box.id}, {"rect", {0, 0, 10, 10}}, {"pages", pages}};
}

Json ReferenceGroup(int objectId, const std::string& name, bool shown) {
  return {{"name", name}, {"flags", shown ? 1 : 0}, {"objectId", objectId}};
}

Json RegionDescription(int width, int height, const std::vector<TextBoxSetup>& boxes,
                       Json extraObjects, Json extraGroups) {
  Json objects = Json::array();
  Json groups = Json::array();
  for (const TextBoxSetup& box : boxes) {
    objects.push_back(TextBoxObject(box));
    // Without a group the text box is still in the file as an object, but nothing refers to it.
    if (box.named) groups.push_back(ReferenceGroup(box.id, box.name, box.shown));
  }
  // Extras follow the text boxes, so they do not shift the order in which the boxes are written.
  for (Json& o : extraObjects) objects.push_back(o);
  for (Json& g : extraGroups) groups.push_back(g);
  return {{"region", {{"width", width}, {"height", height}}},
          {"objects", {{"objects", objects}}},
          {"tree", {{"groups", groups}}}};
}

WideString ObjectTest::WriteRegion(const std::string& name, const Json& description) {
  const std::filesystem::path path = m_dir.File(name);
  writer::WriteRegionFile(PathUtf8(path), description);
  return testsupport::ToWide(path);
}

WideString ObjectTest::WriteNonRegionFile(const std::string& name) {
  const std::filesystem::path path = m_dir.File(name);
  testsupport::WriteFile(path, {'n', 'o', 't', ' ', 'a', ' ', 'r', 'e', 'g', 'i', 'o', 'n'});
  return testsupport::ToWide(path);
}

WideString ObjectTest::MissingPath() const {
  return testsupport::ToWide(m_dir.File("missing.rgn"));
}

HRESULT ObjectTest::Load(ITrelmRegionObj* object, const WideString& path) {
  // Passes the length explicitly, so a NUL inside `path` is kept and the object sees the whole
  // string.
  Bstr name(SysAllocStringLen(path.data(), static_cast<UINT>(path.size())));
  return object->LoadRegion(name.get());
}

}  // namespace trelm::componenttest
