#include "region/text_content.h"

#include <utility>

#include "platform/codepage.h"
#include "region/append.h"
#include "region/object.h"
#include "region/record_reader.h"
#include "region/record_tags.h"

using trelm::WideString;
using trelm::region::RecordHeader;
using trelm::region::RecordReader;
namespace tags = trelm::region::tags;

namespace {

// The text part of a text record is taken only when it is 1 to this many bytes long.
constexpr std::int32_t kMaxTextPart = 255;

const OLECHAR kLineBreak[] = OLESTR("\r\n");

}  // namespace

HRESULT ReadTextBoxData(CRgnObject& textBox, trelm::storage::Stream* stream, std::int32_t length) {
  if (stream == nullptr) return E_POINTER;
  if (length <= 0) return E_INVALIDARG;
  RecordReader reader(stream);
  std::int64_t left = length;  // 64 bits: declared lengths are subtracted unchecked
  HRESULT hr = S_OK;
  while (left > 0 && SUCCEEDED(hr)) {
    RecordHeader header;
    HRESULT headerResult = reader.ReadHeader(header);
    if (FAILED(headerResult)) return headerResult;
    left -= 8;
    switch (header.tag) {
      case tags::kValues5002:
        if (header.length != 8) return E_FAIL;
        hr = reader.ReadInt32s(textBox.values5002, 2);
        break;
      case tags::kPage: {
        CRgnPage page(textBox.pages.get_allocator());
        hr = ReadPage(stream, header.length, page);
        if (FAILED(hr)) return hr;
        // The page read is handed over whole; a copy would give the same element.
        trelm::region::AppendRead(textBox.pages, std::move(page));
        break;
      }
      default:
        hr = reader.Skip(header.length);
        break;
    }
    left -= header.length;
  }
  if (SUCCEEDED(hr)) {
    // An object record may hold several data records, each adding pages. BuildText appends to
    // what the text box has, so the text is cleared first: otherwise a second data record would
    // repeat the text of the earlier pages, and the text would no longer be the pages' texts
    // joined by line breaks.
    textBox.text.clear();
    BuildText(textBox);
    UpdateTextId(textBox);
  }
  return hr;
}

HRESULT ReadPage(trelm::storage::Stream* stream, std::int32_t length, CRgnPage& page) {
  if (stream == nullptr) return E_POINTER;
  RecordReader reader(stream);
  std::int64_t left = length;
  HRESULT hr = S_OK;
  while (left > 0 && SUCCEEDED(hr)) {
    RecordHeader header;
    HRESULT headerResult = reader.ReadHeader(header);
    if (FAILED(headerResult)) return headerResult;
    left -= 8;
    switch (header.tag) {
      case tags::kParagraph: {
        CRgnParagraph paragraph(page.paragraphs.get_allocator());
        hr = ReadParagraph(stream, header.length, paragraph);
        if (FAILED(hr)) return hr;
        trelm::region::AppendRead(page.paragraphs, std::move(paragraph));
        break;
      }
      case tags::kValues5102:
        // Always 16 bytes, whatever the record declares.
        hr = reader.ReadInt32s(page.values5102, 4);
        break;
      default:
        hr = reader.Skip(header.length);
        break;
    }
    left -= header.length;
  }
  return hr;
}

HRESULT ReadParagraph(trelm::storage::Stream* stream, std::int32_t length,
                      CRgnParagraph& paragraph) {
  if (stream == nullptr) return E_POINTER;
  // Values whose records are missing stay 0 (see CRgnParagraph): such a paragraph, as the first
  // of its page, keeps the page from being drawn.
  if (length <= 0) return S_OK;
  RecordReader reader(stream);
  std::int64_t left = length;
  HRESULT hr = S_OK;
  while (left > 0 && SUCCEEDED(hr)) {
    RecordHeader header;
    HRESULT headerResult = reader.ReadHeader(header);
    if (FAILED(headerResult)) return headerResult;
    left -= 8;
    switch (header.tag) {
      case tags::kValue3202:
      case tags::kValue3203:
      case tags::kValue3204: {
        if (header.length != 4) return E_FAIL;
        std::int32_t& field = header.tag == tags::kValue3202   ? paragraph.value3202
                              : header.tag == tags::kValue3203 ? paragraph.value3203
                                                               : paragraph.value3204;
        hr = reader.ReadInt32(field);
        break;
      }
      case tags::kTriple3205:
      case tags::kTriple3206:
        if (header.length != 12) return E_FAIL;
        hr = reader.ReadInt32s(
            header.tag == tags::kTriple3205 ? paragraph.triple3205 : paragraph.triple3206, 3);
        break;
      case tags::kString: {
        CRgnString string(paragraph.strings.get_allocator());
        hr = ReadString(stream, header.length, string);
        if (FAILED(hr)) return hr;
        trelm::region::AppendRead(paragraph.strings, std::move(string));
        break;
      }
      default:
        hr = reader.Skip(header.length);
        break;
    }
    left -= header.length;
  }
  return hr;
}

