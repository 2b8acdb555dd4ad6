// The font system on Windows: GDI. The installed families come from EnumFontFamiliesExW, a
// character's coverage from GetFontUnicodeRanges (and, beyond the Basic Multilingual Plane, from
// the font's cmap table), a face's bytes from GetFontData; the default family is the copy of
// DejaVu Sans built into the engine (font_builtin_win32.cpp). Every GDI call is made on one
// memory device context of the process, under one lock.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <hb-ot.h>

#include "engine/text/font_builtin.h"
#include "engine/text/font_lookup.h"

namespace trelm::engine {
namespace {

constexpr char kGdiPrefix[] = "gdi:";
constexpr char kBuiltinPrefix[] = "builtin:";
// How many of the fonts that hold a character SystemFontsFor offers.
constexpr std::size_t kSystemChoices = 3;
// GetFontData's table tag of a whole font collection ('ttcf', bytes in file order).
constexpr DWORD kCollectionTag = 0x66637474;
constexpr DWORD kCmapTag = 0x70616D63;  // 'cmap'

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
  }
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(length, 0)), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
  }
  return utf8;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// An installed outline family and, once asked for, which characters it has.
struct Family {
  std::wstring name;
  bool rangesKnown = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // [first, last], sorted
};

class FontSystem {
 public:
  static FontSystem& Get() {
    static FontSystem system;
    return system;
  }

  std::mutex& mutex() { return m_mutex; }

  // The installed family of that name (any case), or null.
  Family* Find(const std::wstring& name) {
    Families();
    for (Family& family : m_families) {
      if (SameName(family.name, name)) return &family;
    }
    return nullptr;
  }

  std::vector<Family>& Families() {
    if (!m_listed) {
      m_listed = true;
      LOGFONTW pattern{};
      pattern.lfCharSet = DEFAULT_CHARSET;
      EnumFontFamiliesExW(m_dc, &pattern, &FontSystem::AddFamily, reinterpret_cast<LPARAM>(this),
                          0);
      // Name order, so that the choice does not depend on the order GDI lists them in.
      std::sort(m_families.begin(), m_families.end(),
                [](const Family& a, const Family& b) { return a.name < b.name; });
    }
    return m_families;
  }

  // Selects the family's face of that weight and slant into the context; false when GDI would
  // hand over another family.
  bool Select(const std::wstring& family, bool bold, bool italic) {
    if (family.size() >= LF_FACESIZE) return false;
    LOGFONTW font{};
    font.lfHeight = -64;
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = italic ? TRUE : FALSE;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    std::memcpy(font.lfFaceName, family.c_str(), (family.size() + 1) * sizeof(wchar_t));
    HFONT handle = CreateFontIndirectW(&font);
    if (!handle) return false;
    SelectObject(m_dc, handle);
    if (m_selected) DeleteObject(m_selected);  // no longer selected
    m_selected = handle;
    wchar_t face[LF_FACESIZE] = {};
    const int length = GetTextFaceW(m_dc, LF_FACESIZE, face);
    return length > 0 && SameName(std::wstring(face), family);
  }

  HDC dc() const { return m_dc; }

  // The characters `family` has, from GDI's ranges (the Basic Multilingual Plane) and its cmap
  // table (the planes beyond).
  bool Has(Family& family, char32_t c) {
    if (!family.rangesKnown) {
      family.rangesKnown = true;
      if (Select(family.name, false, false)) ReadRanges(family);
    }
    auto it = std::upper_bound(
        family.ranges.begin(), family.ranges.end(), c,
        [](char32_t value, const std::pair<char32_t, char32_t>& r) { return value < r.first; });
    return it != family.ranges.begin() && c <= std::prev(it)->second;
  }

 private:
  FontSystem() : m_dc(CreateCompatibleDC(nullptr)) {}

