/*
 * Turns JSON values into 32-bit integers, bytes and text, and appends raw items to a
 * RecordBuilder. Callers extend the place `at` with Child and Index as they descend, so a failure
 * names the exact spot. Int32, Ints and LengthOf rest on Bits32; Hex, Ansi and Wide rest on Text.
 * EmitRaw and EmitRawRecord call each other for nested records, each level filling its own payload
 * before the parent writes its header. No state is kept between calls.
 */
#include "tools/writer/json_items.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "platform/cfb/utf8.h"
#include "tools/writer/cp1252.h"

namespace trelm::writer::json_items {

// Being noreturn, a call to this may end a function that returns a value, as in Bits32 and Ansi,
// without a dummy return after it.
[[noreturn]] void Fail(const std::string& at, const std::string& what) {
  throw std::invalid_argument(at + ": " + what);
}

std::string Child(const std::string& at, const std::string& key) {
  return at + "." + key;
}
std::string Index(const std::string& at, std::size_t i) {
  return at + "[" + std::to_string(i) + "]";
}

void CheckKeys(const json& item, std::initializer_list<const char*> allowed,
               const std::string& at) {
  if (!item.is_object()) Fail(at, "expected an object");
  for (auto it = item.begin(); it != item.end(); ++it) {
    const std::string& key = it.key();
    if (key == "comment") continue;
    // `key` is a std::string, so == compares the characters, not the pointers.
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; }))
      Fail(at, "unknown key \"" + key + "\"");
  }
}

// A 32-bit value: a JSON integer from INT32_MIN to UINT32_MAX (stored as its low 32 bits), or a
// string "0x..." of hexadecimal digits.
std::uint32_t Bits32(const json& v, const std::string& at) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    // At most 10 characters leave at most 8 digits after the prefix, so the shifts below cannot
    // push a digit out of the 32 bits. A bare "0x" is refused.
    if (s.size() < 3 || s.size() > 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
      Fail(at, "expected \"0x\" and 1 to 8 hexadecimal digits, got \"" + s + "\"");
    std::uint32_t value = 0;
    for (std::size_t k = 2; k < s.size(); ++k) {
      const char c = s[k];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) Fail(at, "not a hexadecimal number: \"" + s + "\"");
      // The first digit ends up highest: "0x1F" gives 1, then 1 << 4 | 15 = 31.
      value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
  }
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > std::numeric_limits<std::uint32_t>::max()) Fail(at, "does not fit in 32 bits");
    return static_cast<std::uint32_t>(u);
  }
  // A non-negative integer in parsed JSON text is stored as unsigned and was handled above, so
  // parsed text reaches this branch with negative numbers: -1 becomes 0xFFFFFFFF.
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < std::numeric_limits<std::int32_t>::min()) Fail(at, "does not fit in 32 bits");
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(i));
  }
  Fail(at, "expected an integer");
}

// Reinterprets the 32 bits as signed, so 4294967295, "0xFFFFFFFF" and -1 all give -1.
std::int32_t Int32(const json& v, const std::string& at) {
  return static_cast<std::int32_t>(Bits32(v, at));
}

std::vector<std::int32_t> Ints(const json& v, std::size_t count, const std::string& at) {
  if (!v.is_array() || v.size() != count)
    Fail(at, "expected an array of " + std::to_string(count) + " integers");
  std::vector<std::int32_t> out;
  for (std::size_t k = 0; k < count; ++k) out.push_back(Int32(v[k], Index(at, k)));
  return out;
}

std::string Text(const json& v, const std::string& at) {
  if (!v.is_string()) Fail(at, "expected a string");
  return v.get<std::string>();
}

// Hexadecimal digit pairs; spaces between them are allowed.
Bytes Hex(const json& v, const std::string& at) {
  const std::string s = Text(v, at);
  Bytes out;
  // The high digit waiting for its partner, or -1 between pairs. For "4A" it holds 4, then 4 << 4
  // | 10 gives 0x4A. Skipped spaces leave it alone, so "4 A" gives the same byte.
  int pending = -1;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\t') continue;
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) Fail(at, std::string("not a hexadecimal digit: '") + c + "'");
    if (pending < 0) {
      pending = digit;
    } else {
      out.push_back(static_cast<std::uint8_t>(pending << 4 | digit));
      pending = -1;
    }
  }
  if (pending >= 0) Fail(at, "odd number of hexadecimal digits");
  return out;
}