HRESULT ReadString(trelm::storage::Stream* stream, std::int32_t length, CRgnString& string) {
  if (stream == nullptr) return E_POINTER;
  if (length <= 0) return S_OK;
  RecordReader reader(stream);
  // Made where the string keeps its text, so that the text read is handed over, not copied.
  WideString codePageText(string.text.get_allocator());
  WideString wideText(string.text.get_allocator());
  bool wideSeen = false;
  std::int64_t left = length;
  HRESULT hr = S_OK;
  while (left > 0 && SUCCEEDED(hr)) {
    RecordHeader header;
    HRESULT headerResult = reader.ReadHeader(header);
    if (FAILED(headerResult)) return headerResult;
    left -= 8;
    if (header.tag == tags::kCodePageText || header.tag == tags::kWideText) {
      // Compared unsigned: a negative length passes this test.
      if (static_cast<std::uint32_t>(header.length) < 8) return E_FAIL;
      std::int32_t head[2];  // id, param
      hr = reader.ReadInt32s(head, 2);
      if (SUCCEEDED(hr)) {
        string.id = head[0];
        string.param = head[1];
        if (header.length < 0) {
          // The text part of a record of negative length cannot be passed over by a forward
          // move: the record is refused as any skipped record of negative length is.
          hr = trelm::region::kNegativeSkipLength;
        } else if (const std::int32_t n = header.length - 8; n >= 1 && n <= kMaxTextPart) {
          unsigned char part[kMaxTextPart + 1] = {};  // an odd last byte gets a zero partner
          hr = reader.ReadExact(part, static_cast<std::uint32_t>(n));
          if (SUCCEEDED(hr)) {
            if (header.tag == tags::kWideText) wideSeen = true;
            WideString& target = header.tag == tags::kWideText ? wideText : codePageText;
            // Units are collected first and appended at once.
            OLECHAR units[(kMaxTextPart + 1) / 2];
            std::size_t count = 0;
            for (std::int32_t i = 0; i < n; i += 2) {
              const unsigned char lo = part[i];
              const unsigned char hi = part[i + 1];
              if (lo == 0 && hi == 0) break;
              if (header.tag == tags::kWideText) {
                units[count++] = static_cast<OLECHAR>(lo | (hi << 8));
              } else if (const OLECHAR c = trelm::codepage::SystemAnsiCellToWide(lo, hi); c != 0) {
                units[count++] = c;
              }
            }
            target.append(units, count);
          }
        } else {
          // A text part of 0 or more than 255 bytes contributes nothing and is passed over.
          hr = reader.Skip(n);
        }
      }
    } else {
      hr = reader.Skip(header.length);
    }
    left -= header.length;
  }
  // The string's text is the wide text once a wide record was read, else the code-page text. It
  // is set once here; on a failure the string is discarded by the caller.
  string.text = std::move(wideSeen ? wideText : codePageText);
  return hr;
}

const WideString& BuildParagraphText(CRgnParagraph& paragraph) {
  paragraph.text.clear();
  std::size_t size = 0;
  for (const CRgnString& s : paragraph.strings) size += s.text.size();
  paragraph.text.reserve(size);
  for (const CRgnString& s : paragraph.strings) paragraph.text += s.text;
  return paragraph.text;
}

const WideString& BuildPageText(CRgnPage& page) {
  page.text.clear();
  std::size_t size = 0;
  for (const CRgnParagraph& p : page.paragraphs) {
    for (const CRgnString& s : p.strings) size += s.text.size() + 2;
  }
  page.text.reserve(size);
  bool first = true;
  for (CRgnParagraph& paragraph : page.paragraphs) {
    if (!first || !page.text.empty()) page.text += kLineBreak;
    page.text += BuildParagraphText(paragraph);
    first = false;
  }
  return page.text;
}

void BuildText(CRgnObject& textBox) {
  std::size_t size = textBox.text.size();
  for (const CRgnPage& page : textBox.pages) {
    for (const CRgnParagraph& p : page.paragraphs) {
      for (const CRgnString& s : p.strings) size += s.text.size() + 2;
    }
  }
  textBox.text.reserve(size + 2);
  bool first = true;
  for (CRgnPage& page : textBox.pages) {
    if (!first || !textBox.text.empty()) textBox.text += kLineBreak;
    textBox.text += BuildPageText(page);
    first = false;
  }
}

void UpdateTextId(CRgnObject& textBox) {
  // A text box without a first paragraph (no page, or a first page without paragraphs) has no
  // first string either, so it gets the value of a first paragraph without strings: -1.
  if (textBox.pages.empty() || textBox.pages.front().paragraphs.empty() ||
      textBox.pages.front().paragraphs.front().strings.empty()) {
    textBox.textId = -1;
    return;
  }
  textBox.textId = textBox.pages.front().paragraphs.front().strings.front().id;
}
