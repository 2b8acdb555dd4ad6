// JSON description of a region file to the bytes of its four streams. The schema is documented in
// tools/writer/region_schema.md. Every natural form produces the records the loader reads; raw
// items ({"raw": ...}, {"hex": ...}) may stand in any list of records, and most records accept a
// "length" that replaces the one the writer would compute, so damaged files are written as easily
// as sound ones. Unknown keys are errors, so a misspelt fixture fails loudly instead of silently
// losing a record.
#include <algorithm>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/writer/engine_json.h"
#include "tools/writer/json_items.h"
#include "tools/writer/record_builder.h"
#include "tools/writer/region_writer.h"

namespace trelm::writer {

namespace {

using namespace trelm::writer::json_items;

// Record tags of the four streams.
enum Tag : std::int32_t {
  kWindowString = 3002,
  kWindowBlock = 3003,
  kBackgroundColor = 3004,
  kEffectFile = 3006,
  kWidth = 3007,
  kHeight = 3008,
  kEffectMode = 3009,
  kParagraph = 3201,
  kValue3202 = 3202,
  kValue3203 = 3203,
  kValue3204 = 3204,
  kTriple3205 = 3205,
  kTriple3206 = 3206,
  kString = 3401,
  kCodePageText = 3403,
  kWideText = 3404,
  kValues5002 = 5002,
  kPage = 5101,
  kValues5102 = 5102,
  kObjectList = 9000,
  kSignature = 9001,
  kObject = 9101,
  kClass = 9102,
  kObjectId = 9103,
  kObjectRect = 9104,
  kData = 9201,
  kDrawId = 9202,
  kVectorId = 9203,
  kTreeGroup = 10101,
  kGroupName = 10102,
  kGroupFlags = 10103,
  kReference = 10201,
  kReferenceName = 10202,
  kReferenceFlags = 10203,
  kReferenceObject = 10204,
};

// ---- Region Window Stream and Region Stream --------------------------------------------------

Bytes Block(const json& v, const std::string& at) {
  if (v.is_string()) return Hex(v, at);
  if (!v.is_array()) Fail(at, "expected hexadecimal digits or an array of bytes");
  Bytes out;
  for (std::size_t k = 0; k < v.size(); ++k) {
    const std::uint32_t b = Bits32(v[k], Index(at, k));
    if (b > 0xFF) Fail(Index(at, k), "not a byte");
    out.push_back(static_cast<std::uint8_t>(b));
  }
  return out;
}

void EmitWindowItem(const json& item, RecordBuilder& out, const std::string& at) {
  const std::string key = ItemKey(item, {"string", "block"}, at);
  const auto length = LengthOf(item, "length", at);
  if (key == "string") {
    out.Record(kWindowString, RecordBuilder().Ansi(Ansi(item[key], Child(at, key))), length);
  } else {
    out.Record(kWindowBlock, Block(item[key], Child(at, key)), length);
  }
}

void EmitRegionItem(const json& item, RecordBuilder& out, const std::string& at) {
  const std::string key =
      ItemKey(item, {"backgroundColor", "effectFile", "width", "height", "effectMode"}, at);
  const auto length = LengthOf(item, "length", at);
  const std::string where = Child(at, key);
  if (key == "effectFile") {
    out.Record(kEffectFile, RecordBuilder().Ansi(Ansi(item[key], where)), length);
    return;
  }
  const std::int32_t tag = key == "backgroundColor" ? kBackgroundColor
                           : key == "width"         ? kWidth
                           : key == "height"        ? kHeight
                                                    : kEffectMode;
  out.Record(tag, RecordBuilder().U32(Bits32(item[key], where)), length);
}

// The object form of a simple stream: its keys become one-value items in the order of `keys`.
template <typename Emit>
void EmitKeyed(const json& spec, std::initializer_list<const char*> keys, RecordBuilder& out,
               const std::string& at, Emit emit) {
  for (const char* key : keys) {
    if (spec.contains(key)) emit(json{{key, spec[key]}}, out, at);
  }
}

// ---- Text box content ------------------------------------------------------------------------

void EmitTextRecord(const json& item, RecordBuilder& out, const std::string& at) {
  const std::string key = [&] {
    if (!item.is_object()) Fail(at, "expected a text record");
    CheckKeys(item, {"wide", "codepage", "wideHex", "codepageHex", "id", "param", "length"}, at);
    std::string found;
    for (const char* k : {"wide", "codepage", "wideHex", "codepageHex"}) {
      if (item.contains(k)) {
        if (!found.empty()) Fail(at, "one text per text record");
        found = k;
      }
    }
    if (found.empty()) Fail(at, "a text record needs wide, codepage, wideHex or codepageHex");
    return found;
  }();
  const std::string where = Child(at, key);
  RecordBuilder payload;
  payload.I32(item.contains("id") ? Int32(item["id"], Child(at, "id")) : 0);
  payload.I32(item.contains("param") ? Int32(item["param"], Child(at, "param")) : 0);
  std::int32_t tag = kWideText;
  if (key == "wide") {
    payload.Utf16(Wide(item[key], where));
  } else if (key == "wideHex") {
    payload.Bytes(Hex(item[key], where));
  } else {
    tag = kCodePageText;
    if (key == "codepageHex") {
      payload.Bytes(Hex(item[key], where));
    } else {
      // One 16-bit cell per character: its code page byte, then a zero byte.
      for (char c : Ansi(item[key], where)) payload.U16(static_cast<std::uint8_t>(c));
    }
  }
  out.Record(tag, payload, LengthOf(item, "length", at));
}

void EmitString(const json& spec, RecordBuilder& out, const std::string& at) {
  RecordBuilder payload;
  std::optional<std::int32_t> length;
  if (spec.is_string()) {
    EmitTextRecord(json{{"wide", spec}}, payload, at);
  } else if (spec.is_object() && spec.contains("records")) {
    CheckKeys(spec, {"records", "length"}, at);
    EmitList(spec["records"], payload, Child(at, "records"), EmitTextRecord);
    length = LengthOf(spec, "length", at);
  } else {
    // The keys of one text record; "length" then belongs to the text record, "stringLength" to
    // the string record around it.
    json text = spec;
    if (text.is_object() && text.contains("stringLength")) {
      length = Int32(text["stringLength"], Child(at, "stringLength"));
      text.erase("stringLength");
    }
    EmitTextRecord(text, payload, at);
  }
  out.Record(kString, payload, length);
}

void EmitParagraphValue(const std::string& key, const json& value, std::optional<std::int32_t> len,
                        RecordBuilder& out, const std::string& at) {
  if (key == "value3202" || key == "value3203" || key == "value3204") {
    const std::int32_t tag = key == "value3202"   ? kValue3202
                             : key == "value3203" ? kValue3203
                                                  : kValue3204;
    out.Record(tag, IntPayload({Int32(value, at)}), len);
  } else {
    out.Record(key == "triple3205" ? kTriple3205 : kTriple3206, IntPayload(Ints(value, 3, at)),
               len);
  }
}

constexpr const char* kParagraphValues[] = {"value3202", "value3203", "value3204", "triple3205",
                                            "triple3206"};

void EmitParagraph(const json& spec, RecordBuilder& out, const std::string& at) {
  CheckKeys(spec,
            {"value3202", "value3203", "value3204", "triple3205", "triple3206", "strings",
             "records", "length"},
            at);
  RecordBuilder payload;
  if (spec.contains("records")) {
    for (const char* k : kParagraphValues) {
      if (spec.contains(k)) Fail(at, std::string("\"records\" replaces \"") + k + "\"");
    }
    if (spec.contains("strings")) Fail(at, "\"records\" replaces \"strings\"");
    EmitList(spec["records"], payload, Child(at, "records"),
             [](const json& item, RecordBuilder& o, const std::string& where) {
               const std::string key = ItemKey(
                   item,
                   {"value3202", "value3203", "value3204", "triple3205", "triple3206", "string"},
                   where);
               if (key == "string") {
                 EmitString(item[key], o, Child(where, key));
               } else {
                 EmitParagraphValue(key, item[key], LengthOf(item, "length", where), o,
                                    Child(where, key));
               }
             });
  } else {
    for (const char* key : kParagraphValues) {
      if (spec.contains(key))
        EmitParagraphValue(key, spec[key], std::nullopt, payload, Child(at, key));
    }
    if (spec.contains("strings"))
      EmitList(spec["strings"], payload, Child(at, "strings"), EmitString);
  }
  out.Record(kParagraph, payload, LengthOf(spec, "length", at));
}

void EmitPage(const json& spec, RecordBuilder& out, const std::string& at) {
  CheckKeys(spec, {"values5102", "paragraphs", "records", "length"}, at);
  RecordBuilder payload;
  if (spec.contains("records")) {
    EmitList(spec["records"], payload, Child(at, "records"),
             [](const json& item, RecordBuilder& o, const std::string& where) {
               const std::string key = ItemKey(item, {"values5102", "paragraph"}, where);
               if (key == "paragraph") {
                 EmitParagraph(item[key], o, Child(where, key));
               } else {
                 o.Record(kValues5102, IntPayload(Ints(item[key], 4, Child(where, key))),
                          LengthOf(item, "length", where));
               }
             });
  } else {
    if (spec.contains("values5102"))
      payload.Record(kValues5102, IntPayload(Ints(spec["values5102"], 4, Child(at, "values5102"))));
    if (spec.contains("paragraphs"))
      EmitList(spec["paragraphs"], payload, Child(at, "paragraphs"), EmitParagraph);
  }
  out.Record(kPage, payload, LengthOf(spec, "length", at));
}

// ---- Object list -----------------------------------------------------------------------------

struct TypeName {
  const char* name;
  std::int32_t type;
};
constexpr TypeName kTypes[] = {
    {"textbox", 1}, {"rect", 2},   {"roundRect", 3}, {"square", 4}, {"roundSquare", 5},
    {"oval", 6},    {"circle", 7}, {"hline", 8},     {"vline", 9},  {"vectorList", 10},
};

std::int32_t ObjectType(const json& v, const std::string& at) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    for (const auto& t : kTypes) {
      if (s == t.name) return t.type;
    }
    Fail(at, "unknown object type \"" + s + "\"");
  }
  return Int32(v, at);
}

