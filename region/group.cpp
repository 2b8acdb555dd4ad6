/*
 * Parses a tree of nested groups from a stream of tagged records and copies names and flags from
 * the reference groups to the region's objects. ReadTreeStream opens the root container and hands
 * its child records to ReadFolderGroup, which recurses, or to ReadReferenceGroup, which looks an
 * object up by id in the owning region. The objects must therefore be in the region before the
 * tree is read. FilterTextBoxes tests the flags that the reference groups set, so it belongs after
 * the tree.
 */
#include "region/group.h"

#include <utility>

#include "region/append.h"
#include "region/record_reader.h"
#include "region/record_tags.h"
#include "region/region.h"

using trelm::region::RecordHeader;
using trelm::region::RecordReader;
namespace tags = trelm::region::tags;

// A null owner is accepted: the children then come from the heap, and a reference group read into
// this one ends in E_POINTER, having no region to search.
CRgnGroup::CRgnGroup(CRgnRegion* groupOwner)
    : owner(groupOwner), children(trelm::region::AllocatorFor(groupOwner)) {}

namespace {

HRESULT ReadFolderGroupAt(CRgnGroup& group, trelm::storage::Stream* stream, std::int32_t length,
                          int depth) {
  if (stream == nullptr) return E_POINTER;
  // An empty folder record is refused, so a nested group holds at least part of one record.
  if (length < 1) return E_INVALIDARG;
  // Folders are read, copied, destroyed and drawn recursively; beyond this depth the load fails
  // so that no input can exhaust the stack.
  if (depth > kMaxGroupDepth) return E_FAIL;
  RecordReader reader(stream);
  std::int64_t left = length;  // 64 bits: declared lengths are subtracted unchecked
  while (left > 0) {
    RecordHeader header;
    HRESULT hr = reader.ReadHeader(header);
    if (FAILED(hr)) return hr;
    // The header's 8 bytes count against the container's length as well as the payload. With
    // length 24, two records of 4 bytes each leave 24 - 12 = 12, then 0, and the loop ends.
    left -= 8;
    switch (header.tag) {
      case tags::kTreeGroup: {
        CRgnGroup child(group.owner);
        hr = ReadFolderGroupAt(child, stream, header.length, depth + 1);
        // Returning before the append keeps a half-read child out of the tree.
        if (FAILED(hr)) return hr;
        // Handed over whole: a copy would give the same child, at a cost that grows with depth.
        trelm::region::AppendRead(group.children, std::move(child));
        break;
      }
      case tags::kReference:
      case tags::kOtherReference: {
        CRgnGroup child(group.owner);
        hr = ReadReferenceGroup(stream, child, header.length);
        if (FAILED(hr)) return hr;
        trelm::region::AppendRead(group.children, std::move(child));
        break;
      }
      case tags::kGroupName:
        hr = reader.ReadAnsiString(header.length, group.name);
        break;
      case tags::kGroupFlags:
        // 4 bytes whatever the record declares.
        hr = reader.ReadInt32(group.flags);
        break;
      default:
        hr = reader.Skip(header.length);
        break;
    }
    if (FAILED(hr)) return hr;
    left -= header.length;
  }
  return S_OK;
}

}  // namespace

// Depth counts from 1 at the folders directly under the root, so level 256 still loads and level
// 257 fails.
HRESULT ReadFolderGroup(CRgnGroup& group, trelm::storage::Stream* stream, std::int32_t length) {
  return ReadFolderGroupAt(group, stream, length, 1);
}

HRESULT ReadReferenceGroup(trelm::storage::Stream* stream, CRgnGroup& group, std::int32_t length) {
  if (stream == nullptr) return E_POINTER;
  if (length < 1) return E_INVALIDARG;
  RecordReader reader(stream);
  HRESULT hr = S_OK;
  std::int64_t left = length;
  while (SUCCEEDED(hr) && left > 0) {
    RecordHeader header;
    hr = reader.ReadHeader(header);
    if (FAILED(hr)) break;
    left -= 8;
    switch (header.tag) {
      case tags::kReferenceName:
        hr = reader.ReadAnsiString(header.length, group.name);
        break;
      case tags::kReferenceFlags:
        if (header.length != 4) return E_FAIL;
        hr = reader.ReadInt32(group.flags);
        break;
      case tags::kReferenceObject:
        if (header.length != 4) return E_FAIL;
        hr = reader.ReadInt32(group.objectId);
        break;
      default:
        hr = reader.Skip(header.length);
        break;
    }
    left -= header.length;
  }
  // Even after a failure the group is resolved; the load fails either way.
  if (group.objectId == 0) return E_FAIL;
  CRgnObject* object =
      group.owner != nullptr ? group.owner->FindObjectById(group.objectId) : nullptr;
  if (object == nullptr) return E_POINTER;
  // Both fields are overwritten even when the group had no record for them: a fresh group then
  // gives an empty name and flags 0. When two groups name one object, the later one wins.
  object->name = group.name;
  object->flags = group.flags;
  return hr;
}

HRESULT ReadTreeStream(CRgnRegion& region, trelm::storage::Stream* stream) {
  if (stream == nullptr) return E_POINTER;
  RecordReader reader(stream);
  RecordHeader root;
  HRESULT hr = reader.ReadHeader(root);
  if (FAILED(hr)) return hr;
  if (root.tag != tags::kTreeGroup) return E_FAIL;
  // A root of length 0 is a valid empty tree and returns S_OK.
  std::int64_t left = root.length;
  while (left > 0) {
    RecordHeader header;
    hr = reader.ReadHeader(header);
    if (FAILED(hr)) return hr;
    left -= 8;
    switch (header.tag) {
      case tags::kTreeGroup: {
        CRgnGroup group(&region);
        hr = ReadFolderGroup(group, stream, header.length);
        if (FAILED(hr)) return hr;
        // Groups are stored as they are read, so a failure further on leaves the earlier ones in
        // the region.
        region.groups.push_back(std::move(group));
        break;
      }
      case tags::kReference:
      case tags::kOtherReference: {
        CRgnGroup group(&region);
        hr = ReadReferenceGroup(stream, group, header.length);
        if (FAILED(hr)) return hr;
        region.groups.push_back(std::move(group));
        break;
      }
      case tags::kGroupName:
        // The root's name is UTF-16, unlike the names of groups.
        hr = reader.ReadUtf16String(header.length, region.rootName);
        break;
      case tags::kGroupFlags:
        hr = reader.ReadInt32(region.rootFlags);
        break;
      default:
        hr = reader.Skip(header.length);
        break;
    }
    if (FAILED(hr)) return hr;
    left -= header.length;
  }
  return S_OK;
}

// Compacts the list in place: kept never runs ahead of the element being read, and the resize
// waits until the loop has finished with the iterators. With three objects of flags 1, 0 and 3,
// the list {0, 1, 2, 5} becomes {0, 2}: index 1 lacks the bit and 5 is out of range. An object no
// group refers to keeps flags 0 and is dropped too.
void FilterTextBoxes(CRgnRegion& region) {
  std::size_t kept = 0;
  for (const std::int32_t index : region.textBoxes) {
    const bool shown = index >= 0 && static_cast<std::size_t>(index) < region.objects.size() &&
                       (region.objects[static_cast<std::size_t>(index)].flags & 1) != 0;
    if (shown) region.textBoxes[kept++] = index;
  }
  region.textBoxes.resize(kept);
}
