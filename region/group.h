// The tree of groups: a folder group holds child groups, a reference group names one region
// object by its id and hands it its name and flags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/afx/cobject.h"
#include "platform/com_types.h"
#include "region/document_memory.h"

class CRgnRegion;
namespace trelm::storage {
class Stream;
}

class CRgnGroup : public CObject {
 public:
  explicit CRgnGroup(CRgnRegion* groupOwner);

  CRgnRegion* owner;
  trelm::region::DocumentArray<CRgnGroup> children;
  std::string name;
  std::int32_t flags = 0;
  std::int32_t objectId = 0;
};

// Folder groups nest at most this deep; a deeper tree fails the load.
inline constexpr int kMaxGroupDepth = 256;

HRESULT ReadFolderGroup(CRgnGroup& group, trelm::storage::Stream* stream, std::int32_t length);
HRESULT ReadReferenceGroup(trelm::storage::Stream* stream, CRgnGroup& group, std::int32_t length);

// Reads the Manager Tree Stream: the root container into the record's groups, rootName and
// rootFlags. Reference groups are applied to their objects as they are read.
HRESULT ReadTreeStream(CRgnRegion& region, trelm::storage::Stream* stream);
// Keeps in textBoxes, in their order, only the text boxes whose flags have bit 0 set.
void FilterTextBoxes(CRgnRegion& region);