// The content of a data record (9201 or 9301).
void EmitDataValue(const std::string& key, const json& value, std::optional<std::int32_t> len,
                   RecordBuilder& out, const std::string& at) {
  if (key == "values5002") {
    out.Record(kValues5002, IntPayload(Ints(value, 2, at)), len);
  } else if (key == "page") {
    EmitPage(value, out, at);
  } else if (key == "pages") {
    EmitList(value, out, at, EmitPage);
  } else {
    out.Record(key == "drawId" ? kDrawId : kVectorId, IntPayload({Int32(value, at)}), len);
  }
}

constexpr const char* kDataKeys[] = {"values5002", "pages", "drawId", "vectorId"};

void EmitData(const json& spec, RecordBuilder& out, const std::string& at) {
  CheckKeys(spec, {"tag", "length", "values5002", "pages", "drawId", "vectorId", "records"}, at);
  RecordBuilder payload;
  if (spec.contains("records")) {
    EmitList(spec["records"], payload, Child(at, "records"),
             [](const json& item, RecordBuilder& o, const std::string& where) {
               const std::string key =
                   ItemKey(item, {"values5002", "page", "drawId", "vectorId"}, where);
               EmitDataValue(key, item[key], LengthOf(item, "length", where), o, Child(where, key));
             });
  } else {
    for (const char* key : kDataKeys) {
      if (spec.contains(key)) EmitDataValue(key, spec[key], std::nullopt, payload, Child(at, key));
    }
  }
  const std::int32_t tag = spec.contains("tag") ? Int32(spec["tag"], Child(at, "tag")) : kData;
  out.Record(tag, payload, LengthOf(spec, "length", at));
}

