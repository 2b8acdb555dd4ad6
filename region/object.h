// Region objects: text boxes (type 1), eight kinds of shape (types 2 to 9) and vector lists
// (type 10). All share the one CRgnObject layout; the derived classes add no fields. The region
// record holds its objects by value as CRgnObject copies, so a stored object's class is its type.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/afx/cobject.h"
#include "platform/com_types.h"
#include "platform/wide_string.h"
#include "region/document_memory.h"
#include "region/text_content.h"

class CRgnRegion;
namespace trelm::storage {
class Stream;
}

enum RgnObjectType : std::int32_t {
  kRgnTextBox = 1,
  kRgnRect = 2,
  kRgnRoundRect = 3,
  kRgnSquare = 4,
  kRgnRoundSquare = 5,
  kRgnOval = 6,
  kRgnCircle = 7,
  kRgnHLine = 8,
  kRgnVLine = 9,
  kRgnVectorList = 10,
};

class CRgnObject : public CObject {
  DECLARE_DYNAMIC(CRgnObject)

 public:
  CRgnObject(CRgnRegion* objectOwner, std::int32_t objectType);
  CRgnObject(const CRgnObject& other) = default;
  CRgnObject& operator=(const CRgnObject& other) = default;
  // Moving hands over the strings and pages; the load moves each object it has read into the
  // record's array instead of copying it, which gives the same element.
  CRgnObject(CRgnObject&& other) noexcept = default;
  CRgnObject& operator=(CRgnObject&& other) noexcept = default;
  ~CRgnObject() override = default;

  virtual std::int32_t GetTextId() const;
  virtual void SetTextId(std::int32_t value);
  virtual HRESULT ReadData(trelm::storage::Stream* stream, std::int32_t length);
  // Does nothing here. Stored objects are CRgnObject copies, so drawing chooses the routine by
  // `type` (render/), never through this slot; the derived classes do not override it.
  virtual void DrawObject(BYTE* buffer, RECT draw);
  virtual void MoveTo(std::int32_t x, std::int32_t y);
  virtual void SetSize(std::int32_t w, std::int32_t h);

  std::int32_t type;
  CRgnRegion* owner;
  std::int32_t textId = -1;
  std::int32_t drawId = -1;
  std::string name;
  trelm::WideString text;
  RECT rect = {0, 0, 0, 0};
  // An object record without a 9103 record leaves id 0, which no reference group can name.
  std::int32_t id = 0;
  std::int32_t vectorId = -1;
  std::int32_t flags = 0;
  std::int32_t values5002[2] = {0, 0};
  trelm::region::DocumentArray<CRgnPage> pages;
};

// A text box: its content is read by the text box data reader (text_content.h).
class CRgnPageObject : public CRgnObject {
  DECLARE_DYNAMIC(CRgnPageObject)

 public:
  explicit CRgnPageObject(CRgnRegion* objectOwner);
  std::int32_t GetTextId() const override;
  void SetTextId(std::int32_t value) override;
  HRESULT ReadData(trelm::storage::Stream* stream, std::int32_t length) override;
};

// The base of shapes and vector lists; its own data reader is ReadGraphicData.
class CRgnGraphicObject : public CRgnObject {
  DECLARE_DYNAMIC(CRgnGraphicObject)

 public:
  CRgnGraphicObject(CRgnRegion* objectOwner, std::int32_t objectType);
  HRESULT ReadData(trelm::storage::Stream* stream, std::int32_t length) override;
};

// The shape data reader (ReadData of types 2 to 9).
HRESULT ReadShapeData(CRgnObject& object, trelm::storage::Stream* stream, std::int32_t length);

// The eight shape classes, each a CRgnGraphicObject with its own type number.
#define TRELM_RGN_SHAPE_CLASS(name, number)                                            \
  class name : public CRgnGraphicObject {                                              \
    DECLARE_DYNAMIC(name)                                                              \
                                                                                       \
   public:                                                                             \
    explicit name(CRgnRegion* objectOwner) : CRgnGraphicObject(objectOwner, number) {} \
    HRESULT ReadData(trelm::storage::Stream* stream, std::int32_t length) override {   \
      return ReadShapeData(*this, stream, length);                                     \
    }                                                                                  \
  };

TRELM_RGN_SHAPE_CLASS(CRgnRectObject, kRgnRect)
TRELM_RGN_SHAPE_CLASS(CRgnRoundRectObject, kRgnRoundRect)
TRELM_RGN_SHAPE_CLASS(CRgnSquareObject, kRgnSquare)
TRELM_RGN_SHAPE_CLASS(CRgnRoundSquareObject, kRgnRoundSquare)
TRELM_RGN_SHAPE_CLASS(CRgnOvalObject, kRgnOval)
TRELM_RGN_SHAPE_CLASS(CRgnCircleObject, kRgnCircle)
TRELM_RGN_SHAPE_CLASS(CRgnHLineObject, kRgnHLine)
TRELM_RGN_SHAPE_CLASS(CRgnVLineObject, kRgnVLine)

#undef TRELM_RGN_SHAPE_CLASS

class CRgnVectorListObject : public CRgnGraphicObject {
  DECLARE_DYNAMIC(CRgnVectorListObject)

 public:
  explicit CRgnVectorListObject(CRgnRegion* objectOwner);
  HRESULT ReadData(trelm::storage::Stream* stream, std::int32_t length) override;
};

// The 9202 block reader shared by all graphic classes: sets drawId.
HRESULT ReadGraphicData(CRgnObject& object, trelm::storage::Stream* stream, std::int32_t length);

// Holds one object of any of the classes above in its own room, as a unique_ptr would hold it on
// the heap: the object list reads each object into one of these on the stack, so that loading
// allocates nothing per object for it. The classes add no fields to CRgnObject, so its room
// fits them all.
class CRgnObjectHolder {
 public:
  CRgnObjectHolder() = default;
  CRgnObjectHolder(const CRgnObjectHolder&) = delete;
  CRgnObjectHolder& operator=(const CRgnObjectHolder&) = delete;
  ~CRgnObjectHolder() { reset(); }

  // Destroys the object held and makes a `Class` in its place.
  template <typename Class>
  Class& emplace(CRgnRegion* owner) {
    static_assert(std::is_base_of_v<CRgnObject, Class> && sizeof(Class) == sizeof(CRgnObject) &&
                  alignof(Class) == alignof(CRgnObject));
    reset();
    Class* object = new (m_room) Class(owner);
    m_object = object;
    return *object;
  }
  void reset() {
    if (m_object) m_object->~CRgnObject();
    m_object = nullptr;
  }

  CRgnObject* get() const { return m_object; }
  CRgnObject* operator->() const { return m_object; }
  CRgnObject& operator*() const { return *m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  alignas(CRgnObject) unsigned char m_room[sizeof(CRgnObject)];
  CRgnObject* m_object = nullptr;
};

// Makes in `holder` a new object of the class that reads records of `type`; false, with `holder`
// empty, for a type outside 1 to 10.
bool MakeObjectForType(CRgnRegion* owner, std::int32_t type, CRgnObjectHolder& holder);

// The run-time class record of the class that reads objects of `type` (CRgnObject's for a type
// outside 1 to 10).
const CRuntimeClass* RuntimeClassForType(std::int32_t type);

// Reads one object record (tag 9101) whose payload of `length` bytes starts at the stream's
// position. Returns the result and the object made (also on failure, for the caller to destroy).
HRESULT ReadObjectRecord(CRgnRegion* region, trelm::storage::Stream* stream, std::int32_t length,
                         CRgnObjectHolder& object);
