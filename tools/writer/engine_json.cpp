// "engine": {"version": 1, "shapeStyles": [...], "vectorLists": [...], "textStyles": [...],
// "effect": {...}} to the records of "Engine Stream" and back. Lengths in the JSON form are in
// pixels (the stream holds 1/64 pixel), fractions are numbers (the stream holds 1/65536),
// colours "0xAARRGGBB". A shape style's gradients and image follow its own record. The writer
// checks types, not the engine's ranges, so that tests can write data the engine refuses.
#include "tools/writer/engine_json.h"

#include <cmath>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <utility>

#include "platform/cfb/utf8.h"
#include "tools/writer/json_items.h"
#include "tools/writer/record_builder.h"

namespace trelm::writer {

namespace {

using namespace trelm::writer::json_items;

// Tags of the records in the stream. One kContainer record wraps the others; inside it kSignature
// comes first and carries the version, and kGradient and kImageFill refer back to a kShapeStyle by
// its drawId.
enum Tag : std::int32_t {
  kContainer = 7000,
  kSignature = 7001,
  kShapeStyle = 7101,
  kVectorList = 7102,
  kTextStyle = 7103,
  kEffect = 7104,
  kGradient = 7105,
  kImageFill = 7106,
};

// The names of a field's values, index = value.
using Names = std::span<const char* const>;
// The position in each list is the number stored in the record, so the order must not change:
// "reflect" is written as 2.
constexpr const char* kGradientTypeNames[] = {"linear", "radial"};
constexpr const char* kSpreadNames[] = {"pad", "repeat", "reflect"};
constexpr const char* kFitNames[] = {"cover", "contain", "stretch"};
constexpr Names kGradientTypes{kGradientTypeNames};
constexpr Names kSpreads{kSpreadNames};
constexpr Names kFits{kFitNames};

// One path command: its letter, the number stored for it and how many x, y pairs follow that
// number.
struct Verb {
  const char* name;
  std::int32_t code;
  std::size_t points;
};
// Each code equals its index, because ReadRecord indexes this table with the stored code. A new
// command has to keep that and raise the upper limit checked there.
constexpr Verb kVerbs[] = {{"M", 0, 1}, {"L", 1, 1}, {"Q", 2, 2}, {"C", 3, 3}, {"Z", 4, 0}};

// A length in pixels (a JSON number) as 1/64 pixel.
std::int32_t Sixtyfourths(const json& v, const std::string& at) {
  if (!v.is_number()) Fail(at, "expected a number of pixels");
  // Rounds to the nearest 1/64, halves away from zero: 1.5 becomes 96, and 0.01 (0.64 before
  // rounding) becomes 1.
  const double scaled = std::round(v.get<double>() * 64.0);
  // The test is negated so that NaN, for which both comparisons are false, is refused too. It must
  // come before the cast, which is undefined for values that do not fit.
  if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) Fail(at, "out of range");
  return static_cast<std::int32_t>(scaled);
}

// Whole pixels come out as JSON integers, others as doubles: 128 gives 2, 96 gives 1.5. Division
// by 64 is exact in a double, so Sixtyfourths gets the same number back.
json Pixels(std::int32_t sixtyfourths) {
  if (sixtyfourths % 64 == 0) return sixtyfourths / 64;
  return sixtyfourths / 64.0;
}

// A fraction (a JSON number) as 1/65536.
std::int32_t Fraction(const json& v, const std::string& at) {
  if (!v.is_number()) Fail(at, "expected a number");
  // 0.5 becomes 32768; values from 32768 upwards no longer fit.
  const double scaled = std::round(v.get<double>() * 65536.0);
  if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) Fail(at, "out of range");
  return static_cast<std::int32_t>(scaled);
}

// Undoes Fraction without loss, again with integers where possible: 65536 gives 1, 16384 gives
// 0.25.
json FractionJson(std::int32_t v) {
  if (v % 65536 == 0) return v / 65536;
  return v / 65536.0;
}

