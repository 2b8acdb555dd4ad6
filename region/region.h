// The region record: the in-memory form of one loaded region file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/wide_string.h"
#include "region/group.h"
#include "region/object.h"
#include "render/engine/render_engine.h"

class CRgnRegion {
 public:
  CRgnRegion() = default;
  CRgnRegion(const CRgnRegion&) = delete;
  CRgnRegion& operator=(const CRgnRegion&) = delete;
  ~CRgnRegion();

  // Empties the record: groups, objects, text boxes, engine; loaded becomes false. The window and
  // region properties, the root values and directory keep their values.
  void Reset();
  // Loads the region file at `path` (as LoadRegion received it). S_OK with loaded true, or a
  // failure code with the record reset.
  HRESULT Load(const OLECHAR* path);
  // The first object, in array order, whose id equals `key`; null when none has it.
  CRgnObject* FindObjectById(std::int32_t key);
  const CRgnObject* FindObjectById(std::int32_t key) const;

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
};