  static int CALLBACK AddFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM context) {
    auto* self = reinterpret_cast<FontSystem*>(context);
    const std::wstring name = font->lfFaceName;
    // Every kind GDI lists (OpenType fonts with PostScript outlines and colour bitmap fonts are
    // listed as device and raster fonts); a font whose bytes GDI cannot hand over fails to load
    // and is passed over. '@' names are the vertical forms.
    if (name.empty() || name[0] == L'@') return 1;
    for (const Family& known : self->m_families) {
      if (known.name == name) return 1;
    }
    self->m_families.push_back(Family{name, false, {}});
    return 1;
  }

  void ReadRanges(Family& family) {
    const DWORD size = GetFontUnicodeRanges(m_dc, nullptr);
    if (size >= sizeof(GLYPHSET)) {
      std::vector<std::uint8_t> bytes(size);
      auto* set = reinterpret_cast<GLYPHSET*>(bytes.data());
      if (GetFontUnicodeRanges(m_dc, set) == size) {
        for (DWORD i = 0; i < set->cRanges; ++i) {
          const char32_t first = set->ranges[i].wcLow;
          family.ranges.emplace_back(first, first + set->ranges[i].cGlyphs - 1);
        }
      }
    }
    // GDI's ranges stop at U+FFFF: the supplementary planes come from the cmap table itself.
    const DWORD cmapSize = GetFontData(m_dc, kCmapTag, 0, nullptr, 0);
    if (cmapSize != GDI_ERROR && cmapSize > 0 && cmapSize < (16u << 20)) {
      std::vector<char> cmap(cmapSize);
      if (GetFontData(m_dc, kCmapTag, 0, cmap.data(), cmapSize) == cmapSize) {
        AddSupplementary(cmap, family);
      }
    }
    std::sort(family.ranges.begin(), family.ranges.end());
  }

  // The ranges above U+FFFF of a cmap table, read through HarfBuzz (a face of that table alone).
  static void AddSupplementary(std::vector<char>& cmap, Family& family) {
    hb_blob_t* blob = hb_blob_create(cmap.data(), static_cast<unsigned>(cmap.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create_for_tables(
        [](hb_face_t*, hb_tag_t tag, void* data) -> hb_blob_t* {
          return tag == HB_TAG('c', 'm', 'a', 'p')
                     ? hb_blob_reference(static_cast<hb_blob_t*>(data))
                     : nullptr;
        },
        blob, nullptr);
    hb_set_t* set = hb_set_create();
    hb_face_collect_unicodes(face, set);
    hb_codepoint_t first = 0x10000 - 1;
    hb_codepoint_t last = 0;
    while (hb_set_next_range(set, &first, &last)) {
      if (last < 0x10000) continue;
      family.ranges.emplace_back(std::max<char32_t>(first, 0x10000), last);
    }
    hb_set_destroy(set);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }

  std::mutex m_mutex;
  HDC m_dc = nullptr;
  HFONT m_selected = nullptr;
  bool m_listed = false;
  std::vector<Family> m_families;
};

std::string GdiId(const std::wstring& family, bool bold, bool italic) {
  return std::string(kGdiPrefix) + (bold ? "b" : "r") + (italic ? "i" : "u") + ":" + Utf8(family);
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The face of `bytes` (a font or a collection) whose family name is `family`: the legacy or the
// typographic family of its name table, in English.
int FaceIndexOf(hb_blob_t* bytes, const std::string& family) {
  const unsigned count = hb_face_count(bytes);
  if (count <= 1) return 0;
  for (unsigned i = 0; i < count; ++i) {
    hb_face_t* face = hb_face_create(bytes, i);
    bool match = false;
    for (hb_ot_name_id_t id : {HB_OT_NAME_ID_FONT_FAMILY, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY}) {
      char name[256] = {};
      unsigned size = sizeof name;
      if (hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &size, name) > 0 &&
          SameName(Wide(name), Wide(family))) {
        match = true;
      }
    }
    hb_face_destroy(face);
    if (match) return static_cast<int>(i);
  }
  return 0;
}

hb_blob_t* OwnedBlob(std::vector<char>&& bytes) {
  auto* owned = new std::vector<char>(std::move(bytes));
  return hb_blob_create(owned->data(), static_cast<unsigned>(owned->size()),
                        HB_MEMORY_MODE_READONLY, owned,
                        [](void* data) { delete static_cast<std::vector<char>*>(data); });
}

}  // namespace

FontSource DefaultFont(bool bold) {
  FontSource source;
  source.id = std::string(kBuiltinPrefix) + (bold ? "bold" : "regular");
  return source;
}

FontSource FindFamily(const std::string& family, bool bold, bool italic, bool) {
  // GDI maps any name to some font; only a family that is installed is taken, so that a missing
  // family draws in the default family, as with fontconfig's configuration on Debian.
  FontSystem& system = FontSystem::Get();
  std::lock_guard<std::mutex> lock(system.mutex());
  const Family* found = system.Find(Wide(family));
  if (!found) return {};
  FontSource source;
  source.id = GdiId(found->name, bold, italic);
  return source;
}

std::vector<FontSource> SystemFontsFor(char32_t c, const std::string&, bool bold, bool italic) {
  std::vector<FontSource> found;
  FontSystem& system = FontSystem::Get();
  std::lock_guard<std::mutex> lock(system.mutex());
  for (Family& family : system.Families()) {
    if (found.size() >= kSystemChoices) break;
    if (system.Has(family, c)) found.push_back(FontSource{GdiId(family.name, bold, italic), 0});
  }
  return found;
}

hb_blob_t* LoadFontBytes(const FontSource& source, int& index) {
  index = 0;
  if (StartsWith(source.id, kBuiltinPrefix)) {
    const BuiltinFont font = DejaVuSans(source.id == std::string(kBuiltinPrefix) + "bold");
    if (!font.data || font.size == 0) return nullptr;
    return hb_blob_create(reinterpret_cast<const char*>(font.data),
                          static_cast<unsigned>(font.size), HB_MEMORY_MODE_READONLY, nullptr,
                          nullptr);
  }
  if (StartsWith(source.id, kGdiPrefix)) {
    // "gdi:" weight ('b' or 'r'), slant ('i' or 'u'), ':', the family.
    if (source.id.size() < 8) return nullptr;
    const bool bold = source.id[4] == 'b';
    const bool italic = source.id[5] == 'i';
    const std::string family = source.id.substr(7);
    std::vector<char> bytes;
    {
      FontSystem& system = FontSystem::Get();
      std::lock_guard<std::mutex> lock(system.mutex());
      if (!system.Select(Wide(family), bold, italic)) return nullptr;
      // The whole collection where the face is one of several (FreeType takes the face by
      // index), else the font.
      DWORD table = kCollectionTag;
      DWORD size = GetFontData(system.dc(), table, 0, nullptr, 0);
      if (size == GDI_ERROR) {
        table = 0;
        size = GetFontData(system.dc(), table, 0, nullptr, 0);
      }
      if (size == GDI_ERROR || size == 0 || size > kMaxFontBytes) return nullptr;
      bytes.resize(size);
      if (GetFontData(system.dc(), table, 0, bytes.data(), size) != size) return nullptr;
    }
    hb_blob_t* blob = OwnedBlob(std::move(bytes));
    index = FaceIndexOf(blob, family);
    return blob;
  }
  // A font file named by the caller (UTF-8).
  std::ifstream in(std::filesystem::path(std::u8string(source.id.begin(), source.id.end())),
                   std::ios::binary);
  if (!in) return nullptr;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty() || bytes.size() > kMaxFontBytes) return nullptr;
  index = source.index;
  return OwnedBlob(std::move(bytes));
}

}  // namespace trelm::engine