std::string Ansi(const json& v, const std::string& at) {
  try {
    return Utf8ToWindows1252(Text(v, at));
  } catch (const std::invalid_argument& e) {
    // The converter does not know the place in the description, so its message is rethrown with
    // `at` in front.
    Fail(at, e.what());
  }
}

std::u16string Wide(const json& v, const std::string& at) {
  auto wide = trelm::cfb::Utf8ToUtf16(Text(v, at));
  if (!wide) Fail(at, "not UTF-8");
  return *wide;
}

RecordBuilder IntPayload(const std::vector<std::int32_t>& values) {
  RecordBuilder b;
  for (std::int32_t v : values) b.I32(v);
  return b;
}

// An absent key gives nullopt, which makes RecordBuilder use the payload's real size. A given
// value is not compared with that size and may be negative.
std::optional<std::int32_t> LengthOf(const json& item, const char* key, const std::string& at) {
  if (!item.contains(key)) return std::nullopt;
  return Int32(item.at(key), Child(at, key));
}

namespace {

void EmitRawRecord(const json& item, RecordBuilder& out, const std::string& at) {
  CheckKeys(item, {"tag", "length", "hex", "int32", "ansi", "utf16", "records"}, at);
  if (!item.contains("tag")) Fail(at, "a raw record needs a \"tag\"");
  RecordBuilder payload;
  // Counts the payload forms given. More than one is refused, as their order would be unclear;
  // none at all is accepted and gives an empty payload.
  int pieces = 0;
  if (item.contains("hex")) ++pieces, payload.Bytes(Hex(item["hex"], Child(at, "hex")));
  if (item.contains("int32")) {
    ++pieces;
    const json& list = item["int32"];
    if (!list.is_array()) Fail(Child(at, "int32"), "expected an array of integers");
    for (std::size_t k = 0; k < list.size(); ++k)
      payload.I32(Int32(list[k], Index(Child(at, "int32"), k)));
  }
  if (item.contains("ansi")) ++pieces, payload.Ansi(Ansi(item["ansi"], Child(at, "ansi")));
  if (item.contains("utf16")) ++pieces, payload.Utf16(Wide(item["utf16"], Child(at, "utf16")));
  if (item.contains("records")) {
    ++pieces;
    const json& list = item["records"];
    if (!list.is_array()) Fail(Child(at, "records"), "expected an array");
    for (std::size_t k = 0; k < list.size(); ++k) {
      // Nested items land in this record's payload, so its default length covers their headers as
      // well as their content.
      if (!EmitRaw(list[k], payload, Index(Child(at, "records"), k)))
        Fail(Index(Child(at, "records"), k),
             "expected a raw item ({\"raw\": ...} or {\"hex\": ...})");
    }
  }
  if (pieces > 1) Fail(at, "give one of hex, int32, ansi, utf16 and records");
  out.Record(Int32(item["tag"], Child(at, "tag")), payload, LengthOf(item, "length", at));
}

}  // namespace

// A "raw" item gets a record header; a "hex" item is appended as bare bytes with none, so it can
// also stand for a broken header.
bool EmitRaw(const json& item, RecordBuilder& out, const std::string& at) {
  if (!item.is_object()) return false;
  if (item.contains("raw")) {
    CheckKeys(item, {"raw"}, at);
    EmitRawRecord(item["raw"], out, Child(at, "raw"));
    return true;
  }
  if (item.contains("hex")) {
    CheckKeys(item, {"hex"}, at);
    out.Bytes(Hex(item["hex"], Child(at, "hex")));
    return true;
  }
  return false;
}

// A one-value item of a "records" list: {"<key>": value} with an optional "length". Returns the
// key, or fails when the item holds none of `keys`.
std::string ItemKey(const json& item, std::initializer_list<const char*> keys,
                    const std::string& at) {
  if (!item.is_object()) Fail(at, "expected an object");
  std::string found;
  for (const char* k : keys) {
    if (item.contains(k)) {
      // Two record keys in one object would have no defined order, so {"width": 1, "height": 2}
      // must be split into two items.
      if (!found.empty()) Fail(at, "one record per item: both \"" + found + "\" and \"" + k + "\"");
      found = k;
    }
  }
  if (found.empty()) Fail(at, "no record key in this item");
  for (const auto& [key, value] : item.items()) {
    if (key != found && key != "length" && key != "comment")
      Fail(at, "unknown key \"" + key + "\"");
  }
  return found;
}

}  // namespace trelm::writer::json_items
