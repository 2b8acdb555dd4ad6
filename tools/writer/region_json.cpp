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

#include "region/record_tags.h"
#include "tools/writer/engine_json.h"
#include "tools/writer/json_items.h"
#include "tools/writer/record_builder.h"
#include "tools/writer/region_writer.h"

namespace trelm::writer {

namespace {

using namespace trelm::writer::json_items;

using namespace trelm::region::tags;

// ---- Region Window Stream and Region Stream --------------------------------------------------

Bytes Block(const json& v, const std::string& at) {
  // A block is given either as a string of digit pairs or as an array with one value per byte:
  // "01FF" and [1, 255] give the same two bytes.
  if (v.is_string()) return Hex(v, at);
  if (!v.is_array()) Fail(at, "expected hexadecimal digits or an array of bytes");
  Bytes out;
  for (std::size_t k = 0; k < v.size(); ++k) {
    const std::uint32_t b = Bits32(v[k], Index(at, k));
    // Bits32 has turned a negative number into a large unsigned one (-1 is 0xFFFFFFFF), so this
    // one test refuses both negative values and those above 255.
    if (b > 0xFF) Fail(Index(at, k), "not a byte");
    out.push_back(static_cast<std::uint8_t>(b));
  }
  return out;
}

// Writes one record of the window stream. PackSimple calls it for items of the array form and,
// through EmitKeyed, for the keys of the object form.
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
  // ItemKey returns one of the five names listed above and "effectFile" has already left, so the
  // last branch stands for "effectMode". A new key needs its own branch here, or it would be
  // written with that tag.
  const std::int32_t tag = key == "backgroundColor" ? kBackgroundColor
                           : key == "width"         ? kWidth
                           : key == "height"        ? kHeight
                                                    : kEffectMode;
  // The four numeric values share one layout, a 4-byte payload. Going through Bits32 lets a colour
  // be written as a "0x..." string or as a number above INT32_MAX.
  out.Record(tag, RecordBuilder().U32(Bits32(item[key], where)), length);
}

// The object form of a simple stream: its keys become one-value items in the order of `keys`.
template <typename Emit>
void EmitKeyed(const json& desc, std::initializer_list<const char*> keys, RecordBuilder& out,
               const std::string& at, Emit emit) {
  // Each key is wrapped as {"key": value}, so the object form runs through the same `emit` as the
  // array form. The order of keys in the description has no effect. A wrapped item carries no
  // "length"; overriding one takes the array form.
  for (const char* key : keys) {
    if (desc.contains(key)) emit(json{{key, desc[key]}}, out, at);
  }
}

// ---- Text box content ------------------------------------------------------------------------

void EmitTextRecord(const json& item, RecordBuilder& out, const std::string& at) {
  // Picks the one text key of the record and checks the item before anything is written. The four
  // keys differ in tag (wide or code page) and in whether the text is converted or given as bytes.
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
  // Two 32-bit values come before the text, 0 when not given, so the payload is 8 bytes plus the
  // text: "Hi" as wide text makes 8 + 4 = 12.
  payload.I32(item.contains("id") ? Int32(item["id"], Child(at, "id")) : 0);
  payload.I32(item.contains("param") ? Int32(item["param"], Child(at, "param")) : 0);
  std::int32_t tag = kWideText;
  if (key == "wide") {
    payload.Utf16(Wide(item[key], where));
  } else if (key == "wideHex") {
    // The bytes are taken as they are, with no check that they form whole 16-bit units, so an odd
    // count can be written on purpose.
    payload.Bytes(Hex(item[key], where));
  } else {
    tag = kCodePageText;
    // The hexadecimal form must spell out the zero byte of each cell itself, while "codepage" adds
    // it: "A" becomes 41 00. There the cast to uint8_t keeps a character above 0x7F from being
    // sign-extended into the high byte where char is signed.
    if (key == "codepageHex") {
      payload.Bytes(Hex(item[key], where));
    } else {
      // One 16-bit cell per character: its code page byte, then a zero byte.
      for (char c : Ansi(item[key], where)) payload.U16(static_cast<std::uint8_t>(c));
    }
  }
  out.Record(tag, payload, LengthOf(item, "length", at));
}

// Writes a string record around its text records. It takes a plain JSON string (one wide text), an
// object with "records" (a list of text records), or the keys of a single text record. The plain
// string "Hi" gives a text record of 8 + 12 = 20 bytes, so the string record's length is 20.
void EmitString(const json& desc, RecordBuilder& out, const std::string& at) {
  RecordBuilder payload;
  std::optional<std::int32_t> length;
  if (desc.is_string()) {
    EmitTextRecord(json{{"wide", desc}}, payload, at);
  } else if (desc.is_object() && desc.contains("records")) {
    CheckKeys(desc, {"records", "length"}, at);
    EmitList(desc["records"], payload, Child(at, "records"), EmitTextRecord);
    length = LengthOf(desc, "length", at);
  } else {
    // The keys of one text record; "length" then belongs to the text record, "stringLength" to
    // the string record around it.
    json text = desc;
    // The key is removed from a copy because EmitTextRecord refuses names it does not know. A
    // value that is not an object passes through unchanged and fails there.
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
  // The first three keys hold one integer, the other two an array of exactly three. Callers pass
  // one of these five names, so the last choice below needs no check of its own.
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

// Serves two purposes in EmitParagraph: the order in which the object form writes its values, and
// the keys that may not stand beside "records". Reordering it changes the bytes written.
constexpr const char* kParagraphValues[] = {"value3202", "value3203", "value3204", "triple3205",
                                            "triple3206"};

void EmitParagraph(const json& desc, RecordBuilder& out, const std::string& at) {
  CheckKeys(desc,
            {"value3202", "value3203", "value3204", "triple3205", "triple3206", "strings",
             "records", "length"},
            at);
  RecordBuilder payload;
  // An explicit list fixes order and repetition by itself. Mixing it with the named keys would
  // leave their position open, so each of them is refused rather than dropped.
  if (desc.contains("records")) {
    for (const char* k : kParagraphValues) {
      if (desc.contains(k)) Fail(at, std::string("\"records\" replaces \"") + k + "\"");
    }
    if (desc.contains("strings")) Fail(at, "\"records\" replaces \"strings\"");
    EmitList(desc["records"], payload, Child(at, "records"),
             [](const json& item, RecordBuilder& o, const std::string& where) {
               const std::string key = ItemKey(
                   item,
                   {"value3202", "value3203", "value3204", "triple3205", "triple3206", "string"},
                   where);
               if (key == "string") {
                 // The length of a string record is given inside its own value ("length" or
                 // "stringLength", depending on the form), so none is passed on here.
                 EmitString(item[key], o, Child(where, key));
               } else {
                 EmitParagraphValue(key, item[key], LengthOf(item, "length", where), o,
                                    Child(where, key));
               }
             });
  } else {
    // Named values are written in table order, whatever their order in the description, and with
    // their computed lengths. An own length or order for them takes the "records" form.
    for (const char* key : kParagraphValues) {
      if (desc.contains(key))
        EmitParagraphValue(key, desc[key], std::nullopt, payload, Child(at, key));
    }
    // Strings follow the values. EmitRaw returns false for a plain JSON string, so ["a", "b"]
    // reaches EmitString and gives two string records.
    if (desc.contains("strings"))
      EmitList(desc["strings"], payload, Child(at, "strings"), EmitString);
  }
  out.Record(kParagraph, payload, LengthOf(desc, "length", at));
}

// Builds a page from its values and paragraphs. The content goes into a local payload first,
// because the page's header needs its total size; each level from text record to object works this
// way.
void EmitPage(const json& desc, RecordBuilder& out, const std::string& at) {
  CheckKeys(desc, {"values5102", "paragraphs", "records", "length"}, at);
  RecordBuilder payload;
  if (desc.contains("records")) {
    EmitList(desc["records"], payload, Child(at, "records"),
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
    // The four-integer record is optional and comes before the paragraphs. Without either key the
    // page is still written, with an empty payload.
    if (desc.contains("values5102"))
      payload.Record(kValues5102, IntPayload(Ints(desc["values5102"], 4, Child(at, "values5102"))));
    if (desc.contains("paragraphs"))
      EmitList(desc["paragraphs"], payload, Child(at, "paragraphs"), EmitParagraph);
  }
  out.Record(kPage, payload, LengthOf(desc, "length", at));
}

// ---- Object list -----------------------------------------------------------------------------

struct TypeName {
  const char* name;
  std::int32_t type;
};
// The names accepted for "type" and the numbers stored for them. The numbers go into the stream as
// they are, so an entry must not be renumbered.
constexpr TypeName kTypes[] = {
    {"textbox", 1}, {"rect", 2},   {"roundRect", 3}, {"square", 4}, {"roundSquare", 5},
    {"oval", 6},    {"circle", 7}, {"hline", 8},     {"vline", 9},  {"vectorList", 10},
};

// "hline" gives 8. A number is taken without comparing it with the table, so a type that has no
// name can be written too.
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
    // The pages are appended one after another straight into the data record; no record of their
    // own encloses the list.
    EmitList(value, out, at, EmitPage);
  } else {
    out.Record(key == "drawId" ? kDrawId : kVectorId, IntPayload({Int32(value, at)}), len);
  }
}

// The keys that describe a data record, in the order they are written. EmitObject uses the same
// table to tell whether an object carries its data in its own keys.
constexpr const char* kDataKeys[] = {"values5002", "pages", "drawId", "vectorId"};

void EmitData(const json& desc, RecordBuilder& out, const std::string& at) {
  CheckKeys(desc, {"tag", "length", "values5002", "pages", "drawId", "vectorId", "records"}, at);
  RecordBuilder payload;
  if (desc.contains("records")) {
    EmitList(desc["records"], payload, Child(at, "records"),
             [](const json& item, RecordBuilder& o, const std::string& where) {
               // An item holds a single record, hence "page" here where the object form has
               // "pages" with an array.
               const std::string key =
                   ItemKey(item, {"values5002", "page", "drawId", "vectorId"}, where);
               EmitDataValue(key, item[key], LengthOf(item, "length", where), o, Child(where, key));
             });
  } else {
    for (const char* key : kDataKeys) {
      if (desc.contains(key)) EmitDataValue(key, desc[key], std::nullopt, payload, Child(at, key));
    }
  }
  // The tag can be replaced because data records come with more than one tag; the content is built
  // the same way whichever is chosen.
  const std::int32_t tag = desc.contains("tag") ? Int32(desc["tag"], Child(at, "tag")) : kData;
  out.Record(tag, payload, LengthOf(desc, "length", at));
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

void EmitObject(const json& desc, RecordBuilder& out, const std::string& at) {
  CheckKeys(desc,
            {"type", "classTag", "classLength", "length", "id", "rect", "data", "records",
             "values5002", "pages", "drawId", "vectorId", "dataTag", "dataLength"},
            at);
  if (!desc.contains("type")) Fail(at, "an object needs a \"type\"");
  RecordBuilder payload;
  // The class record: tag, length and type, whatever the length says.
  payload.I32(desc.contains("classTag") ? Int32(desc["classTag"], Child(at, "classTag")) : kClass);
  // "classLength" changes the stored number alone. The type that follows takes 4 bytes in any
  // case, so the class record occupies 12 bytes whatever length it claims.
  payload.I32(desc.contains("classLength") ? Int32(desc["classLength"], Child(at, "classLength"))
                                           : 4);
  payload.I32(ObjectType(desc["type"], Child(at, "type")));

  // True when the object holds data keys directly instead of a "data" value, the short way to
  // describe an object with one data record.
  const bool shorthand = std::any_of(std::begin(kDataKeys), std::end(kDataKeys),
                                     [&](const char* k) { return desc.contains(k); });
  if (desc.contains("records")) {
    // The type is not in this list: the class record has already been written in front, so "type"
    // stays required beside "records".
    for (const char* k : {"id", "rect", "data", "values5002", "pages", "drawId", "vectorId",
                          "dataTag", "dataLength"}) {
      if (desc.contains(k)) Fail(at, std::string("\"records\" replaces \"") + k + "\"");
    }
    EmitList(desc["records"], payload, Child(at, "records"),
             [](const json& item, RecordBuilder& o, const std::string& where) {
               const std::string key = ItemKey(item, {"id", "rect", "data"}, where);
               EmitObjectValue(key, item[key], LengthOf(item, "length", where), o,
                               Child(where, key));
             });
  } else {
    // The named form writes id, rectangle and data in this order. Each may be left out, and no
    // record is then written for it.
    if (desc.contains("id"))
      EmitObjectValue("id", desc["id"], std::nullopt, payload, Child(at, "id"));
    if (desc.contains("rect"))
      EmitObjectValue("rect", desc["rect"], std::nullopt, payload, Child(at, "rect"));
    if (desc.contains("data")) {
      // With both forms present it would be unclear whether one or two data records are meant, so
      // the mix is an error.
      if (shorthand) Fail(at, "give the data record either in \"data\" or in the object's keys");
      EmitObjectValue("data", desc["data"], std::nullopt, payload, Child(at, "data"));
    } else if (shorthand) {
      // Gathers the short keys into the object EmitData expects. The object's own "tag"-like and
      // "length" keys already have a meaning, so the data record's are called "dataTag" and
      // "dataLength" and renamed here. `at` is passed on unchanged because the keys stand in the
      // object itself.
      json data = json::object();
      for (const char* k : kDataKeys) {
        if (desc.contains(k)) data[k] = desc[k];
      }
      if (desc.contains("dataTag")) data["tag"] = desc["dataTag"];
      if (desc.contains("dataLength")) data["length"] = desc["dataLength"];
      EmitData(data, payload, at);
    } else if (desc.contains("dataTag") || desc.contains("dataLength")) {
      Fail(at, "\"dataTag\" and \"dataLength\" need a data record");
    }
  }
  // For {"type": "hline", "id": 5} the payload is 12 bytes of class record and 12 of id record
  // (header 8, value 4), so the computed length is 24.
  out.Record(kObject, payload, LengthOf(desc, "length", at));
}

Bytes PackObjects(const json& desc, const std::string& at) {
  RecordBuilder out;
  if (desc.is_array()) {
    // EmitList writes raw items itself and calls this function for the others, so reaching it
    // means the item is not raw. An empty array gives an empty stream, without the list record.
    EmitList(desc, out, at, [](const json&, RecordBuilder&, const std::string& where) {
      Fail(where, "the array form of this stream holds raw items only");
    });
    return out.bytes();
  }
  // "truncate" is accepted here but has no effect yet; PackRegion applies it through Truncate once
  // the stream is packed.
  CheckKeys(desc, {"signature", "objects", "length", "before", "after", "truncate"}, at);
  const auto rawOnly = [](const json&, RecordBuilder&, const std::string& where) {
    Fail(where, "expected a raw item");
  };
  // Items of "before" and "after" lie outside the list record, so they do not count towards its
  // length.
  if (desc.contains("before")) EmitList(desc["before"], out, Child(at, "before"), rawOnly);
  RecordBuilder list;
  // Three cases: no "signature" key writes the default one, null leaves the record out, and a
  // string is written in its place. An empty description thus still gives a list record holding
  // the signature.
  if (!desc.contains("signature")) {
    list.String(kSignature, kObjectListSignature);
  } else if (!desc["signature"].is_null()) {
    list.Record(kSignature, RecordBuilder().Ansi(Ansi(desc["signature"], Child(at, "signature"))));
  }
  if (desc.contains("objects")) EmitList(desc["objects"], list, Child(at, "objects"), EmitObject);
  out.Record(kObjectList, list, LengthOf(desc, "length", at));
  if (desc.contains("after")) EmitList(desc["after"], out, Child(at, "after"), rawOnly);
  return out.bytes();
}

// ---- Tree ------------------------------------------------------------------------------------

void EmitGroup(const json& desc, RecordBuilder& out, const std::string& at);

// Writes one value of a tree group. `folder` selects the tag, since name and flags have different
// tags in a folder and in a reference. Calls itself indirectly through EmitGroup for nested
// groups, so the depth follows the description.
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

void EmitGroup(const json& desc, RecordBuilder& out, const std::string& at) {
  CheckKeys(desc, {"kind", "name", "flags", "objectId", "children", "records", "tag", "length"},
            at);
  // The kind follows from "children" or "objectId" when exactly one is present. With both or
  // neither it must be stated. The "records" form forbids those two keys further down, so it
  // always needs an explicit "kind".
  std::string kind;
  if (desc.contains("kind")) {
    kind = Text(desc["kind"], Child(at, "kind"));
    if (kind != "folder" && kind != "ref") Fail(at, "\"kind\" is \"folder\" or \"ref\"");
  } else if (desc.contains("children") && !desc.contains("objectId")) {
    kind = "folder";
  } else if (desc.contains("objectId") && !desc.contains("children")) {
    kind = "ref";
  } else {
    Fail(at, "say \"kind\": a group holds \"children\" (folder) or an \"objectId\" (ref)");
  }
  const bool folder = kind == "folder";
  // An explicit "kind" skips the inference above, so it is checked here against the keys. After
  // this the named form cannot hold a value that belongs to the other kind.
  if (folder && desc.contains("objectId")) Fail(at, "a folder has no \"objectId\"");
  if (!folder && desc.contains("children")) Fail(at, "a reference group has no \"children\"");
  RecordBuilder payload;
  if (desc.contains("records")) {
    for (const char* k : {"name", "flags", "objectId", "children"}) {
      if (desc.contains(k)) Fail(at, std::string("\"records\" replaces \"") + k + "\"");
    }
    EmitList(desc["records"], payload, Child(at, "records"),
             [folder](const json& item, RecordBuilder& o, const std::string& where) {
               // The accepted keys depend on the kind: a folder's list may hold nested groups, a
               // reference's list an object id, and neither accepts the other's key.
               const std::string key = folder ? ItemKey(item, {"name", "flags", "group"}, where)
                                              : ItemKey(item, {"name", "flags", "objectId"}, where);
               EmitGroupValue(folder, key, item[key], LengthOf(item, "length", where), o,
                              Child(where, key));
             });
  } else {
    // Fixed order of the named form. "children" comes last, so a folder's name and flags stand in
    // front of its nested groups.
    for (const char* k : {"name", "flags", "objectId", "children"}) {
      if (desc.contains(k)) EmitGroupValue(folder, k, desc[k], std::nullopt, payload, Child(at, k));
    }
  }
  // An explicit "tag" replaces the tag alone; the payload is still built for the kind determined
  // above.
  const std::int32_t tag = desc.contains("tag") ? Int32(desc["tag"], Child(at, "tag"))
                           : folder             ? kTreeGroup
                                                : kReference;
  out.Record(tag, payload, LengthOf(desc, "length", at));
}

Bytes PackTree(const json& desc, const std::string& at) {
  RecordBuilder out;
  const auto rawOnly = [](const json&, RecordBuilder&, const std::string& where) {
    Fail(where, "expected a raw item");
  };
  // The array form writes no root group, just the raw items given. Every other form puts one root
  // record around the content.
  if (desc.is_array()) {
    EmitList(desc, out, at, rawOnly);
    return out.bytes();
  }
  CheckKeys(desc,
            {"rootName", "rootFlags", "groups", "records", "length", "before", "after", "truncate"},
            at);
  if (desc.contains("before")) EmitList(desc["before"], out, Child(at, "before"), rawOnly);
  RecordBuilder root;
  // Shared by the "records" form and the named form, so both write the same bytes for a value. It
  // is separate from EmitGroupValue because the root's name is stored as UTF-16, while the names
  // of the groups below it are Windows-1252.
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
  // As in the other containers, the list decides order and repetition, so the named root keys may
  // not stand beside it.
  if (desc.contains("records")) {
    for (const char* k : {"rootName", "rootFlags", "groups"}) {
      if (desc.contains(k)) Fail(at, std::string("\"records\" replaces \"") + k + "\"");
    }
    EmitList(desc["records"], root, Child(at, "records"),
             [&](const json& item, RecordBuilder& o, const std::string& where) {
               const std::string key = ItemKey(item, {"rootName", "rootFlags", "group"}, where);
               rootValue(key, item[key], LengthOf(item, "length", where), o, Child(where, key));
             });
  } else {
    for (const char* k : {"rootName", "rootFlags", "groups"}) {
      if (desc.contains(k)) rootValue(k, desc[k], std::nullopt, root, Child(at, k));
    }
  }
  // The root carries the same tag as a folder. It is written even when nothing is described: an
  // empty object gives just the 8-byte header with length 0.
  out.Record(kTreeGroup, root, LengthOf(desc, "length", at));
  if (desc.contains("after")) EmitList(desc["after"], out, Child(at, "after"), rawOnly);
  return out.bytes();
}

// ---- Streams ---------------------------------------------------------------------------------

template <typename Emit>
Bytes PackSimple(const json& desc, std::initializer_list<const char*> keys, const std::string& at,
                 Emit emit) {
  RecordBuilder out;
  // Packs a stream that is a plain run of records, with no container around them. In the array
  // form each item may be raw or anything `emit` knows, and may repeat or have its own "length".
  if (desc.is_array()) {
    EmitList(desc, out, at, emit);
    return out.bytes();
  }
  if (!desc.is_object()) Fail(at, "expected an object or an array of records");
  // Checks the keys by hand because the names allowed are the caller's `keys` plus four common
  // ones. "truncate" is let through for the later call of Truncate.
  for (auto it = desc.begin(); it != desc.end(); ++it) {
    const std::string& key = it.key();
    if (key == "comment" || key == "before" || key == "after" || key == "truncate") continue;
    if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; }))
      Fail(at, "unknown key \"" + key + "\"");
  }
  // "before" and "after" go through the same `emit`, so here they may hold ordinary items as well
  // as raw ones, unlike in the object list and the tree.
  if (desc.contains("before")) EmitList(desc["before"], out, Child(at, "before"), emit);
  EmitKeyed(desc, keys, out, at, emit);
  if (desc.contains("after")) EmitList(desc["after"], out, Child(at, "after"), emit);
  return out.bytes();
}

