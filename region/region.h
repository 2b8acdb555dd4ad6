// The region record: the in-memory form of one loaded region file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/wide_string.h"
#include "region/document_memory.h"
#include "region/group.h"
#include "region/load_diagnosis.h"
#include "region/object.h"
#include "region/object_index.h"
#include "render/engine/render_engine.h"

class CRgnRegion {
  // The memory of the objects' and groups' contents; declared first, so that it outlives them.
  // Reset releases it once they are destroyed; a load reuses what the document before had.
  mutable trelm::region::DocumentMemory m_memory;
  friend trelm::region::Allocator trelm::region::AllocatorFor(const CRgnRegion* region);

 public:
  CRgnRegion() = default;
  CRgnRegion(const CRgnRegion&) = delete;
  CRgnRegion& operator=(const CRgnRegion&) = delete;
  ~CRgnRegion();

  // Empties the record: groups, objects, text boxes, engine; loaded becomes false. The window and
  // region properties, the root values and directory keep their values. Objects, groups and
  // text content made with this record as owner draw on its memory: those not held in its arrays
  // must be gone before the record is reset or loads again.
  void Reset();
  // Loads the region file at `path` (as LoadRegion received it). S_OK with loaded true, or a
  // failure code with the record reset. `diagnosis`, when given, receives the step that failed
  // (LoadStep::None on success).
  HRESULT Load(const OLECHAR* path, trelm::region::LoadDiagnosis* diagnosis = nullptr);
  // The first object, in array order, whose id equals `key`; null when none has it.
  CRgnObject* FindObjectById(std::int32_t key);
  const CRgnObject* FindObjectById(std::int32_t key) const;

  // The steps of Load that read one opened stream each; exposed for tests and tools.
  // Region Window Stream: tags 3002 (windowString) and 3003 (windowBlock).
  HRESULT ReadWindowStream(trelm::storage::Stream* stream);
  // Region Stream: tags 3004, 3006 (effectPath, joined to directory), 3007, 3008, 3009.
  HRESULT ReadRegionStream(trelm::storage::Stream* stream);
  // Manager Object Stream: the 9000 container, its signature and the object list.
  HRESULT ReadObjectStream(trelm::storage::Stream* stream);
  // The object list inside the 9000 container, given the container's remaining byte count.
  HRESULT ReadObjectList(trelm::storage::Stream* stream, std::int64_t left);
  // Appends an object to objects (and its position to textBoxes for a text box), keeping the
  // index behind FindObjectById up to date.
  void AppendObject(CRgnObject&& object);

  trelm::ComPtr<IRenderEngine> engine;
  std::vector<CRgnObject> objects;
  std::vector<std::int32_t> textBoxes;
  std::vector<CRgnGroup> groups;
  const trelm::WideString emptyText;
  bool loaded = false;
  trelm::WideString directory;
  std::string windowString;
  trelm::WideString rootName;
  std::int32_t rootFlags = 0;
  BYTE windowBlock[16] = {};
  std::uint32_t backgroundColor = 0;
  std::uint32_t effectMode = 0;
  std::string effectPath;
  std::int32_t width = 0;
  std::int32_t height = 0;

 private:
  HRESULT LoadSteps(const OLECHAR* path, trelm::region::LoadDiagnosis& diagnosis);
  // Reset without freeing: the arrays keep their room and the pool its chunks, for a load.
  void Empty();
  // After a load: frees the room and chunks the document did not need.
  void FitMemory();
  void SyncIndex() const;

  // FindObjectById answers through this index, built while objects are appended. It covers the
  // first m_indexedCount elements of objects; objects added or removed behind the load's back are
  // indexed again on the next lookup.
  mutable trelm::region::ObjectIdIndex m_firstById;
  mutable std::size_t m_indexedCount = 0;
};
