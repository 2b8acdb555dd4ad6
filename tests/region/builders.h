// Record builders for the region tests: object records, text box content and tree records, built
// on the writer's RecordBuilder so that tests can also write deliberately wrong records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wide_string.h"
#include "tools/writer/record_builder.h"

namespace trelm::regiontest {

using writer::RecordBuilder;
using Bytes = std::vector<std::uint8_t>;

// A UTF-16 literal as the core's wide string (wchar_t on Windows, char16_t elsewhere).
inline trelm::WideString W(std::u16string_view s) {
  return trelm::WideString(s.begin(), s.end());
}

inline constexpr char kSignature[] = "Object List (c) Firm Velmark";

// An object record payload: the class record {9102, 4, type}, then `nested`.
inline RecordBuilder ObjectPayload(std::int32_t type, const RecordBuilder& nested = {}) {
  RecordBuilder b;
  b.I32(9102).I32(4).I32(type);
  b.Bytes(nested.bytes());
  return b;
}

// A shape data record payload {9202, 4, drawId}.
inline RecordBuilder ShapeData(std::int32_t drawId) {
  return RecordBuilder().I32(9202).I32(4).I32(drawId);
}

// A vector list data record payload {9202, 4, drawId, 9203, 4, vectorId}.
inline RecordBuilder VectorData(std::int32_t drawId, std::int32_t vectorId) {
  return RecordBuilder().I32(9202).I32(4).I32(drawId).I32(9203).I32(4).I32(vectorId);
}

// A wide text record (3404) or code-page text record (3403) with the given text part.
inline RecordBuilder TextRecord(std::int32_t tag, std::int32_t id, std::int32_t param,
                                const Bytes& part) {
  RecordBuilder payload;
  payload.I32(id).I32(param).Bytes(part);
  return RecordBuilder().Record(tag, payload);
}

inline Bytes Utf16Bytes(std::u16string_view text) {
  return RecordBuilder().Utf16(text).bytes();
}

// A code-page text part: each character one 2-byte cell, the byte first.
inline Bytes CellBytes(std::string_view text) {
  Bytes out;
  for (char c : text) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

// A string record (3401) holding one wide text record.
inline RecordBuilder WideString(std::u16string_view text, std::int32_t id = 0) {
  return RecordBuilder().Record(3401, TextRecord(3404, id, 0, Utf16Bytes(text)));
}

// A paragraph record (3201) with drawable values and the given strings.
inline RecordBuilder Paragraph(const std::vector<RecordBuilder>& strings) {
  RecordBuilder payload;
  payload.Int(3202, 1).Int(3203, 1);
  for (const auto& s : strings) payload.Bytes(s.bytes());
  return RecordBuilder().Record(3201, payload);
}

inline RecordBuilder Page(const std::vector<RecordBuilder>& paragraphs) {
  RecordBuilder payload;
  for (const auto& p : paragraphs) payload.Bytes(p.bytes());
  return RecordBuilder().Record(5101, payload);
}

// A text box object record (9101) with id and one data record holding `pages`.
inline RecordBuilder TextBoxRecord(std::int32_t id, const std::vector<RecordBuilder>& pages) {
  RecordBuilder data;
  for (const auto& p : pages) data.Bytes(p.bytes());
  RecordBuilder nested;
  nested.Int(9103, id);
  if (!pages.empty()) nested.Record(9201, data);
  return RecordBuilder().Record(9101, ObjectPayload(1, nested));
}

inline RecordBuilder ShapeRecord(std::int32_t type, std::int32_t id, std::int32_t drawId) {
  RecordBuilder nested;
  nested.Int(9103, id).Record(9201, ShapeData(drawId));
  return RecordBuilder().Record(9101, ObjectPayload(type, nested));
}

// A Manager Object Stream: the 9000 container with the signature and `records`.
inline Bytes ObjectStream(const RecordBuilder& records) {
  RecordBuilder b;
  b.Begin(9000).String(9001, kSignature).Bytes(records.bytes()).End();
  return b.bytes();
}

// A reference group record (10201) naming `objectId`.
inline RecordBuilder Reference(std::int32_t objectId, std::string_view name, std::int32_t flags) {
  RecordBuilder payload;
  payload.String(10202, name).Int(10203, flags).Int(10204, objectId);
  return RecordBuilder().Record(10201, payload);
}

inline RecordBuilder Folder(std::string_view name, const std::vector<RecordBuilder>& children) {
  RecordBuilder payload;
  payload.String(10102, name);
  for (const auto& c : children) payload.Bytes(c.bytes());
  return RecordBuilder().Record(10101, payload);
}

// A Manager Tree Stream: the root container holding `groups`.
inline Bytes TreeStream(const std::vector<RecordBuilder>& groups) {
  RecordBuilder payload;
  for (const auto& g : groups) payload.Bytes(g.bytes());
  return RecordBuilder().Record(10101, payload).bytes();
}

}  // namespace trelm::regiontest
