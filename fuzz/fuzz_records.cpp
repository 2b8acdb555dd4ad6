// Fuzz target fuzz-records: stream contents straight into the record readers, without a compound
// file, so that the time goes into the record formats.
//
// Input: chunks separated by "|STREAM|". When the first chunk starts with 'L', the first four
// chunks after that byte are the four streams of a region, read in the load's order by the
// record's stream readers, then filtered. Otherwise every chunk is one nested record payload: its
// first byte chooses the reader (and how the payload length relates to the bytes), the rest is
// the stream. Objects and groups read this way accumulate in one record, so that later
// reference groups find earlier objects.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "region/group.h"
#include "region/object.h"
#include "region/region.h"
#include "region/text_content.h"
#include "tests/support/memory_stream.h"

namespace {

using trelm::testsupport::MemoryStream;

constexpr std::string_view kSeparator = "|STREAM|";

std::vector<std::string_view> Split(std::string_view input) {
  std::vector<std::string_view> chunks;
  for (;;) {
    const std::size_t at = input.find(kSeparator);
    chunks.push_back(input.substr(0, at));
    if (at == std::string_view::npos) return chunks;
    input.remove_prefix(at + kSeparator.size());
  }
}

MemoryStream StreamOf(std::string_view bytes) {
  return MemoryStream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// The payload length handed to a reader: the bytes there are, more (the reader runs dry), fewer
// (the reader stops early), or a length taken from the chunk itself (any value, negative too).
std::int32_t LengthFor(std::uint8_t selector, std::string_view& payload) {
  const auto size = static_cast<std::int32_t>(payload.size());
  switch ((selector >> 4) & 3) {
    case 0:
      return size;
    case 1:
      return size + 8;
    case 2:
      return size - 4;
    default: {
      if (payload.size() < 4) return size;
      std::int32_t length;
      std::memcpy(&length, payload.data(), 4);
      payload.remove_prefix(4);
      return length;
    }
  }
}

void ReadStreams(CRgnRegion& region, const std::vector<std::string_view>& chunks) {
  std::string_view streams[4];
  for (std::size_t i = 0; i < 4 && i < chunks.size(); ++i) streams[i] = chunks[i];
  HRESULT hr;
  {
    MemoryStream s = StreamOf(streams[0]);
    hr = region.ReadWindowStream(&s);
  }
  if (SUCCEEDED(hr)) {
    MemoryStream s = StreamOf(streams[1]);
    hr = region.ReadRegionStream(&s);
  }
  if (SUCCEEDED(hr)) {
    MemoryStream s = StreamOf(streams[2]);
    hr = region.ReadObjectStream(&s);
  }
  if (SUCCEEDED(hr)) {
    MemoryStream s = StreamOf(streams[3]);
    hr = ReadTreeStream(region, &s);
  }
  if (FAILED(hr)) return;
  FilterTextBoxes(region);
  for (std::int32_t index : region.textBoxes) {
    FUZZ_CHECK(index >= 0 && static_cast<std::size_t>(index) < region.objects.size());
    FUZZ_CHECK(region.objects[static_cast<std::size_t>(index)].type == kRgnTextBox);
    FUZZ_CHECK((region.objects[static_cast<std::size_t>(index)].flags & 1) != 0);
  }
}

void ReadRecords(CRgnRegion& region, const std::vector<std::string_view>& chunks) {
  for (std::string_view chunk : chunks) {
    if (chunk.empty()) continue;
    const auto selector = static_cast<std::uint8_t>(chunk[0]);
    std::string_view payload = chunk.substr(1);
    const std::int32_t length = LengthFor(selector, payload);
    MemoryStream stream = StreamOf(payload);
    switch (selector % 6) {
      case 0: {
        CRgnObjectHolder object;
        const HRESULT hr = ReadObjectRecord(&region, &stream, length, object);
        if (SUCCEEDED(hr)) {
          FUZZ_CHECK(object);
          FUZZ_CHECK(object->type >= 1 && object->type <= 10);
          region.AppendObject(CRgnObject(*object));  // a copy, as the record stores it
        }
        break;
      }
      case 1: {
        CRgnPage page;
        if (SUCCEEDED(ReadPage(&stream, length, page))) BuildPageText(page);
        break;
      }
      case 2: {
        CRgnParagraph paragraph;
        if (SUCCEEDED(ReadParagraph(&stream, length, paragraph))) BuildParagraphText(paragraph);
        break;
      }
      case 3: {
        CRgnString string;
        if (SUCCEEDED(ReadString(&stream, length, string))) {
          FUZZ_CHECK(string.text.size() <= payload.size());
        }
        break;
      }
      case 4: {
        CRgnGroup group(&region);
        if (SUCCEEDED(ReadFolderGroup(group, &stream, length))) region.groups.push_back(group);
        break;
      }
      default: {
        CRgnGroup group(&region);
        if (SUCCEEDED(ReadReferenceGroup(&stream, group, length))) {
          FUZZ_CHECK(group.objectId != 0);
          FUZZ_CHECK(region.FindObjectById(group.objectId) != nullptr);
          region.groups.push_back(group);
        }
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CRgnRegion region;
  if (!input.empty() && input[0] == 'L') {
    ReadStreams(region, Split(input.substr(1)));
  } else {
    ReadRecords(region, Split(input));
  }
  return 0;
}