// A named value ("pad") or an integer.
std::int32_t Named(const json& v, const Names& names, const std::string& at) {
  if (v.is_string()) {
    std::int32_t i = 0;
    for (const char* name : names) {
      // A match gives the position in the list, so "repeat" in kSpreads is 1.
      if (v == name) return i;
      ++i;
    }
    std::string all;
    for (const char* name : names) all += std::string(all.empty() ? "" : ", ") + name;
    Fail(at, "expected one of " + all + " or an integer");
  }
  // An integer is not compared with the list, which is how a value without a name can be written.
  return Int32(v, at);
}

// Numbers without a name, negative ones included, stay integers, which Named accepts again: with
// kFits, 2 gives "stretch" and 7 stays 7.
json NamedJson(std::int32_t v, const Names& names) {
  if (v >= 0 && static_cast<std::size_t>(v) < names.size())
    return names[static_cast<std::size_t>(v)];
  return v;
}

// [x, y] as two fractions.
std::pair<std::int32_t, std::int32_t> Point(const json& v, const std::string& at) {
  if (!v.is_array() || v.size() != 2) Fail(at, "expected [x, y]");
  return {Fraction(v[0], Index(at, 0)), Fraction(v[1], Index(at, 1))};
}

// Pads to eight digits, alpha first: 255 gives "0x000000FF". With its terminator the text takes 11
// characters.
std::string Argb(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

// Reads an optional key through `read`. The fallback skips the reader, so it has to be in the
// stream's unit already: a default strokeWidth would be given in 1/64 pixel.
template <typename T>
T Value(const json& form, const char* key, T fallback, const std::string& at,
        T (*read)(const json&, const std::string&)) {
  return form.contains(key) ? read(form[key], Child(at, key)) : fallback;
}

// ReadInt and ReadBits have the signature that Value expects of its reader.
std::int32_t ReadInt(const json& v, const std::string& at) {
  return Int32(v, at);
}
std::uint32_t ReadBits(const json& v, const std::string& at) {
  return Bits32(v, at);
}

// Writes ten integers (drawId, part, type, spread, two points, radius, stop count), then two per
// stop. `part` is 0 for the fill and 1 for the outline. ReadGradient depends on the same order.
void EmitGradient(const json& g, std::int32_t drawId, std::int32_t part, RecordBuilder& out,
                  const std::string& at) {
  CheckKeys(g, {"type", "spread", "from", "to", "centre", "focus", "radius", "stops"}, at);
  const std::int32_t type =
      g.contains("type") ? Named(g["type"], kGradientTypes, Child(at, "type")) : 0;
  RecordBuilder p;
  p.I32(drawId).I32(part).I32(type);
  p.I32(g.contains("spread") ? Named(g["spread"], kSpreads, Child(at, "spread")) : 0);
  // Linear: from, to and no radius; radial: centre, focus (the centre when not given), radius.
  const bool radial = type == 1;
  // Only type 1 is radial; any other integer type is laid out like a linear gradient, and
  // ReadGradient makes the same choice.
  const char* first = radial ? "centre" : "from";
  const char* second = radial ? "focus" : "to";
  static constexpr const char* kLinearOnly[] = {"from", "to"};
  static constexpr const char* kRadialOnly[] = {"centre", "focus", "radius"};
  // Looks for keys of the other kind. CheckKeys lets both sets through, so without this a "radius"
  // on a linear gradient would be dropped silently.
  for (const char* key : radial ? Names(kLinearOnly) : Names(kRadialOnly)) {
    if (g.contains(key)) {
      Fail(Child(at, key),
           std::string("not a key of a ") + (radial ? "radial" : "linear") + " gradient");
    }
  }
  // Defaults: left to right across the box; a circle filling the box, focus at its centre.
  const auto a = g.contains(first) ? Point(g[first], Child(at, first))
                                   : (radial ? std::pair{32768, 32768} : std::pair{0, 0});
  // The second point may depend on the first: a radial gradient with centre [0.25, 0.5] and no
  // focus writes 16384, 32768 twice.
  const auto b =
      g.contains(second) ? Point(g[second], Child(at, second)) : (radial ? a : std::pair{65536, 0});
  p.I32(a.first).I32(a.second).I32(b.first).I32(b.second);
  // A linear gradient still writes the radius field, as 0, so that both kinds share one layout.
  p.I32(radial ? (g.contains("radius") ? Fraction(g["radius"], Child(at, "radius")) : 32768) : 0);
  if (!g.contains("stops")) Fail(at, "a gradient needs \"stops\"");
  const json& stops = g["stops"];
  const std::string where = Child(at, "stops");
  if (!stops.is_array()) Fail(where, "expected an array of [position, colour]");
  p.I32(static_cast<std::int32_t>(stops.size()));
  // Stops keep the array's order, 8 bytes each, position before colour; they are not sorted.
  for (std::size_t k = 0; k < stops.size(); ++k) {
    const std::string place = Index(where, k);
    if (!stops[k].is_array() || stops[k].size() != 2) Fail(place, "expected [position, colour]");
    p.I32(Fraction(stops[k][0], Index(place, 0)));
    p.U32(Bits32(stops[k][1], Index(place, 1)));
  }
  out.Record(kGradient, p);
}

void EmitImage(const json& i, std::int32_t drawId, RecordBuilder& out, const std::string& at) {
  CheckKeys(i, {"file", "textStyle", "source", "fit", "align"}, at);
  const std::string file = i.contains("file") ? Text(i["file"], Child(at, "file")) : "";
  // An explicit "source" wins. Otherwise a "textStyle" key, even one holding 0, means 1, and
  // "file" alone means 0. ReadImage leaves "source" out where this rule would give it again.
  const std::int32_t source = i.contains("source")      ? Int32(i["source"], Child(at, "source"))
                              : i.contains("textStyle") ? 1
                                                        : 0;
  if (!i.contains("file") && !i.contains("textStyle") && !i.contains("source")) {
    Fail(at, "an image needs a \"file\" or a \"textStyle\" to take its file name from");
  }
  RecordBuilder p;
  p.I32(drawId).I32(source);
  p.I32(i.contains("textStyle") ? Int32(i["textStyle"], Child(at, "textStyle")) : 0);
  p.I32(i.contains("fit") ? Named(i["fit"], kFits, Child(at, "fit")) : 0);
  const auto align =
      i.contains("align") ? Point(i["align"], Child(at, "align")) : std::pair{32768, 32768};
  p.I32(align.first).I32(align.second);
  // Counts UTF-8 bytes, not characters: a name of one two-byte letter and ".png" counts 6.
  // ReadImage requires the count to match the rest of the record.
  p.I32(static_cast<std::int32_t>(file.size()));
  p.Ansi(file);  // UTF-8 bytes as they stand
  out.Record(kImageFill, p);
}

// The style's own record, six integers, must go out before its gradients and image, because
// UnpackEngine attaches those to the latest shape style it has read and compares their drawId with
// it.
void EmitShapeStyle(const json& s, RecordBuilder& out, const std::string& at) {
  CheckKeys(s,
            {"drawId", "fill", "stroke", "strokeWidth", "cornerRadius", "lineThickness",
             "fillGradient", "outlineGradient", "image"},
            at);
  if (!s.contains("drawId")) Fail(at, "a shape style needs a \"drawId\"");
  RecordBuilder p;
  p.I32(Int32(s["drawId"], Child(at, "drawId")));
  p.U32(Value<std::uint32_t>(s, "fill", 0, at, ReadBits));
  p.U32(Value<std::uint32_t>(s, "stroke", 0, at, ReadBits));
  p.I32(Value<std::int32_t>(s, "strokeWidth", 0, at, Sixtyfourths));
  // "auto" (the default): a quarter of the shorter side.
  std::int32_t radius = -1;
  // Only the string "auto" keeps the -1; any other string goes to Sixtyfourths, which refuses it.
  if (s.contains("cornerRadius") && !(s["cornerRadius"].is_string() && s["cornerRadius"] == "auto"))
    radius = Sixtyfourths(s["cornerRadius"], Child(at, "cornerRadius"));
  p.I32(radius);
  p.I32(Value<std::int32_t>(s, "lineThickness", 0, at, Sixtyfourths));
  out.Record(kShapeStyle, p);
  const std::int32_t drawId = Int32(s["drawId"], Child(at, "drawId"));
  if (s.contains("fillGradient")) {
    EmitGradient(s["fillGradient"], drawId, 0, out, Child(at, "fillGradient"));
  }
  if (s.contains("outlineGradient")) {
    EmitGradient(s["outlineGradient"], drawId, 1, out, Child(at, "outlineGradient"));
  }
  if (s.contains("image")) EmitImage(s["image"], drawId, out, Child(at, "image"));
}

// Writes five integers and then the commands one after another. No command count is stored:
// ReadRecord takes commands until the record ends, so nothing may follow them.
void EmitVectorList(const json& s, RecordBuilder& out, const std::string& at) {
  CheckKeys(s, {"vectorId", "fill", "rule", "viewBox", "path"}, at);
  if (!s.contains("vectorId")) Fail(at, "a vector list needs a \"vectorId\"");
  RecordBuilder p;
  p.I32(Int32(s["vectorId"], Child(at, "vectorId")));
  p.U32(Value<std::uint32_t>(s, "fill", 0, at, ReadBits));
  std::int32_t rule = 0;
  if (s.contains("rule")) {
    const json& r = s["rule"];
    if (r == "nonzero") {
      rule = 0;
    } else if (r == "evenodd") {
      rule = 1;
    } else {
      // A rule other than 0 and 1 is kept as its number, the way ReadRecord hands it out.
      rule = Int32(r, Child(at, "rule"));
    }
  }
  p.I32(rule);
  // The box and the path's coordinates are plain integers, not multiplied by 64 as a shape style's
  // lengths are. Without a "viewBox" the box is 1 by 1.
  const std::vector<std::int32_t> box = s.contains("viewBox")
                                            ? Ints(s["viewBox"], 2, Child(at, "viewBox"))
                                            : std::vector<std::int32_t>{1, 1};
  p.I32(box[0]).I32(box[1]);
  if (s.contains("path")) {
    const json& path = s["path"];
    const std::string where = Child(at, "path");
    if (!path.is_array()) Fail(where, "expected an array of commands");
    for (std::size_t k = 0; k < path.size(); ++k) {
      const json& c = path[k];
      const std::string place = Index(where, k);
      // c[0] may be looked at only once c is known to be an array that is not empty, so the order
      // of these tests matters.
      if (!c.is_array() || c.empty() || !c[0].is_string())
        Fail(place,
             "expected a command: [\"M\", x, y], [\"L\", x, y], [\"Q\", ...], [\"C\", ...], "
             "[\"Z\"]");
      const Verb* verb = nullptr;
      for (const Verb& v : kVerbs) {
        if (c[0] == v.name) verb = &v;
      }
      if (!verb) Fail(place, "unknown command " + c[0].dump());
      // Each point adds two numbers after the letter: "C" with 3 points needs 1 + 6 = 7 elements,
      // "Z" needs 1.
      if (c.size() != 1 + 2 * verb->points)
        Fail(place, std::string(verb->name) + " takes " + std::to_string(2 * verb->points) +
                        " coordinates");
      p.I32(verb->code);
      for (std::size_t i = 1; i < c.size(); ++i) p.I32(Int32(c[i], Index(place, i)));
    }
  }
  out.Record(kVectorList, p);
}

void EmitTextStyle(const json& s, RecordBuilder& out, const std::string& at) {
  CheckKeys(s,
            {"styleId", "bold", "italic", "direction", "flags", "lineSpacing", "shadow", "shadowDx",
             "shadowDy", "family"},
            at);
  if (!s.contains("styleId")) Fail(at, "a text style needs a \"styleId\"");
  // "flags" is the base and the named keys only add bits: bit 0 bold, bit 1 italic, bits 2 and 3
  // the direction. Bold with "rtl" gives 1 + 8 = 9. A "bold" of false clears nothing that "flags"
  // has set.
  std::int32_t flags = Value<std::int32_t>(s, "flags", 0, at, ReadInt);
  for (const auto& [key, bit] : {std::pair{"bold", 1}, std::pair{"italic", 2}}) {
    if (!s.contains(key)) continue;
    if (!s[key].is_boolean()) Fail(Child(at, key), "expected true or false");
    if (s[key].get<bool>()) flags |= bit;
  }
  // "auto" is 0 in the direction bits, so it passes the checks and adds nothing.
  if (s.contains("direction")) {
    const json& d = s["direction"];
    if (d == "ltr") {
      flags |= 1 << 2;
    } else if (d == "rtl") {
      flags |= 2 << 2;
    } else if (d != "auto") {
      Fail(Child(at, "direction"), "expected \"auto\", \"ltr\" or \"rtl\"");
    }
  }
  const std::string family = s.contains("family") ? Text(s["family"], Child(at, "family")) : "";
  RecordBuilder p;
  p.I32(Int32(s["styleId"], Child(at, "styleId")));
  p.I32(flags);
  // Line spacing goes out as the integer given, while the shadow offsets below are scaled to 1/64
  // pixel.
  p.I32(Value<std::int32_t>(s, "lineSpacing", 0, at, ReadInt));
  p.U32(Value<std::uint32_t>(s, "shadow", 0, at, ReadBits));
  p.I32(Value<std::int32_t>(s, "shadowDx", 0, at, Sixtyfourths));
  p.I32(Value<std::int32_t>(s, "shadowDy", 0, at, Sixtyfourths));
  p.I32(static_cast<std::int32_t>(family.size()));
  p.Ansi(family);  // UTF-8 bytes as they stand
  out.Record(kTextStyle, p);
}

// Offsets and blur radius are integers written unscaled, unlike a text style's shadow. Missing
// keys take defaults that are mostly not zero-like blanks: an empty "effect" object writes 6, 6,
// 4, 0xB0000000 and 255, whereas a form without "effect" writes no record.
void EmitEffect(const json& s, RecordBuilder& out, const std::string& at) {
  CheckKeys(s, {"shadowDx", "shadowDy", "blurRadius", "shadowColor", "overlayOpacity"}, at);
  RecordBuilder p;
  p.I32(Value<std::int32_t>(s, "shadowDx", 6, at, ReadInt));
  p.I32(Value<std::int32_t>(s, "shadowDy", 6, at, ReadInt));
  p.I32(Value<std::int32_t>(s, "blurRadius", 4, at, ReadInt));
  p.U32(Value<std::uint32_t>(s, "shadowColor", 0xB0000000u, at, ReadBits));
  p.I32(Value<std::int32_t>(s, "overlayOpacity", 255, at, ReadInt));
  out.Record(kEffect, p);
}

// Calls `emit` for each element in array order, passing its place for error messages. A missing
// key and an empty array both write nothing, so reading back cannot tell them apart.
template <typename Emit>
void EmitAll(const json& form, const char* key, RecordBuilder& out, const std::string& at,
             Emit emit) {
  if (!form.contains(key)) return;
  const std::string where = Child(at, key);
  if (!form[key].is_array()) Fail(where, "expected an array");
  for (std::size_t k = 0; k < form[key].size(); ++k) emit(form[key][k], out, Index(where, k));
}

// ---- Reading back ----------------------------------------------------------------------------

struct Reader {
  // The bytes are borrowed and must outlive the reader. `at` must not pass `n`, or n - at would
  // wrap around to a huge size.
  const std::uint8_t* p;
  std::size_t n;
  std::size_t at = 0;
  // Takes four bytes, lowest first, whatever the machine's byte order: 58 1B 00 00 is 7000. With
  // fewer than four left it returns false and changes neither `v` nor the position.
  bool Int(std::int32_t& v) {
    if (n - at < 4) return false;
    v = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[at]) | static_cast<std::uint32_t>(p[at + 1]) << 8 |
        static_cast<std::uint32_t>(p[at + 2]) << 16 | static_cast<std::uint32_t>(p[at + 3]) << 24);
    at += 4;
    return true;
  }
  std::uint32_t U() {
    std::int32_t v = 0;
    Int(v);
    return static_cast<std::uint32_t>(v);
  }
  std::int32_t I() {
    std::int32_t v = 0;
    Int(v);
    return v;
  }
  std::size_t left() const { return n - at; }
};

