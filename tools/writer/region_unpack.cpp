// Stream bytes to the JSON description. Every list of records is split by its framing; each record
// is decoded by the natural form of its place when that form writes exactly its bytes, else it
// becomes a raw item. A record whose length reaches past its container keeps that length (the
// natural forms and raw items both accept "length") and holds the bytes that are there, so cut
// and overhanging records come back as they were. As a last guard every stream is packed again
// and compared; a stream that differs is given record by record in raw form.
#include "tools/writer/region_unpack.h"
#include "region/record_tags.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/cfb/utf8.h"
#include "tools/writer/cp1252.h"
#include "tools/writer/engine_json.h"

namespace trelm::writer {

namespace {

using json = nlohmann::json;

using namespace trelm::region::tags;

// Nesting deeper than this is given as raw bytes (no description needs it, and damaged input
// must not exhaust the stack).
constexpr int kMaxDepth = 48;

using View = std::basic_string_view<std::uint8_t>;

// Reads four bytes, lowest first, so 05 10 00 00 gives 0x1005, which is 4101. There is no bounds
// check here: the caller must make sure that at + 4 does not pass the end of the view.
std::int32_t I32(View v, std::size_t at) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(v[at]) | static_cast<std::uint32_t>(v[at + 1]) << 8 |
      static_cast<std::uint32_t>(v[at + 2]) << 16 | static_cast<std::uint32_t>(v[at + 3]) << 24);
}

// One element of a list of records: a record (its payload is what the list holds of it, which is
// less than `length` when the record is cut short), or bytes too few for a header.
struct Piece {
  // False marks loose bytes; tag and length then stay 0 and mean nothing, so test this field
  // before reading them.
  bool record = false;
  std::int32_t tag = 0;
  // The length field exactly as stored. It can be negative or larger than payload, which is why
  // sizes are taken from payload and this value is kept only to be written back.
  std::int32_t length = 0;
  // A view into the bytes given to Split, not a copy, so those bytes must outlive the piece.
  View payload;  // for bytes: the bytes

  // The payload is all there: the length field says exactly its size.
  bool whole() const { return length >= 0 && static_cast<std::size_t>(length) == payload.size(); }
};

// Walks the bytes header by header without looking inside payloads; nested lists are split by
// calling this again on a payload. Each pass either moves on by at least the 8 header bytes or
// stops, so lengths of zero or below cannot make it loop forever. Empty input gives an empty list.
std::vector<Piece> Split(View bytes) {
  std::vector<Piece> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    Piece p;
    // One to seven bytes remain, too few for a tag and a length. They become the last piece, so
    // nothing of the input is lost.
    if (bytes.size() - at < 8) {
      p.payload = bytes.substr(at);
      out.push_back(p);
      break;
    }
    p.record = true;
    p.tag = I32(bytes, at);
    p.length = I32(bytes, at + 4);
    at += 8;
    // A negative length writes a header alone; what follows is the next piece.
    const std::size_t size =
        p.length < 0 ? 0
                     : std::min<std::size_t>(static_cast<std::size_t>(p.length), bytes.size() - at);
    // A record that claims 100 bytes with 6 left gets a payload of 6 while p.length stays 100.
    // whole() is then false and the forms know to keep the length.
    p.payload = bytes.substr(at, size);
    at += size;
    out.push_back(p);
  }
  return out;
}

std::string HexText(View bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    s.push_back(kDigits[b >> 4]);
    s.push_back(kDigits[b & 0xF]);
  }
  return s;
}