void EmitObjectValue(const std::string& key, const json& value, std::optional<std::int32_t> len,
                     RecordBuilder& out, const std::string& at) {
  if (key == "id") {
    out.Record(kObjectId, IntPayload({Int32(value, at)}), len);
  } else if (key == "rect") {
    out.Record(kObjectRect, IntPayload(Ints(value, 4, at)), len);
  } else if (value.is_array()) {
    EmitList(value, out, at, EmitData);
  } else {
    EmitData(value, out, at);
  }
}

void EmitObject(const json& spec, RecordBuilder& out, const std::string& at) {
  CheckKeys(spec,
            {"type", "classTag", "classLength", "length", "id", "rect", "data", "records",
             "values5002", "pages", "drawId", "vectorId", "dataTag", "dataLength"},
            at);
  if (!spec.contains("type")) Fail(at, "an object needs a \"type\"");
  RecordBuilder payload;
  // The class record: tag, length and type, whatever the length says.
  payload.I32(spec.contains("classTag") ? Int32(spec["classTag"], Child(at, "classTag")) : kClass);
  payload.I32(spec.contains("classLength") ? Int32(spec["classLength"], Child(at, "classLength"))
                                           : 4);
  payload.I32(ObjectType(spec["type"], Child(at, "type")));

  const bool shorthand = std::any_of(std::begin(kDataKeys), std::end(kDataKeys),
                                     [&](const char* k) { return spec.contains(k); });
  if (spec.contains("records")) {
    for (const char* k : {"id", "rect", "data", "values5002", "pages", "drawId", "vectorId",
                          "dataTag", "dataLength"}) {
      if (spec.contains(k)) Fail(at, std::string("\"records\" replaces \"") + k + "\"");
    }
    EmitList(spec["records"], payload, Child(at, "records"),
             [](const json& item, RecordBuilder& o, const std::string& where) {
               const std::string key = ItemKey(item, {"id", "rect", "data"}, where);
               EmitObjectValue(key, item[key], LengthOf(item, "length", where), o,
                               Child(where, key));
             });
  } else {
    if (spec.contains("id"))
      EmitObjectValue("id", spec["id"], std::nullopt, payload, Child(at, "id"));
    if (spec.contains("rect"))
      EmitObjectValue("rect", spec["rect"], std::nullopt, payload, Child(at, "rect"));
    if (spec.contains("data")) {
      if (shorthand) Fail(at, "give the data record either in \"data\" or in the object's keys");
      EmitObjectValue("data", spec["data"], std::nullopt, payload, Child(at, "data"));
    } else if (shorthand) {
      json data = json::object();
      for (const char* k : kDataKeys) {
        if (spec.contains(k)) data[k] = spec[k];
      }
      if (spec.contains("dataTag")) data["tag"] = spec["dataTag"];
      if (spec.contains("dataLength")) data["length"] = spec["dataLength"];
      EmitData(data, payload, at);
    } else if (spec.contains("dataTag") || spec.contains("dataLength")) {
      Fail(at, "\"dataTag\" and \"dataLength\" need a data record");
    }
  }
  out.Record(kObject, payload, LengthOf(spec, "length", at));
}