// A 7105 record as the value of "fillGradient" or "outlineGradient", with its drawId and part.
std::optional<json> ReadGradient(Reader r, std::int32_t& drawId, std::int32_t& part) {
  // The ten integers before the stops take 40 bytes. The reader is a copy, so the caller's
  // position does not move.
  if (r.left() < 40) return std::nullopt;
  json g = json::object();
  drawId = r.I();
  part = r.I();
  const std::int32_t type = r.I();
  const std::int32_t spread = r.I();
  // 0 is what EmitGradient writes for a missing type or spread, so the key can be left out.
  if (type != 0) g["type"] = NamedJson(type, kGradientTypes);
  if (spread != 0) g["spread"] = NamedJson(spread, kSpreads);
  const std::int32_t ax = r.I(), ay = r.I(), bx = r.I(), by = r.I(), radius = r.I();
  if (type == 1) {
    g["centre"] = {FractionJson(ax), FractionJson(ay)};
    // A focus equal to the centre is EmitGradient's default and gets no key.
    if (bx != ax || by != ay) g["focus"] = {FractionJson(bx), FractionJson(by)};
    g["radius"] = FractionJson(radius);
  } else {
    // A linear gradient has no key for its radius. If the record holds one other than 0, it is
    // lost here and the comparison at the end of UnpackEngine refuses the stream.
    g["from"] = {FractionJson(ax), FractionJson(ay)};
    g["to"] = {FractionJson(bx), FractionJson(by)};
  }
  const std::int32_t count = r.I();
  // The stops must fill the rest exactly: 3 stops need 24 bytes. The sign is tested first, because
  // a negative count would turn into a huge size.
  if (count < 0 || r.left() != static_cast<std::size_t>(count) * 8) return std::nullopt;
  json stops = json::array();
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t position = r.I();
    stops.push_back({FractionJson(position), Argb(r.U())});
  }
  g["stops"] = stops;
  return g;
}

