// Text box content: pages hold paragraphs, paragraphs hold strings (the runs of text). Each level
// holds the next by value; copying copies everything beneath.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/afx/cobject.h"
#include "platform/wide_string.h"
#include "region/document_memory.h"

class CRgnRegion;
class CRgnObject;
namespace trelm::storage {
class Stream;
}

class CRgnString : public CObject {
 public:
  explicit CRgnString(trelm::region::Allocator memory = {}) : text(memory) {}

  std::int32_t id = -1;  // records 3403, 3404; the first string's id becomes the text box's textId
  std::int32_t param = -1;  // records 3403, 3404; kept, nothing reads it
  trelm::WideString text;   // the run's text
};

class CRgnParagraph : public CObject {
 public:
  explicit CRgnParagraph(trelm::region::Allocator memory = {}) : strings(memory), text(memory) {}

  // A paragraph record that lacks one of these records leaves its value 0; a first paragraph
  // with value3202 or value3203 of 0 is not drawn.
  std::int32_t value3202 = 0;
  std::int32_t value3203 = 0;
  std::int32_t value3204 = 0;
  std::int32_t triple3205[3] = {0, 0, 0};
  std::int32_t triple3206[3] = {0, 0, 0};
  trelm::region::DocumentArray<CRgnString> strings;
  trelm::WideString text;  // BuildParagraphText
};

class CRgnPage : public CObject {
 public:
  explicit CRgnPage(trelm::region::Allocator memory = {}) : paragraphs(memory), text(memory) {}

  trelm::region::DocumentArray<CRgnParagraph> paragraphs;
  std::int32_t values5102[4] = {0, 0, 0, 0};  // kept, nothing reads them
  trelm::WideString text;                     // BuildPageText; replaced text of a first page
  CRgnRegion* owner = nullptr;                // set before the page is drawn
};

// Readers of the nested records of a text box's data record. Each is called with the stream at
// the start of the payload it reads, and fills the instance the caller made (also on failure, for
// the caller to destroy).
HRESULT ReadPage(trelm::storage::Stream* stream, std::int32_t length, CRgnPage& page);
HRESULT ReadParagraph(trelm::storage::Stream* stream, std::int32_t length,
                      CRgnParagraph& paragraph);
HRESULT ReadString(trelm::storage::Stream* stream, std::int32_t length, CRgnString& string);

const trelm::WideString& BuildParagraphText(CRgnParagraph& paragraph);
const trelm::WideString& BuildPageText(CRgnPage& page);
void BuildText(CRgnObject& textBox);
void UpdateTextId(CRgnObject& textBox);

// The text box data reader (ReadData of CRgnPageObject): reads the pages of a data record of
// `length` bytes into `textBox`, then builds its text and textId.
HRESULT ReadTextBoxData(CRgnObject& textBox, trelm::storage::Stream* stream, std::int32_t length);