// Goes through unsigned so that negative values print as their bit pattern: -1 becomes 0xFFFFFFFF
// and 255 becomes 0x000000FF.
std::string Hex32(std::int32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

// The fallback for whatever has no natural form. Loose bytes become {"hex": ...} and a record
// becomes {"raw": {...}}, so the two stay distinct in the description.
json Raw(const Piece& p) {
  if (!p.record) return json{{"hex", HexText(p.payload)}};
  json raw{{"tag", p.tag}};
  // Left out when it equals the payload size, as the hex text already gives that number. A cut or
  // negative length cannot be worked out from the bytes and must be stated.
  if (!p.whole()) raw["length"] = p.length;
  if (!p.payload.empty()) raw["hex"] = HexText(p.payload);
  return json{{"raw", raw}};
}

// Recognises the two shapes Raw gives. "hex" counts only as the sole key, so that a form with
// further keys is not mistaken for loose bytes.
bool IsRaw(const json& item) {
  return item.is_object() && (item.contains("raw") || (item.contains("hex") && item.size() == 1));
}

// "length" (or `key`) for a record whose length field differs from the bytes it holds.
void KeepLength(json& form, const Piece& p, const char* key = "length") {
  // Covers negative lengths too, because whole() is false for them.
  if (!p.whole()) form[key] = p.length;
}

std::string Ansi(View bytes) {
  return Windows1252ToUtf8(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// UTF-16LE units as UTF-8, when they are whole units forming whole characters.
std::optional<std::string> Utf16(View bytes) {
  if (bytes.size() % 2) return std::nullopt;
  std::u16string units;
  for (std::size_t k = 0; k < bytes.size(); k += 2)
    units.push_back(static_cast<char16_t>(bytes[k] | bytes[k + 1] << 8));
  // Checks the surrogate pairs before converting, since an unpaired half has no exact UTF-8 form
  // and could not be written back. D83D DE00 passes as one character; D83D at the end or before an
  // ordinary letter refuses the whole text.
  for (std::size_t k = 0; k < units.size(); ++k) {
    const char16_t c = units[k];
    if (c >= 0xD800 && c < 0xDC00) {
      if (k + 1 == units.size() || units[k + 1] < 0xDC00 || units[k + 1] >= 0xE000)
        return std::nullopt;
      // Steps over the low half just checked; otherwise the next pass would see it as a stray one
      // and refuse the text.
      ++k;
    } else if (c >= 0xDC00 && c < 0xE000) {
      return std::nullopt;
    }
  }
  return trelm::cfb::Utf16ToUtf8(units);
}

// A record of `count` little-endian 32-bit values, all there and nothing else.
std::optional<std::vector<std::int32_t>> Ints(const Piece& p, std::size_t count) {
  // Asking for whole() keeps a cut or overhanging record from passing as a plain value. With count
  // 3 the record must hold exactly 12 bytes and its length field must say 12.
  if (!p.record || !p.whole() || p.payload.size() != 4 * count) return std::nullopt;
  std::vector<std::int32_t> v;
  for (std::size_t k = 0; k < count; ++k) v.push_back(I32(p.payload, 4 * k));
  return v;
}

std::optional<std::int32_t> Int(const Piece& p) {
  const auto v = Ints(p, 1);
  if (!v) return std::nullopt;
  return (*v)[0];
}

// An item for a "records" list: one-value items carry the record's length when it differs from
// the content; the forms of containers carry it inside themselves.
json ValueItem(const char* key, const std::optional<json>& value, const Piece& p) {
  // No value means the record did not decode, so the item falls back to its raw form.
  if (!value) return Raw(p);
  json item{{key, *value}};
  KeepLength(item, p);
  return item;
}

// ---- Text box content ------------------------------------------------------------------------

std::optional<json> TextRecord(const Piece& p) {
  // The payload starts with two 32-bit values, id and param, and the text follows at offset 8.
  // Anything shorter cannot hold both and is left to the caller to give as raw.
  if (!p.record || (p.tag != kWideText && p.tag != kCodePageText) || p.payload.size() < 8)
    return std::nullopt;
  json form = json::object();
  const View text = p.payload.substr(8);
  if (p.tag == kWideText) {
    // The key chosen here also records the tag: wide and wideHex stand for kWideText, codepage and
    // codepageHex for kCodePageText. The hex variants keep text that would not survive conversion.
    if (const auto utf8 = Utf16(text)) {
      form["wide"] = *utf8;
    } else {
      form["wideHex"] = HexText(text);
    }
  } else {
    // Code page text is stored as two-byte cells with the character first and a zero second: 41 00
    // 42 00 reads as "AB". An odd size or one non-zero second byte sends the whole text to
    // codepageHex.
    bool cells = text.size() % 2 == 0;
    std::string bytes;
    for (std::size_t k = 0; cells && k < text.size(); k += 2) {
      if (text[k + 1] != 0) cells = false;
      bytes.push_back(static_cast<char>(text[k]));
    }
    if (cells) {
      form["codepage"] = Windows1252ToUtf8(bytes);
    } else {
      form["codepageHex"] = HexText(text);
    }
  }
  // A zero id or param is left out, which keeps the common text down to a single key; String
  // relies on that for its shortest form.
  if (const std::int32_t id = I32(p.payload, 0)) form["id"] = id;
  if (const std::int32_t param = I32(p.payload, 4)) form["param"] = param;
  KeepLength(form, p);
  return form;
}

// Picks the shortest of three forms: a bare JSON string, the object of a single text record, or a
// "records" list. An empty payload gives an empty list, and a value is returned in every case.
std::optional<json> String(const Piece& p) {
  const std::vector<Piece> inner = Split(p.payload);
  if (inner.size() == 1) {
    if (auto text = TextRecord(inner[0])) {
      // Only a lone "wide" key may shrink to a bare string. An id, a param or a kept length adds a
      // second key, and a string record that is not whole needs somewhere to store its own length.
      if (text->size() == 1 && text->contains("wide") && p.whole()) return (*text)["wide"];
      // The outer length needs its own key, because "length" in this object belongs to the inner
      // text record.
      KeepLength(*text, p, "stringLength");
      return text;
    }
  }
  json records = json::array();
  for (const Piece& q : inner) {
    const auto text = TextRecord(q);
    records.push_back(text ? *text : Raw(q));
  }
  json form{{"records", records}};
  KeepLength(form, p);
  return form;
}

// Builds the ordered records list and the keyed form in one pass and decides at the end. The keyed
// form is chosen only if its fixed writing order matches the order found.
std::optional<json> Paragraph(const Piece& p) {
  static const std::pair<std::int32_t, const char*> kValues[] = {{kValue3202, "value3202"},
                                                                 {kValue3203, "value3203"},
                                                                 {kValue3204, "value3204"},
                                                                 {kTriple3205, "triple3205"},
                                                                 {kTriple3206, "triple3206"}};
  json records = json::array();
  json keyed = json::object();
  json strings = json::array();
  bool keyedForm = true;
  std::size_t nextValue = 0;  // the keyed form writes the values in kValues order, then strings
  for (const Piece& q : Split(p.payload)) {
    std::optional<json> value;
    const char* key = nullptr;
    std::size_t rank = 0;
    for (std::size_t k = 0; k < std::size(kValues); ++k) {
      if (q.record && q.tag == kValues[k].first) {
        key = kValues[k].second;
        rank = k;
        // The first three entries of kValues hold one integer and the last two hold three, so this
        // test depends on the order of that table.
        if (k < 3) {
          if (const auto v = Int(q)) value = *v;
        } else if (const auto v = Ints(q, 3)) {
          value = *v;
        }
      }
    }
    if (key && value) {
      records.push_back(ValueItem(key, value, q));
      // Values must come in rising table order and before any string. value3203 followed by
      // value3202 has rank 0 against nextValue 2, so the records form is used; a repeated value
      // fails the same way, while skipped ones are fine.
      if (!strings.empty() || rank < nextValue) keyedForm = false;
      nextValue = rank + 1;
      keyed[key] = *value;
      continue;
    }
    std::optional<json> string;
    if (q.record && q.tag == kString) string = String(q);
    records.push_back(string ? json{{"string", *string}} : Raw(q));
    // Pieces that are not strings, and values that did not decode, join this list as raw items.
    // They do not rule out the keyed form by themselves, but a value decoded after them does.
    strings.push_back(string ? *string : Raw(q));
  }
  json form = keyedForm ? keyed : json{{"records", records}};
  if (keyedForm && !strings.empty()) form["strings"] = strings;
  KeepLength(form, p);
  return form;
}

std::optional<json> Page(const Piece& p) {
  json records = json::array();
  json paragraphs = json::array();
  std::optional<json> values;
  bool keyedForm = true;
  std::size_t index = 0;
  for (const Piece& q : Split(p.payload)) {
    if (q.record && q.tag == kValues5102) {
      const auto v = Ints(q, 4);
      if (v) {
        records.push_back(ValueItem("values5102", json(*v), q));
        // The keyed form writes values5102 ahead of the paragraphs, so it fits only as the very
        // first piece. A second one has an index above 0 and is caught here too.
        if (index != 0) keyedForm = false;
        values = *v;
        ++index;
        continue;
      }
    }
    std::optional<json> paragraph;
    if (q.record && q.tag == kParagraph) paragraph = Paragraph(q);
    records.push_back(paragraph ? json{{"paragraph", *paragraph}} : Raw(q));
    // A kValues5102 record of the wrong size also ends up here as a raw item, in its place among
    // the paragraphs.
    paragraphs.push_back(paragraph ? *paragraph : Raw(q));
    ++index;
  }
  json form = json::object();
  if (keyedForm) {
    if (values) form["values5102"] = *values;
    if (!paragraphs.empty()) form["paragraphs"] = paragraphs;
  } else {
    form["records"] = records;
  }
  KeepLength(form, p);
  return form;
}

// ---- Object list -----------------------------------------------------------------------------

const char* TypeName(std::int32_t type) {
  static const char* const kNames[] = {"textbox", "rect",   "roundRect", "square", "roundSquare",
                                       "oval",    "circle", "hline",     "vline",  "vectorList"};
  // Type 1 is "textbox" and type 10 is "vectorList". For any other number the null makes Object
  // write the number itself.
  return type >= 1 && type <= 10 ? kNames[type - 1] : nullptr;
}

json Data(const Piece& p) {
  json records = json::array();
  json keyed = json::object();
  json pages = json::array();
  bool keyedForm = true;
  int stage = 0;  // keyed order: 5002 (1), pages (2), 9202 (3), 9203 (4)
  const auto order = [&](int s, bool repeatable) {
    // Steps may be skipped but not go back: a page after drawId is stage 2 after 3 and clears
    // keyedForm. Only pages may repeat, since they are kept in an array while the other keys hold
    // one value.
    if (s < stage || (s == stage && !repeatable)) keyedForm = false;
    stage = s;
  };
  for (const Piece& q : Split(p.payload)) {
    if (q.record && q.tag == kValues5002) {
      if (const auto v = Ints(q, 2)) {
        records.push_back(ValueItem("values5002", json(*v), q));
        order(1, false);
        keyed["values5002"] = *v;
        continue;
      }
    } else if (q.record && q.tag == kPage) {
      // Page gives a form for every input, so the result is used without a check.
      const auto page = Page(q);
      records.push_back(json{{"page", *page}});
      order(2, true);
      pages.push_back(*page);
      continue;
    } else if (q.record && (q.tag == kDrawId || q.tag == kVectorId)) {
      if (const auto v = Int(q)) {
        const char* key = q.tag == kDrawId ? "drawId" : "vectorId";
        records.push_back(ValueItem(key, json(*v), q));
        order(q.tag == kDrawId ? 3 : 4, false);
        keyed[key] = *v;
        continue;
      }
    }
    records.push_back(Raw(q));
    // The keyed form has no place for a raw item, so a single piece that did not decode switches
    // the whole data record to "records".
    keyedForm = false;
  }
  json form = json::object();
  if (p.tag != kData) form["tag"] = p.tag;
  KeepLength(form, p);
  if (keyedForm) {
    for (auto& [key, value] : keyed.items()) form[key] = value;
    if (!pages.empty()) form["pages"] = pages;
  } else {
    form["records"] = records;
  }
  return form;
}

bool IsData(const Piece& q) {
  return q.record && (q.tag == kData || q.tag == kOtherData);
}

std::optional<json> Object(const Piece& p) {
  // Three 32-bit values come before the list of records: a class tag, a class length and the type.
  // Without all twelve bytes there is no object form, and ObjectStream gives the record raw.
  if (p.payload.size() < 12) return std::nullopt;
  json form = json::object();
  const std::int32_t type = I32(p.payload, 8);
  if (const char* name = TypeName(type)) {
    form["type"] = name;
  } else {
    form["type"] = type;
  }
  // The class tag and length are mentioned only when they differ from the usual kClass and 4, so
  // an ordinary object shows neither.
  if (I32(p.payload, 0) != kClass) form["classTag"] = I32(p.payload, 0);
  if (I32(p.payload, 4) != 4) form["classLength"] = I32(p.payload, 4);
  KeepLength(form, p);

  const std::vector<Piece> inner = Split(p.payload.substr(12));
  json records = json::array();
  std::optional<std::int32_t> id;
  std::optional<std::vector<std::int32_t>> rect;
  json data = json::array();  // data records and raw items after the id and the rectangle
  bool keyedForm = true;
  for (std::size_t k = 0; k < inner.size(); ++k) {
    const Piece& q = inner[k];
    if (q.record && q.tag == kObjectId) {
      if (const auto v = Int(q)) {
        records.push_back(ValueItem("id", json(*v), q));
        // The id must be the first piece; a second id has k above 0 and clears the flag as well.
        if (k != 0 || !q.whole()) keyedForm = false;
        id = *v;
        continue;
      }
    } else if (q.record && q.tag == kObjectRect) {
      if (const auto v = Ints(q, 4)) {
        records.push_back(ValueItem("rect", json(*v), q));
        // The rectangle belongs right after the id, at index 1, or at index 0 when no id came
        // before it. Any other place, or a second rectangle, leads to the records form.
        if (k != (id ? 1u : 0u)) keyedForm = false;
        rect = *v;
        continue;
      }
    }
    if (IsData(q)) {
      const json d = Data(q);
      records.push_back(json{{"data", d}});
      data.push_back(d);
    } else {
      records.push_back(Raw(q));
      // An id or rectangle of the wrong size comes here as well and keeps its place among the data
      // items.
      data.push_back(Raw(q));
    }
  }
  if (!keyedForm) {
    form["records"] = records;
    return form;
  }
  if (id) form["id"] = *id;
  if (rect) form["rect"] = *rect;
  // Makes sure the merged object still shows that a data record was there. An empty data record
  // has no such key; merged, it would vanish, so it is kept as "data": {} instead.
  const auto hasDataKey = [](const json& d) {
    return d.contains("values5002") || d.contains("pages") || d.contains("drawId") ||
           d.contains("vectorId");
  };
  if (data.size() == 1 && !IsRaw(data[0]) && !data[0].contains("records") && hasDataKey(data[0])) {
    // One data record of the usual kind: its keys join the object's.
    for (auto& [key, value] : data[0].items()) {
      // "tag" and "length" are renamed because the object may have its own "length", which the
      // data record's would otherwise overwrite.
      form[key == "tag" ? "dataTag" : key == "length" ? "dataLength" : key] = value;
    }
  } else if (data.size() == 1 && !IsRaw(data[0])) {
    form["data"] = data[0];
  } else if (!data.empty()) {
    // Several items, or a single raw one, stay in an array; a lone decoded data record is given
    // directly as an object.
    form["data"] = data;
  }
  return form;
}

// ---- Tree ------------------------------------------------------------------------------------

bool IsGroup(const Piece& q) {
  return q.record && (q.tag == kTreeGroup || q.tag == kReference || q.tag == kOtherReference);
}

json Group(const Piece& p, int depth);

// Turns a group record into a folder and calls Group for nested ones, with depth counting the
// levels. Name, flags and children must come in that order for the keyed form; otherwise the same
// pieces are given under "records".
json Folder(const Piece& p, int depth) {
  json records = json::array();
  json form{{"kind", "folder"}};
  json children = json::array();
  bool keyedForm = true;
  int stage = 0;  // name (1), flags (2), children (3)
  for (const Piece& q : Split(p.payload)) {
    // A cut name is not decoded, as this item has no room for its length; it becomes a raw child
    // instead.
    if (q.record && q.tag == kGroupName && q.whole()) {
      const std::string name = Ansi(q.payload);
      records.push_back(json{{"name", name}});
      if (stage >= 1) keyedForm = false;
      stage = 1;
      form["name"] = name;
      continue;
    }
    if (q.record && q.tag == kGroupFlags) {
      if (const auto v = Int(q)) {
        records.push_back(json{{"flags", *v}});
        if (stage >= 2) keyedForm = false;
        stage = 2;
        form["flags"] = *v;
        continue;
      }
    }
    // At the depth limit the group is kept as one raw item with all its bytes, so only readability
    // is lost and not content.
    if (IsGroup(q) && depth < kMaxDepth) {
      const json child = Group(q, depth + 1);
      records.push_back(json{{"group", child}});
      children.push_back(child);
    } else {
      records.push_back(Raw(q));
      children.push_back(Raw(q));
    }
    // From here on a name or flags record is out of order and clears keyedForm.
    stage = 3;
  }
  if (keyedForm) {
    // Written even when empty, so a keyed folder can be told from a reference without "kind". The
    // records form keeps "kind", because references use "records" too.
    form["children"] = children;
    form.erase("kind");
  } else {
    // These were set while walking and are repeated in "records"; left in, each would be described
    // twice.
    form.erase("name");
    form.erase("flags");
    form["records"] = records;
  }
  if (p.tag != kTreeGroup) form["tag"] = p.tag;
  KeepLength(form, p);
  return form;
}

json Reference(const Piece& p) {
  json records = json::array();
  json form{{"kind", "ref"}};
  bool keyedForm = true;
  int stage = 0;  // name (1), flags (2), objectId (3)
  for (const Piece& q : Split(p.payload)) {
    int rank = 0;
    std::optional<json> value;
    const char* key = nullptr;
    if (q.record && q.tag == kReferenceName && q.whole()) {
      rank = 1, key = "name", value = Ansi(q.payload);
    } else if (q.record && q.tag == kReferenceFlags) {
      if (const auto v = Int(q)) rank = 2, key = "flags", value = *v;
    } else if (q.record && q.tag == kReferenceObject) {
      if (const auto v = Int(q)) rank = 3, key = "objectId", value = *v;
    }
    if (!key) {
      records.push_back(Raw(q));
      keyedForm = false;
      continue;
    }
    records.push_back(json{{key, *value}});
    // Ranks must rise strictly. Name then objectId is 1 then 3 and passes; flags then name is 2
    // then 1 and does not, and a repeated key gives an equal rank.
    if (rank <= stage) keyedForm = false;
    stage = rank;
    form[key] = *value;
  }
  if (keyedForm) {
    // objectId alone marks a reference, so "kind" is needed only when it is absent.
    if (form.contains("objectId")) form.erase("kind");
  } else {
    for (const char* k : {"name", "flags", "objectId"}) form.erase(k);
    form["records"] = records;
  }
  if (p.tag != kReference) form["tag"] = p.tag;
  KeepLength(form, p);
  return form;
}

json Group(const Piece& p, int depth) {
  return p.tag == kTreeGroup ? Folder(p, depth) : Reference(p);
}

// ---- Streams ---------------------------------------------------------------------------------

// The window and region streams: one-value items in an array, or the object form when every
// record is natural, whole, and in the order that form writes them.
json Simple(View bytes, const std::vector<std::pair<std::int32_t, const char*>>& keys,
            bool (*decode)(const Piece&, json&)) {
  // The position of a tag in keys is its rank, so the order of that list is the order the object
  // form demands. An empty stream gives an empty object.
  json items = json::array();
  json keyed = json::object();
  bool keyedForm = true;
  std::size_t next = 0;
  for (const Piece& p : Split(bytes)) {
    json value;
    std::size_t rank = keys.size();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (p.record && p.tag == keys[k].first) rank = k;
    }
    // Unknown tags and loose bytes leave rank at keys.size(), and decode is then not called.
    // decode may therefore count on a record with a listed tag.
    if (rank == keys.size() || !decode(p, value)) {
      items.push_back(Raw(p));
      keyedForm = false;
      continue;
    }
    items.push_back(ValueItem(keys[rank].second, value, p));
    // The object form has no place for a length, so a cut string or block, which the decoders
    // accept, must stay in the array where ValueItem adds it.
    if (rank < next || !p.whole()) keyedForm = false;
    next = rank + 1;
    keyed[keys[rank].second] = value;
  }
  return keyedForm ? keyed : items;
}

bool WindowValue(const Piece& p, json& value) {
  if (p.tag == kWindowString) {
    value = Ansi(p.payload);
  } else {
    value = HexText(p.payload);
  }
  return true;
}

bool RegionValue(const Piece& p, json& value) {
  // Text is accepted even when cut, and ValueItem keeps its length; the numbers below must be
  // complete.
  if (p.tag == kEffectFile) {
    value = Ansi(p.payload);
    return true;
  }
  const auto v = Int(p);
  if (!v) return false;
  value = p.tag == kBackgroundColor || p.tag == kEffectMode ? json(Hex32(*v)) : json(*v);
  return true;
}

// Needs nothing but the framing, so it can describe any stream. UnpackStreams falls back on it for
// streams that do not pack back to their bytes.
json RawList(View bytes) {
  json items = json::array();
  for (const Piece& p : Split(bytes)) items.push_back(Raw(p));
  return items;
}

// Takes the first kObjectList record with a length of zero or more as the list; records on either
// side go raw into "before" and "after". Without such a record the result is a plain array of raw
// items.
json ObjectStream(View bytes) {
  const std::vector<Piece> pieces = Split(bytes);
  std::size_t list = 0;
  while (list < pieces.size() &&
         !(pieces[list].record && pieces[list].tag == kObjectList && pieces[list].length >= 0)) {
    ++list;
  }
  if (list == pieces.size()) return RawList(bytes);
  json form = json::object();
  json before = json::array(), after = json::array();
  for (std::size_t k = 0; k < list; ++k) before.push_back(Raw(pieces[k]));
  for (std::size_t k = list + 1; k < pieces.size(); ++k) after.push_back(Raw(pieces[k]));
  if (!before.empty()) form["before"] = before;

  const std::vector<Piece> inner = Split(pieces[list].payload);
  std::size_t first = 0;
  if (!inner.empty() && inner[0].record && inner[0].tag == kSignature && inner[0].whole()) {
    const std::string signature = Ansi(inner[0].payload);
    // Three cases stay apart: no key for the usual signature, a string for a different one, and
    // null when the list does not start with a whole signature record.
    if (signature != kObjectListSignature) form["signature"] = signature;
    first = 1;
  } else {
    form["signature"] = nullptr;
  }
  json objects = json::array();
  for (std::size_t k = first; k < inner.size(); ++k) {
    std::optional<json> object;
    if (inner[k].record && inner[k].tag == kObject) object = Object(inner[k]);
    // Records too short for Object, other tags and loose bytes stay raw at their place, so the
    // order of the list is kept.
    objects.push_back(object ? *object : Raw(inner[k]));
  }
  if (!objects.empty()) form["objects"] = objects;
  KeepLength(form, pieces[list]);
  if (!after.empty()) form["after"] = after;
  return form;
}

// Works like ObjectStream, with the first kTreeGroup record of non-negative length as the root.
// The root gets its own keys, rootName, rootFlags and groups, and does not go through Folder.
json TreeStream(View bytes) {
  const std::vector<Piece> pieces = Split(bytes);
  std::size_t rootAt = 0;
  while (rootAt < pieces.size() && !(pieces[rootAt].record && pieces[rootAt].tag == kTreeGroup &&
                                     pieces[rootAt].length >= 0)) {
    ++rootAt;
  }
  if (rootAt == pieces.size()) return RawList(bytes);
  json form = json::object();
  json before = json::array(), after = json::array();
  for (std::size_t k = 0; k < rootAt; ++k) before.push_back(Raw(pieces[k]));
  for (std::size_t k = rootAt + 1; k < pieces.size(); ++k) after.push_back(Raw(pieces[k]));
  if (!before.empty()) form["before"] = before;

  const Piece& root = pieces[rootAt];
  json records = json::array();
  json groups = json::array();
  bool keyedForm = true;
  int stage = 0;  // rootName (1), rootFlags (2), groups (3)
  for (const Piece& q : Split(root.payload)) {
    if (q.record && q.tag == kGroupName && q.whole()) {
      // The root's name is UTF-16, while Folder and Reference read names as code page text. A name
      // that does not convert falls through and is kept as a raw item among the groups.
      if (const auto name = Utf16(q.payload)) {
        records.push_back(json{{"rootName", *name}});
        if (stage >= 1) keyedForm = false;
        stage = 1;
        form["rootName"] = *name;
        continue;
      }
    } else if (q.record && q.tag == kGroupFlags) {
      if (const auto v = Int(q)) {
        records.push_back(json{{"rootFlags", *v}});
        if (stage >= 2) keyedForm = false;
        stage = 2;
        form["rootFlags"] = *v;
        continue;
      }
    }
    // The root counts as level 0, so its direct groups start at 1.
    const json group = IsGroup(q) ? Group(q, 1) : Raw(q);
    // Raw items stand in "records" as they are; only decoded groups are wrapped, so each entry
    // shows which kind it is.
    records.push_back(IsRaw(group) ? group : json{{"group", group}});
    groups.push_back(group);
    stage = 3;
  }
  if (keyedForm) {
    if (!groups.empty()) form["groups"] = groups;
  } else {
    form.erase("rootName");
    form.erase("rootFlags");
    form["records"] = records;
  }
  KeepLength(form, root);
  if (!after.empty()) form["after"] = after;
  return form;
}

View ViewOf(const Bytes& b) {
  return View(b.data(), b.size());
}

}  // namespace

// Describes the four streams, adds what differs from the defaults and the extra contents, and then
// packs the finished description to test it. The packing must come last, because it needs the
// complete description.
Unpacked UnpackStreams(const RegionStreams& streams) {
  Unpacked result;
  json& d = result.description;
  d = json::object();
  const std::pair<const char*, const Bytes*> four[] = {{"window", &streams.window},
                                                       {"region", &streams.region},
                                                       {"objects", &streams.objects},
                                                       {"tree", &streams.tree}};
  d["window"] = Simple(ViewOf(streams.window), {{kWindowString, "string"}, {kWindowBlock, "block"}},
                       WindowValue);
  // The order of this list is the order a region stream must have to get the object form, so
  // moving an entry changes which streams qualify.
  d["region"] = Simple(ViewOf(streams.region),
                       {{kBackgroundColor, "backgroundColor"},
                        {kEffectFile, "effectFile"},
                        {kWidth, "width"},
                        {kHeight, "height"},
                        {kEffectMode, "effectMode"}},
                       RegionValue);
  d["objects"] = ObjectStream(ViewOf(streams.objects));
  d["tree"] = TreeStream(ViewOf(streams.tree));
  // A missing stream and an empty one both arrive here as no bytes; this list is what tells them
  // apart.
  if (!streams.omit.empty()) d["omit"] = streams.omit;
  if (streams.storageName != kRegionStorage) d["storage"] = streams.storageName;
  if (!streams.extraStorages.empty()) d["extraStorages"] = streams.extraStorages;
  if (!streams.extraStreams.empty()) {
    json extras = json::array();
    for (const auto& extra : streams.extraStreams) {
      // The reference engine's data in its JSON form, when that form writes it exactly.
      if (extra.path == kEngineStreamPath && !d.contains("engine")) {
        // If the engine data has no exact JSON form, it goes on below as an ordinary extra stream
        // in hex.
        if (auto engine = UnpackEngine(extra.bytes)) {
          d["engine"] = std::move(*engine);
          continue;
        }
      }
      json e{{"path", extra.path}};
      if (!extra.bytes.empty()) e["hex"] = HexText(ViewOf(extra.bytes));
      extras.push_back(e);
    }
    if (!extras.empty()) d["extraStreams"] = extras;
  }

  // The guard: what does not pack back to its bytes is given record by record.
  RegionStreams again;
  std::string refused;
  try {
    // Packs the whole description at once, so one part that is refused leaves all four streams
    // without a result and sends each to its raw form.
    again = PackRegion(d);
  } catch (const std::invalid_argument& e) {
    refused = std::string(" (the description did not pack: ") + e.what() + ")";
    again = RegionStreams{};
    again.window = again.region = again.objects = again.tree = Bytes{1};  // differs from all
  }
  const Bytes* packed[] = {&again.window, &again.region, &again.objects, &again.tree};
  for (std::size_t k = 0; k < 4; ++k) {
    // Each stream is judged alone: when only "tree" differs, the other three keep their readable
    // forms.
    if (*packed[k] == *four[k].second) continue;
    d[four[k].first] = RawList(ViewOf(*four[k].second));
    // Tells the caller which streams were given raw, with the packing error added if there was
    // one.
    result.rawFallbacks.push_back(four[k].first + refused);
  }
  return result;
}

namespace {

// Walks the storages depth first and gathers what the four region streams do not cover, under
// paths joined with '/'. skipStorage is the path of the region storage, or empty when the streams
// lie in the root.
void Collect(const trelm::cfb::CompoundFile& file, trelm::cfb::EntryIndex storage,
             const std::string& prefix, const std::string& skipStorage, RegionStreams& out) {
  std::vector<trelm::cfb::EntryInfo> children;
  if (const auto status = file.Children(storage, children); !status.ok())
    throw std::invalid_argument("damaged compound file (" + status.message + ")");
  for (const auto& child : children) {
    const std::string name = trelm::cfb::Utf16ToUtf8(child.name);
    // A '/' inside a name would make paths ambiguous: a stream "a/b" would look the same as stream
    // "b" in storage "a".
    if (name.find('/') != std::string::npos)
      throw std::invalid_argument("element name holds '/': " + name);
    const std::string path = prefix + name;
    if (child.type == trelm::cfb::EntryType::Storage) {
      std::vector<trelm::cfb::EntryInfo> grandchildren;
      file.Children(child.index, grandchildren);
      // Only empty storages need listing, since the others show in the paths of what they hold.
      // The region storage is left out because storageName already names it.
      if (grandchildren.empty() && path != skipStorage) out.extraStorages.push_back(path);
      Collect(file, child.index, path + "/", skipStorage, out);
      continue;
    }
    // The four streams of the region storage are the description's own.
    if (prefix == (skipStorage.empty() ? "" : skipStorage + "/") &&
        (name == kRegionWindowStream || name == kRegionStream || name == kManagerObjectStream ||
         name == kManagerTreeStream)) {
      // Skipped only directly inside the region storage: with "R" as its name the prefix must be
      // "R/". A stream of the same name elsewhere is kept as an extra.
      continue;
    }
    RegionStreams::ExtraStream extra{path, {}};
    if (const auto status = file.ReadStream(child.index, extra.bytes); !status.ok())
      throw std::invalid_argument(path + ": " + status.message);
    out.extraStreams.push_back(std::move(extra));
  }
}

}  // namespace

// Fills the four streams first and collects everything else after that. A stream that is not there
// goes into omit, while one that is there but cannot be read throws std::invalid_argument.
RegionStreams ReadRegionStreams(const trelm::cfb::CompoundFile& file) {
  RegionStreams out;
  trelm::cfb::EntryInfo storage;
  if (file.Find(trelm::cfb::kRootEntry, u"Region Storage", storage).ok() &&
      storage.type == trelm::cfb::EntryType::Storage) {
    // Takes the name from the entry and not from the search text, because Collect compares it with
    // the paths it builds from entry names.
    out.storageName = trelm::cfb::Utf16ToUtf8(storage.name);
  } else {
    out.storageName.clear();
    // Without a region storage, the four streams are looked for directly in the root.
    storage = file.Root();
  }
  const std::pair<const char*, Bytes*> four[] = {{kRegionWindowStream, &out.window},
                                                 {kRegionStream, &out.region},
                                                 {kManagerObjectStream, &out.objects},
                                                 {kManagerTreeStream, &out.tree}};
  for (const auto& [name, bytes] : four) {
    trelm::cfb::EntryInfo entry;
    const auto wide = *trelm::cfb::Utf8ToUtf16(name);
    // The name is compared again so that only the exact spelling counts. Collect compares exactly
    // too, so a stream Find matched under another spelling is listed in omit and kept as an extra
    // stream, not lost between the two.
    if (file.Find(storage.index, wide, entry).ok() && entry.type == trelm::cfb::EntryType::Stream &&
        trelm::cfb::Utf16ToUtf8(entry.name) == name) {
      if (const auto status = file.ReadStream(entry.index, *bytes); !status.ok())
        throw std::invalid_argument(std::string(name) + ": " + status.message);
    } else {
      out.omit.push_back(name);
    }
  }
  // Must run after storageName is settled, since that name decides which streams are skipped.
  Collect(file, trelm::cfb::kRootEntry, "", out.storageName, out);
  return out;
}

// Errors while reading the file pass on to the caller; only a description that does not pack is
// handled inside, by the raw forms.
Unpacked UnpackRegion(const trelm::cfb::CompoundFile& file) {
  return UnpackStreams(ReadRegionStreams(file));
}

}  // namespace trelm::writer
