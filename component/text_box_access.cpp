#include "component/text_box_access.h"

namespace trelm::component {

std::int32_t TextBoxCount(const CRgnRegion& region) {
  return static_cast<std::int32_t>(region.textBoxes.size());
}

CRgnObject& TextBoxAt(CRgnRegion& region, std::int32_t index) {
  return region
      .objects[static_cast<std::size_t>(region.textBoxes[static_cast<std::size_t>(index)])];
}

CRgnObject* FindTextBox(CRgnRegion& region, std::string_view key) {
  for (std::int32_t i = 0; i < TextBoxCount(region); ++i) {
    CRgnObject& box = TextBoxAt(region, i);
    if (box.name == key) return &box;
  }
  return nullptr;
}

void ReplaceText(CRgnObject& textBox, const WideString& text) {
  // Both copies are made before anything changes, each in the memory of the string it replaces
  // (strings of unlike memory cannot swap).
  CRgnPage* firstPage = textBox.pages.empty() ? nullptr : &textBox.pages.front();
  WideString copy(text, textBox.text.get_allocator());
  WideString pageCopy =
      firstPage ? WideString(text, firstPage->text.get_allocator()) : WideString();
  textBox.text.swap(copy);
  if (firstPage) firstPage->text.swap(pageCopy);
}

}  // namespace trelm::component
