// The building blocks of the JSON description reader (tools/writer/region_schema.md): values
// (integers, hexadecimal bytes, 8-bit and UTF-16 text), key checks, and the raw items that may
// stand in any list of records. Every failure throws std::invalid_argument whose message starts
// with `at`, the place in the description ("description.objects.objects[2].id").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/writer/record_builder.h"

namespace trelm::writer::json_items {

using json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const std::string& at, const std::string& what);

// Places below `at`: its key `key`, its element `i`.
std::string Child(const std::string& at, const std::string& key);
std::string Index(const std::string& at, std::size_t i);

// Fails on a key of `item` that is neither in `allowed` nor "comment"; fails unless `item` is an
// object.
void CheckKeys(const json& item, std::initializer_list<const char*> allowed, const std::string& at);

// A 32-bit value: a JSON integer from INT32_MIN to UINT32_MAX (its low 32 bits), or a string
// "0x..." of 1 to 8 hexadecimal digits.
std::uint32_t Bits32(const json& v, const std::string& at);
std::int32_t Int32(const json& v, const std::string& at);
// An array of exactly `count` such values.
std::vector<std::int32_t> Ints(const json& v, std::size_t count, const std::string& at);

std::string Text(const json& v, const std::string& at);
// Pairs of hexadecimal digits; spaces between them are allowed.
Bytes Hex(const json& v, const std::string& at);
// A JSON string as Windows-1252 bytes, and as UTF-16.
std::string Ansi(const json& v, const std::string& at);
std::u16string Wide(const json& v, const std::string& at);

// Little-endian 32-bit values one after another.
RecordBuilder IntPayload(const std::vector<std::int32_t>& values);

// item[key] as a record length, when present.
std::optional<std::int32_t> LengthOf(const json& item, const char* key, const std::string& at);

// {"raw": {...}} or {"hex": "..."}: appended to `out` exactly as given. Returns false, writing
// nothing, for any other item.
bool EmitRaw(const json& item, RecordBuilder& out, const std::string& at);

// A list of items, each either raw or handled by `emit(item, out, at)`.
template <typename Emit>
void EmitList(const json& list, RecordBuilder& out, const std::string& at, Emit emit) {
  if (!list.is_array()) Fail(at, "expected an array");
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (!EmitRaw(list[k], out, Index(at, k))) emit(list[k], out, Index(at, k));
  }
}

// A one-value item of a "records" list: {"<key>": value} with an optional "length". Returns the
// key; fails when the item holds none or several of `keys`, or another key.
std::string ItemKey(const json& item, std::initializer_list<const char*> keys,
                    const std::string& at);

}  // namespace trelm::writer::json_items
