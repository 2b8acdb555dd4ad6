// Builds byte sequences of tagged records {int32 tag, int32 length, payload}, little-endian, for
// region file streams. Containers are opened with Begin() and closed with End(), which patches the
// container's length with the size of everything written inside it. Every length can be
// overridden, and raw bytes can be appended, so that tests can write deliberately wrong records.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trelm::writer {

class RecordBuilder {
 public:
  // Raw little-endian values, outside any record header.
  RecordBuilder& I32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    return *this;
  }
  RecordBuilder& U32(std::uint32_t v) { return I32(static_cast<std::int32_t>(v)); }
  RecordBuilder& U16(std::uint16_t v) {
    m_bytes.push_back(static_cast<std::uint8_t>(v));
    m_bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  RecordBuilder& Bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
    return *this;
  }
  RecordBuilder& Bytes(const std::vector<std::uint8_t>& data) {
    return Bytes(data.data(), data.size());
  }
  RecordBuilder& Ansi(std::string_view s) { return Bytes(s.data(), s.size()); }
  // UTF-16 little-endian code units, no terminator.
  RecordBuilder& Utf16(std::u16string_view s) {
    for (char16_t c : s) U16(static_cast<std::uint16_t>(c));
    return *this;
  }

  // A header alone: tag and length as given, no payload.
  RecordBuilder& Header(std::int32_t tag, std::int32_t length) { return I32(tag).I32(length); }

  // A complete record; `length` defaults to the payload's size.
  RecordBuilder& Record(std::int32_t tag, const std::vector<std::uint8_t>& payload,
                        std::optional<std::int32_t> length = std::nullopt) {
    Header(tag, length.value_or(static_cast<std::int32_t>(payload.size())));
    return Bytes(payload);
  }
  RecordBuilder& Record(std::int32_t tag, const RecordBuilder& payload,
                        std::optional<std::int32_t> length = std::nullopt) {
    return Record(tag, payload.bytes(), length);
  }
  RecordBuilder& Int(std::int32_t tag, std::int32_t value) {
    return Record(tag, RecordBuilder().I32(value));
  }
  RecordBuilder& Ints(std::int32_t tag, std::initializer_list<std::int32_t> values) {
    RecordBuilder payload;
    for (std::int32_t v : values) payload.I32(v);
    return Record(tag, payload);
  }
  RecordBuilder& String(std::int32_t tag, std::string_view ansi) {
    return Record(tag, RecordBuilder().Ansi(ansi));
  }

  // Opens a container record; End() writes its length (the size of its content, or `length`).
  RecordBuilder& Begin(std::int32_t tag) {
    Header(tag, 0);
    m_open.push_back(m_bytes.size());
    return *this;
  }
  RecordBuilder& End(std::optional<std::int32_t> length = std::nullopt) {
    if (m_open.empty()) throw std::logic_error("RecordBuilder::End without Begin");
    const std::size_t start = m_open.back();
    m_open.pop_back();
    const auto size = length.value_or(static_cast<std::int32_t>(m_bytes.size() - start));
    const auto u = static_cast<std::uint32_t>(size);
    for (int i = 0; i < 4; ++i) m_bytes[start - 4 + i] = static_cast<std::uint8_t>(u >> (8 * i));
    return *this;
  }

  // Drops the last `count` bytes (to make truncated payloads).
  RecordBuilder& Truncate(std::size_t count) {
    m_bytes.resize(count > m_bytes.size() ? 0 : m_bytes.size() - count);
    return *this;
  }

  const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
  std::size_t size() const { return m_bytes.size(); }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::vector<std::size_t> m_open;
};

}  // namespace trelm::writer