std::optional<json> ReadImage(Reader r, std::int32_t& drawId) {
  // Seven integers, 28 bytes, come before the file name, which must then fill the record to its
  // end.
  if (r.left() < 28) return std::nullopt;
  json i = json::object();
  drawId = r.I();
  const std::int32_t source = r.I();
  const std::int32_t textStyle = r.I();
  const std::int32_t fit = r.I();
  const std::int32_t ax = r.I(), ay = r.I();
  const std::int32_t length = r.I();
  if (length < 0 || static_cast<std::size_t>(length) != r.left()) return std::nullopt;
  const std::string file(reinterpret_cast<const char*>(r.p + r.at), r.left());
  if (!trelm::cfb::Utf8ToUtf16(file)) return std::nullopt;
  if (!file.empty()) i["file"] = file;
  // A textStyle of 0 is kept when the source is 1, since the key alone makes EmitImage choose
  // source 1.
  if (source == 1 || textStyle != 0) i["textStyle"] = textStyle;
  // The source follows from the keys unless it says otherwise.
  if (source != (i.contains("textStyle") ? 1 : 0) || (file.empty() && !i.contains("textStyle"))) {
    // Source 0 beside textStyle 3 needs the key, because the rule in EmitImage would give 1. With
    // neither file nor textStyle it is needed for EmitImage to accept the image at all.
    i["source"] = source;
  }
  if (fit != 0) i["fit"] = NamedJson(fit, kFits);
  if (ax != 32768 || ay != 32768) i["align"] = {FractionJson(ax), FractionJson(ay)};
  return i;
}