Bytes PackObjects(const json& spec, const std::string& at) {
  RecordBuilder out;
  if (spec.is_array()) {
    EmitList(spec, out, at, [](const json&, RecordBuilder&, const std::string& where) {
      Fail(where, "the array form of this stream holds raw items only");
    });
    return out.bytes();
  }
  CheckKeys(spec, {"signature", "objects", "length", "before", "after", "truncate"}, at);
  const auto rawOnly = [](const json&, RecordBuilder&, const std::string& where) {
    Fail(where, "expected a raw item");
  };
  if (spec.contains("before")) EmitList(spec["before"], out, Child(at, "before"), rawOnly);
  RecordBuilder list;
  if (!spec.contains("signature")) {
    list.String(kSignature, kObjectListSignature);
  } else if (!spec["signature"].is_null()) {
    list.Record(kSignature, RecordBuilder().Ansi(Ansi(spec["signature"], Child(at, "signature"))));
  }
  if (spec.contains("objects")) EmitList(spec["objects"], list, Child(at, "objects"), EmitObject);
  out.Record(kObjectList, list, LengthOf(spec, "length", at));
  if (spec.contains("after")) EmitList(spec["after"], out, Child(at, "after"), rawOnly);
  return out.bytes();
}

// ---- Tree ------------------------------------------------------------------------------------

void EmitGroup(const json& spec, RecordBuilder& out, const std::string& at);

void EmitGroupValue(bool folder, const std::string& key, const json& value,
                    std::optional<std::int32_t> len, RecordBuilder& out, const std::string& at) {
  if (key == "name") {
    out.Record(folder ? kGroupName : kReferenceName, RecordBuilder().Ansi(Ansi(value, at)), len);
  } else if (key == "flags") {
    out.Record(folder ? kGroupFlags : kReferenceFlags, IntPayload({Int32(value, at)}), len);
  } else if (key == "objectId") {
    out.Record(kReferenceObject, IntPayload({Int32(value, at)}), len);
  } else if (key == "group") {
    EmitGroup(value, out, at);
  } else {
    EmitList(value, out, at, EmitGroup);
  }
}