// Cuts bytes off the end of a finished stream. The lengths in the record headers were written
// earlier and stay as they are, so they may then promise more than the stream holds. An array form
// has no place for the key and is left whole.
void Truncate(Bytes& bytes, const json& desc, const std::string& at) {
  if (!desc.is_object() || !desc.contains("truncate")) return;
  const std::int32_t count = Int32(desc["truncate"], Child(at, "truncate"));
  // Both bounds are tested so that the subtraction below cannot wrap: from a stream of 10 bytes,
  // 10 leaves nothing and 11 fails.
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

// Packs a whole description into its streams and throws std::invalid_argument at the first value
// it cannot write. Order matters in one place: each stream is packed before Truncate cuts it, so
// the cut also counts the bytes of "after".
RegionStreams PackRegion(const nlohmann::json& description) {
  const std::string at = "description";
  CheckKeys(description,
            {"window", "region", "objects", "tree", "omit", "storage", "extraStorages",
             "extraStreams", "engine"},
            at);
  RegionStreams streams;
  // Stands in for a part that is not described. `part` returns a reference to it, so it has to
  // live as long as those references are used.
  const json none = json::object();
  const auto part = [&](const char* key) -> const json& {
    return description.contains(key) ? description[key] : none;
  };
  // A part left out is packed from an empty object: window and region become empty streams, while
  // objects and tree still get their outer record. Leaving a stream out altogether is requested
  // through "omit".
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
    // The names are recorded beside the streams, whose bytes stay in place. Each must match one of
    // the four stream names exactly, so a misspelt one fails here.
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
    // CheckKeys also makes sure that the element is an object before its keys are read. "path" is
    // required; without "hex" the stream is added empty.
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

// The description is packed completely before the overload that takes streams is called, so an
// invalid description throws before that overload runs.
void WriteRegionFile(const std::string& utf8Path, const nlohmann::json& description) {
  WriteRegionFile(utf8Path, PackRegion(description));
}

}  // namespace trelm::writer