// Turns one record into JSON and sets `list` to the form's key for it; `list` is set whenever a
// value is returned, which UnpackEngine relies on. An unknown tag, a size that does not fit or
// content the form cannot hold gives nullopt.
std::optional<json> ReadRecord(std::int32_t tag, Reader r, const char*& list) {
  json s = json::object();
  if (tag == kShapeStyle && r.left() == 24) {
    list = "shapeStyles";
    s["drawId"] = r.I();
    // The read happens in the condition, so a zero field is left out of the form but still moves
    // the reader to the next one.
    if (const auto f = r.U()) s["fill"] = Argb(f);
    if (const auto f = r.U()) s["stroke"] = Argb(f);
    if (const auto w = r.I()) s["strokeWidth"] = Pixels(w);
    // Here -1 is the value left out, as the writer's "auto"; a radius of 0 is a setting of its own
    // and stays.
    if (const auto c = r.I(); c != -1) s["cornerRadius"] = Pixels(c);
    if (const auto t = r.I()) s["lineThickness"] = Pixels(t);
    return s;
  }
  if (tag == kVectorList && r.left() >= 20) {
    list = "vectorLists";
    s["vectorId"] = r.I();
    if (const auto f = r.U()) s["fill"] = Argb(f);
    const std::int32_t rule = r.I();
    if (rule == 1) s["rule"] = "evenodd";
    if (rule != 0 && rule != 1) s["rule"] = rule;
    const std::int32_t w = r.I(), h = r.I();
    s["viewBox"] = {w, h};
    json path = json::array();
    while (r.left() > 0) {
      std::int32_t code = 0;
      // Limits the code to the five entries of kVerbs, which it indexes next.
      if (!r.Int(code) || code < 0 || code > 4) return std::nullopt;
      const Verb& verb = kVerbs[code];
      // A point is two integers, 8 bytes, so "C" needs 24. Without this check I() would fill a
      // command that is cut short with zeros.
      if (r.left() < 8 * verb.points) return std::nullopt;
      json c = json::array({verb.name});
      for (std::size_t i = 0; i < 2 * verb.points; ++i) c.push_back(r.I());
      path.push_back(c);
    }
    if (!path.empty()) s["path"] = path;
    return s;
  }
  if (tag == kTextStyle && r.left() >= 28) {
    list = "textStyles";
    s["styleId"] = r.I();
    const std::int32_t flags = r.I();
    // The named keys cover the low four bits with direction 0 to 2: 6 becomes italic and "ltr".
    // Other values, such as 12 or 16, stay one number with no named key beside it, so
    // EmitTextStyle writes the same bits again.
    if ((flags & ~15) || ((flags >> 2) & 3) == 3) {
      s["flags"] = flags;
    } else {
      if (flags & 1) s["bold"] = true;
      if (flags & 2) s["italic"] = true;
      if (((flags >> 2) & 3) == 1) s["direction"] = "ltr";
      if (((flags >> 2) & 3) == 2) s["direction"] = "rtl";
    }
    if (const auto v = r.I()) s["lineSpacing"] = v;
    if (const auto v = r.U()) s["shadow"] = Argb(v);
    if (const auto v = r.I()) s["shadowDx"] = Pixels(v);
    if (const auto v = r.I()) s["shadowDy"] = Pixels(v);
    const std::int32_t length = r.I();
    if (length < 0 || static_cast<std::size_t>(length) != r.left()) return std::nullopt;
    const std::string family(reinterpret_cast<const char*>(r.p + r.at), r.left());
    // A JSON string holds UTF-8 only; other bytes stay in the stream's bytes.
    if (!trelm::cfb::Utf8ToUtf16(family)) return std::nullopt;
    if (!family.empty()) s["family"] = family;
    return s;
  }
  if (tag == kEffect && r.left() == 20) {
    list = "effect";
    // All five keys are written even when zero, because the writer's defaults are not zero: a
    // shadowDx of 0 left out would come back as 6.
    s["shadowDx"] = r.I();
    s["shadowDy"] = r.I();
    s["blurRadius"] = r.I();
    s["shadowColor"] = Argb(r.U());
    s["overlayOpacity"] = r.I();
    return s;
  }
  return std::nullopt;
}

}  // namespace