void EmitGroup(const json& spec, RecordBuilder& out, const std::string& at) {
  CheckKeys(spec, {"kind", "name", "flags", "objectId", "children", "records", "tag", "length"},
            at);
  std::string kind;
  if (spec.contains("kind")) {
    kind = Text(spec["kind"], Child(at, "kind"));
    if (kind != "folder" && kind != "ref") Fail(at, "\"kind\" is \"folder\" or \"ref\"");
  } else if (spec.contains("children") && !spec.contains("objectId")) {
    kind = "folder";
  } else if (spec.contains("objectId") && !spec.contains("children")) {
    kind = "ref";
  } else {
    Fail(at, "say \"kind\": a group holds \"children\" (folder) or an \"objectId\" (ref)");
  }
  const bool folder = kind == "folder";
  if (folder && spec.contains("objectId")) Fail(at, "a folder has no \"objectId\"");
  if (!folder && spec.contains("children")) Fail(at, "a reference group has no \"children\"");
  RecordBuilder payload;
  if (spec.contains("records")) {
    for (const char* k : {"name", "flags", "objectId", "children"}) {
      if (spec.contains(k)) Fail(at, std::string("\"records\" replaces \"") + k + "\"");
    }
    EmitList(spec["records"], payload, Child(at, "records"),
             [folder](const json& item, RecordBuilder& o, const std::string& where) {
               const std::string key = folder ? ItemKey(item, {"name", "flags", "group"}, where)
                                              : ItemKey(item, {"name", "flags", "objectId"}, where);
               EmitGroupValue(folder, key, item[key], LengthOf(item, "length", where), o,
                              Child(where, key));
             });
  } else {
    for (const char* k : {"name", "flags", "objectId", "children"}) {
      if (spec.contains(k)) EmitGroupValue(folder, k, spec[k], std::nullopt, payload, Child(at, k));
    }
  }
  const std::int32_t tag = spec.contains("tag") ? Int32(spec["tag"], Child(at, "tag"))
                           : folder             ? kTreeGroup
                                                : kReference;
  out.Record(tag, payload, LengthOf(spec, "length", at));
}

Bytes PackTree(const json& spec, const std::string& at) {
  RecordBuilder out;
  const auto rawOnly = [](const json&, RecordBuilder&, const std::string& where) {
    Fail(where, "expected a raw item");
  };
  if (spec.is_array()) {
    EmitList(spec, out, at, rawOnly);
    return out.bytes();
  }
  CheckKeys(spec,
            {"rootName", "rootFlags", "groups", "records", "length", "before", "after", "truncate"},
            at);
  if (spec.contains("before")) EmitList(spec["before"], out, Child(at, "before"), rawOnly);
  RecordBuilder root;
  const auto rootValue = [](const std::string& key, const json& value,
                            std::optional<std::int32_t> len, RecordBuilder& o,
                            const std::string& where) {
    if (key == "rootName") {
      o.Record(kGroupName, RecordBuilder().Utf16(Wide(value, where)), len);
    } else if (key == "rootFlags") {
      o.Record(kGroupFlags, IntPayload({Int32(value, where)}), len);
    } else if (key == "group") {
      EmitGroup(value, o, where);
    } else {
      EmitList(value, o, where, EmitGroup);
    }
  };
  if (spec.contains("records")) {
    for (const char* k : {"rootName", "rootFlags", "groups"}) {
      if (spec.contains(k)) Fail(at, std::string("\"records\" replaces \"") + k + "\"");
    }
    EmitList(spec["records"], root, Child(at, "records"),
             [&](const json& item, RecordBuilder& o, const std::string& where) {
               const std::string key = ItemKey(item, {"rootName", "rootFlags", "group"}, where);
               rootValue(key, item[key], LengthOf(item, "length", where), o, Child(where, key));
             });
  } else {
    for (const char* k : {"rootName", "rootFlags", "groups"}) {
      if (spec.contains(k)) rootValue(k, spec[k], std::nullopt, root, Child(at, k));
    }
  }
  out.Record(kTreeGroup, root, LengthOf(spec, "length", at));
  if (spec.contains("after")) EmitList(spec["after"], out, Child(at, "after"), rawOnly);
  return out.bytes();
}

// ---- Streams ---------------------------------------------------------------------------------

