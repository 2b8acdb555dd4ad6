// Appending what was read to the document's arrays. Most arrays of a region hold a few elements
// (a paragraph's strings, a page's paragraphs, a text box's pages), appended one at a time as
// they are read; room for four at the first append spares the allocations of growing through
// one and two.
#pragma once

#include <utility>
#include <vector>

namespace trelm::region {

template <typename T, typename Allocator>
void AppendRead(std::vector<T, Allocator>& elements, T&& element) {
  if (elements.capacity() == 0) elements.reserve(4);
  elements.push_back(std::move(element));
}

}  // namespace trelm::region