// Collects everything in `inner` first, because the container's length stands ahead of its
// content. The order of the kinds is fixed here, and UnpackEngine's final comparison depends on
// it.
std::vector<std::uint8_t> PackEngine(const nlohmann::json& form, const std::string& at) {
  CheckKeys(form, {"version", "shapeStyles", "vectorLists", "textStyles", "effect"}, at);
  RecordBuilder inner;
  inner.Int(kSignature,
            form.contains("version") ? Int32(form["version"], Child(at, "version")) : 1);
  EmitAll(form, "shapeStyles", inner, at, EmitShapeStyle);
  EmitAll(form, "vectorLists", inner, at, EmitVectorList);
  EmitAll(form, "textStyles", inner, at, EmitTextStyle);
  if (form.contains("effect")) EmitEffect(form["effect"], inner, Child(at, "effect"));
  return RecordBuilder().Record(kContainer, inner).bytes();
}

// Gives a form only if PackEngine turns it back into exactly these bytes, so nothing in a stream
// is lost unnoticed; in other cases the result is nullopt.
std::optional<nlohmann::json> UnpackEngine(const std::vector<std::uint8_t>& bytes) {
  Reader stream{bytes.data(), bytes.size()};
  std::int32_t tag = 0, length = 0;
  // The container's length must equal everything after its 8-byte header, so trailing bytes are
  // refused. Passing this also means there are at least 8 bytes, which keeps the subtraction below
  // from wrapping.
  if (!stream.Int(tag) || !stream.Int(length) || tag != kContainer || length < 0 ||
      static_cast<std::size_t>(length) != stream.left()) {
    return std::nullopt;
  }
  json form = json::object();
  Reader inner{bytes.data() + 8, bytes.size() - 8};
  bool first = true;
  while (inner.left() > 0) {
    if (!inner.Int(tag) || !inner.Int(length) || length < 0 ||
        static_cast<std::size_t>(length) > inner.left()) {
      return std::nullopt;
    }
    // The payload reader ends with this record, so parsing cannot run into the next. Moving
    // `inner` on at once makes the next header's place independent of how much of the payload gets
    // read.
    Reader payload{inner.p + inner.at, static_cast<std::size_t>(length)};
    inner.at += static_cast<std::size_t>(length);
    if (first) {
      // The first record must be the signature with one integer. Version 1 is PackEngine's default
      // and is left out of the form.
      if (tag != kSignature || length != 4) return std::nullopt;
      if (const auto version = payload.I(); version != 1) form["version"] = version;
      first = false;
      continue;
    }
    // A gradient or an image belongs to the shape style just before it.
    if (tag == kGradient || tag == kImageFill) {
      if (!form.contains("shapeStyles") || form["shapeStyles"].empty()) return std::nullopt;
      // This is the latest style even when a vector list came in between. Such an order gets past
      // this point, but the comparison at the end refuses it.
      json& style = form["shapeStyles"].back();
      std::int32_t drawId = 0;
      std::int32_t part = 0;
      std::optional<json> value =
          tag == kGradient ? ReadGradient(payload, drawId, part) : ReadImage(payload, drawId);
      const char* key = tag == kImageFill ? "image"
                        : part == 0       ? "fillGradient"
                        : part == 1       ? "outlineGradient"
                                          : nullptr;
      // The value is tested first, since a failed read may leave drawId and part at 0. A second
      // gradient for the same part, or a second image, is refused because it would overwrite the
      // first.
      if (!value || !key || style["drawId"] != drawId || style.contains(key)) return std::nullopt;
      style[key] = *value;
      continue;
    }
    const char* list = nullptr;
    auto record = ReadRecord(tag, payload, list);
    if (!record) return std::nullopt;
    if (std::string(list) == "effect") {
      // The form holds one effect object, not a list, so a second effect record has no place in
      // it.
      if (form.contains("effect")) return std::nullopt;
      form["effect"] = *record;
    } else {
      // On first use form[list] is null, and push_back turns it into an array.
      form[list].push_back(*record);
    }
  }
  // An empty container ends the loop without a signature and is refused here.
  if (first) return std::nullopt;
  // The form writes the kinds in a fixed order; a stream in another order stays as bytes.
  try {
    // Besides the order, this catches values the readers dropped. An exception from the writer
    // counts as a mismatch too.
    if (PackEngine(form, "engine") != bytes) return std::nullopt;
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
  return form;
}

}  // namespace trelm::writer