template <typename Emit>
Bytes PackSimple(const json& spec, std::initializer_list<const char*> keys, const std::string& at,
                 Emit emit) {
  RecordBuilder out;
  if (spec.is_array()) {
    EmitList(spec, out, at, emit);
    return out.bytes();
  }
  if (!spec.is_object()) Fail(at, "expected an object or an array of records");
  for (auto it = spec.begin(); it != spec.end(); ++it) {
    const std::string& key = it.key();
    if (key == "comment" || key == "before" || key == "after" || key == "truncate") continue;
    if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; }))
      Fail(at, "unknown key \"" + key + "\"");
  }
  if (spec.contains("before")) EmitList(spec["before"], out, Child(at, "before"), emit);
  EmitKeyed(spec, keys, out, at, emit);
  if (spec.contains("after")) EmitList(spec["after"], out, Child(at, "after"), emit);
  return out.bytes();
}

void Truncate(Bytes& bytes, const json& spec, const std::string& at) {
  if (!spec.is_object() || !spec.contains("truncate")) return;
  const std::int32_t count = Int32(spec["truncate"], Child(at, "truncate"));
  if (count < 0 || static_cast<std::size_t>(count) > bytes.size())
    Fail(Child(at, "truncate"), "more bytes than the stream holds");
  bytes.resize(bytes.size() - static_cast<std::size_t>(count));
}

std::vector<std::string> Strings(const json& v, const std::string& at) {
  if (!v.is_array()) Fail(at, "expected an array of strings");
  std::vector<std::string> out;
  for (std::size_t k = 0; k < v.size(); ++k) out.push_back(Text(v[k], Index(at, k)));
  return out;
}

}  // namespace

RegionStreams PackRegion(const nlohmann::json& description) {
  const std::string at = "description";
  CheckKeys(description,
            {"window", "region", "objects", "tree", "omit", "storage", "extraStorages",
             "extraStreams", "engine"},
            at);
  RegionStreams streams;
  const json none = json::object();
  const auto part = [&](const char* key) -> const json& {
    return description.contains(key) ? description[key] : none;
  };
  streams.window =
      PackSimple(part("window"), {"string", "block"}, Child(at, "window"), EmitWindowItem);
  streams.region =
      PackSimple(part("region"), {"backgroundColor", "effectFile", "width", "height", "effectMode"},
                 Child(at, "region"), EmitRegionItem);
  streams.objects = PackObjects(part("objects"), Child(at, "objects"));
  streams.tree = PackTree(part("tree"), Child(at, "tree"));
  Truncate(streams.window, part("window"), Child(at, "window"));
  Truncate(streams.region, part("region"), Child(at, "region"));
  Truncate(streams.objects, part("objects"), Child(at, "objects"));
  Truncate(streams.tree, part("tree"), Child(at, "tree"));

  if (description.contains("omit")) {
    streams.omit = Strings(description["omit"], Child(at, "omit"));
    for (const std::string& name : streams.omit) {
      if (name != kRegionWindowStream && name != kRegionStream && name != kManagerObjectStream &&
          name != kManagerTreeStream)
        Fail(Child(at, "omit"), "not one of the four streams: \"" + name + "\"");
    }
  }
  if (description.contains("storage"))
    streams.storageName = Text(description["storage"], Child(at, "storage"));
  if (description.contains("extraStorages"))
    streams.extraStorages = Strings(description["extraStorages"], Child(at, "extraStorages"));
  if (description.contains("extraStreams")) {
    const json& list = description["extraStreams"];
    const std::string where = Child(at, "extraStreams");
    if (!list.is_array()) Fail(where, "expected an array");
    for (std::size_t k = 0; k < list.size(); ++k) {
      CheckKeys(list[k], {"path", "hex"}, Index(where, k));
      if (!list[k].contains("path")) Fail(Index(where, k), "needs a \"path\"");
      streams.extraStreams.push_back(
          {Text(list[k]["path"], Index(where, k)),
           list[k].contains("hex") ? Hex(list[k]["hex"], Index(where, k)) : Bytes{}});
    }
  }
  // The reference engine's data: its own storage, after the elements above.
  if (description.contains("engine"))
    streams.extraStreams.push_back(
        {kEngineStreamPath, PackEngine(description["engine"], Child(at, "engine"))});
  return streams;
}

void WriteRegionFile(const std::string& utf8Path, const nlohmann::json& description) {
  WriteRegionFile(utf8Path, PackRegion(description));
}

}  // namespace trelm::writer
