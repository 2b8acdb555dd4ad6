// The text boxes as ITrelmRegionObj reaches them: by number, through the region's filtered list
// `textBoxes`, and by ID, the text box's `name`.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/wide_string.h"
#include "region/region.h"

namespace trelm::component {

// The number of text boxes that the interface can reach.
std::int32_t TextBoxCount(const CRgnRegion& region);
// Text box number `index`; the caller has checked 0 <= index < TextBoxCount.
CRgnObject& TextBoxAt(CRgnRegion& region, std::int32_t index);

// The listed text box with the lowest number whose `name` is exactly `key` (byte for byte, so
// letter case counts); null when none has it. Objects outside `textBoxes` are never found.
CRgnObject* FindTextBox(CRgnRegion& region, std::string_view key);

// Makes `text` the text box's current text and the text of its first page, which is what drawing
// shows. Later pages, paragraphs and strings keep their texts.
void ReplaceText(CRgnObject& textBox, const WideString& text);

}  // namespace trelm::component
