/*
 * Defines the region's object classes and reads object records into them. ReadObjectRecord takes
 * the class record first, has MakeObjectForType construct the matching class in the caller's
 * holder through a table indexed by type, and then passes data records to that object's virtual
 * ReadData. Shapes and vector lists share ReadGraphicData, while text boxes go to ReadTextBoxData.
 * The virtual calls work because the holder keeps the object in its full class; a CRgnObject copy
 * of it answers with the base versions.
 */
#include "region/object.h"

#include <iterator>

#include "region/record_reader.h"
#include "region/record_tags.h"
#include "region/text_content.h"

using trelm::region::RecordHeader;
using trelm::region::RecordReader;
namespace tags = trelm::region::tags;

// These define the run-time class records that kObjectClasses and RuntimeClassForType hand out.
// The second argument must be the class's direct base, or tests along the inheritance chain go
// wrong.
IMPLEMENT_DYNAMIC(CRgnObject, CObject)
IMPLEMENT_DYNAMIC(CRgnPageObject, CRgnObject)
IMPLEMENT_DYNAMIC(CRgnGraphicObject, CRgnObject)
IMPLEMENT_DYNAMIC(CRgnRectObject, CRgnGraphicObject)
IMPLEMENT_DYNAMIC(CRgnRoundRectObject, CRgnGraphicObject)
IMPLEMENT_DYNAMIC(CRgnSquareObject, CRgnGraphicObject)
IMPLEMENT_DYNAMIC(CRgnRoundSquareObject, CRgnGraphicObject)
IMPLEMENT_DYNAMIC(CRgnOvalObject, CRgnGraphicObject)
IMPLEMENT_DYNAMIC(CRgnCircleObject, CRgnGraphicObject)
IMPLEMENT_DYNAMIC(CRgnHLineObject, CRgnGraphicObject)
IMPLEMENT_DYNAMIC(CRgnVLineObject, CRgnGraphicObject)
IMPLEMENT_DYNAMIC(CRgnVectorListObject, CRgnGraphicObject)

namespace {

// Rectangle arithmetic wraps around instead of overflowing: a 32-bit coordinate plus a 32-bit
// extent can leave the range, and the result is then taken modulo 2^32 like the platform's
// integer arithmetic.
std::int32_t Wrap(std::int64_t value) {
  // The steps through unsigned types drop the high bits: 2147483640 + 10 = 2147483650 becomes
  // -2147483646.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace

// ---- CRgnObject ----------------------------------------------------------------------------

CRgnObject::CRgnObject(CRgnRegion* objectOwner, std::int32_t objectType)
    : type(objectType),
      owner(objectOwner),
      text(trelm::region::AllocatorFor(objectOwner)),
      pages(trelm::region::AllocatorFor(objectOwner)) {}

// A CRgnObject copy of a text box gets this version and answers -1, although its textId field
// still holds the copied value.
std::int32_t CRgnObject::GetTextId() const {
  return -1;
}

// The argument is ignored, and an id already in the field is lost; only CRgnPageObject stores one.
void CRgnObject::SetTextId(std::int32_t) {
  textId = -1;
}

HRESULT CRgnObject::ReadData(trelm::storage::Stream*, std::int32_t) {
  return E_NOTIMPL;
}

void CRgnObject::DrawObject(BYTE*, RECT) {}

// The extent is taken before left and top change, and in 64 bits because right - left can exceed
// 32. Moving {10, 20, 110, 70} to (0, 5) gives {0, 5, 100, 55}.
void CRgnObject::MoveTo(std::int32_t x, std::int32_t y) {
  const std::int64_t w = static_cast<std::int64_t>(rect.right) - rect.left;
  const std::int64_t h = static_cast<std::int64_t>(rect.bottom) - rect.top;
  rect.left = x;
  rect.top = y;
  rect.right = Wrap(x + w);
  rect.bottom = Wrap(y + h);
}

// Extents below 4, negative ones included, are raised to 4, and the top left corner stays. At left
// 10 and top 20, SetSize(2, 30) gives right 14 and bottom 50.
void CRgnObject::SetSize(std::int32_t w, std::int32_t h) {
  if (w < 4) w = 4;
  if (h < 4) h = 4;
  rect.right = Wrap(static_cast<std::int64_t>(rect.left) + w);
  rect.bottom = Wrap(static_cast<std::int64_t>(rect.top) + h);
}

// ---- CRgnPageObject ------------------------------------------------------------------------

CRgnPageObject::CRgnPageObject(CRgnRegion* objectOwner) : CRgnObject(objectOwner, kRgnTextBox) {}

std::int32_t CRgnPageObject::GetTextId() const {
  return textId;
}

void CRgnPageObject::SetTextId(std::int32_t value) {
  textId = value;
}

HRESULT CRgnPageObject::ReadData(trelm::storage::Stream* stream, std::int32_t length) {
  return ReadTextBoxData(*this, stream, length);
}

// ---- graphic objects -----------------------------------------------------------------------

CRgnGraphicObject::CRgnGraphicObject(CRgnRegion* objectOwner, std::int32_t objectType)
    : CRgnObject(objectOwner, objectType) {
  // The graphic data readers in this file do not touch text, so this placeholder survives the
  // reading of a record.
  text = OLESTR("NoValue");
}

HRESULT CRgnGraphicObject::ReadData(trelm::storage::Stream* stream, std::int32_t length) {
  return ReadGraphicData(*this, stream, length);
}

CRgnVectorListObject::CRgnVectorListObject(CRgnRegion* objectOwner)
    : CRgnGraphicObject(objectOwner, kRgnVectorList) {}

HRESULT ReadGraphicData(CRgnObject& object, trelm::storage::Stream* stream, std::int32_t length) {
  // The length is compared unsigned: a negative one passes, and the 12 bytes are read.
  if (stream == nullptr || static_cast<std::uint32_t>(length) < 12) return E_FAIL;
  RecordReader reader(stream);
  std::int32_t block[3];  // tag, length (not examined), drawId
  const HRESULT hr = reader.ReadInt32s(block, 3);
  if (FAILED(hr)) return hr;
  // drawId is assigned only after the tag has matched, so a refused block leaves the old value.
  if (block[0] != tags::kDrawId) return E_FAIL;
  object.drawId = block[2];
  return S_OK;
}

// The check for zero and below comes first, so a negative length cannot reach the unsigned
// comparison in ReadGraphicData. Lengths up to 0 give E_INVALIDARG, 1 to 11 give E_FAIL.
HRESULT ReadShapeData(CRgnObject& object, trelm::storage::Stream* stream, std::int32_t length) {
  if (stream == nullptr) return E_POINTER;
  if (length <= 0) return E_INVALIDARG;
  return ReadGraphicData(object, stream, length);
}

HRESULT CRgnVectorListObject::ReadData(trelm::storage::Stream* stream, std::int32_t length) {
  if (stream == nullptr) return E_POINTER;
  if (length <= 0) return E_INVALIDARG;
  HRESULT hr = ReadGraphicData(*this, stream, length);
  if (FAILED(hr)) return hr;
  // The second block follows directly on the 12 bytes that ReadGraphicData consumed, so the two
  // reads cannot be swapped. If this one fails, drawId is already set.
  RecordReader reader(stream);
  std::int32_t block[3];  // tag, length (not examined), vectorId
  hr = reader.ReadInt32s(block, 3);
  if (FAILED(hr)) return hr;
  if (block[0] != tags::kVectorId) return E_FAIL;
  vectorId = block[2];
  return S_OK;
}

// ---- making objects ------------------------------------------------------------------------

namespace {

// Gives every class a maker of the same signature, so that the table can hold plain function
// pointers.
template <typename Class>
void Emplace(CRgnRegion* owner, CRgnObjectHolder& holder) {
  holder.emplace<Class>(owner);
}

// The class that reads records of each type, 1 to 10 in order: its run-time class record and how
// to make one.
struct ObjectClass {
  const CRuntimeClass* runtimeClass;
  void (*make)(CRgnRegion* owner, CRgnObjectHolder& holder);
};

// The order must follow RgnObjectType, because the index is the type minus 1: type 4 takes entry
// 3, CRgnSquareObject.
constexpr ObjectClass kObjectClasses[] = {
    {RUNTIME_CLASS(CRgnPageObject), &Emplace<CRgnPageObject>},
    {RUNTIME_CLASS(CRgnRectObject), &Emplace<CRgnRectObject>},
    {RUNTIME_CLASS(CRgnRoundRectObject), &Emplace<CRgnRoundRectObject>},
    {RUNTIME_CLASS(CRgnSquareObject), &Emplace<CRgnSquareObject>},
    {RUNTIME_CLASS(CRgnRoundSquareObject), &Emplace<CRgnRoundSquareObject>},
    {RUNTIME_CLASS(CRgnOvalObject), &Emplace<CRgnOvalObject>},
    {RUNTIME_CLASS(CRgnCircleObject), &Emplace<CRgnCircleObject>},
    {RUNTIME_CLASS(CRgnHLineObject), &Emplace<CRgnHLineObject>},
    {RUNTIME_CLASS(CRgnVLineObject), &Emplace<CRgnVLineObject>},
    {RUNTIME_CLASS(CRgnVectorListObject), &Emplace<CRgnVectorListObject>},
};
// Checks the number of entries, 10 - 1 + 1 = 10, but not their order: two swapped rows would still
// compile.
static_assert(std::size(kObjectClasses) == kRgnVectorList - kRgnTextBox + 1);

// The entry for `type`; null for a type outside 1 to 10.
const ObjectClass* ObjectClassFor(std::int32_t type) {
  if (type < kRgnTextBox || type > kRgnVectorList) return nullptr;
  return &kObjectClasses[type - kRgnTextBox];
}

}  // namespace

bool MakeObjectForType(CRgnRegion* owner, std::int32_t type, CRgnObjectHolder& holder) {
  const ObjectClass* objectClass = ObjectClassFor(type);
  if (objectClass == nullptr) {
    // An object left from an earlier call must not pass for the result of this one.
    holder.reset();
    return false;
  }
  objectClass->make(owner, holder);
  return true;
}

const CRuntimeClass* RuntimeClassForType(std::int32_t type) {
  const ObjectClass* objectClass = ObjectClassFor(type);
  return objectClass != nullptr ? objectClass->runtimeClass : RUNTIME_CLASS(CRgnObject);
}

HRESULT ReadObjectRecord(CRgnRegion* region, trelm::storage::Stream* stream, std::int32_t length,
                         CRgnObjectHolder& object) {
  // Emptied before the first check, so that a failure ahead of the class record leaves no earlier
  // object in the holder.
  object.reset();
  // Compared unsigned: a negative length passes, and the loop below then has nothing to count.
  if (static_cast<std::uint32_t>(length) < 12) return E_FAIL;
  RecordReader reader(stream);
  std::int32_t classRecord[3];  // tag 9102, length (not examined), type
  HRESULT hr = reader.ReadInt32s(classRecord, 3);
  if (FAILED(hr)) return hr;
  // The class record has to come first: until the type is known there is no object to take the
  // fields that follow.
  if (classRecord[0] != tags::kClass) return E_FAIL;
  // The count is kept in 64 bits: subtracting a declared length can leave the 32-bit range.
  std::int64_t left = static_cast<std::int64_t>(length) - 12;

  // A type outside 1 to 10 answers as a failed allocation does.
  if (!MakeObjectForType(region, classRecord[2], object)) return E_OUTOFMEMORY;

  hr = S_OK;
  // Each turn takes off 8 bytes of header and the declared payload. A record of length 48 with an
  // id and a rectangle counts 48 - 12 = 36, then 36 - 12 = 24, then 24 - 24 = 0.
  while (left > 0 && SUCCEEDED(hr)) {
    RecordHeader header;
    hr = reader.ReadHeader(header);
    if (FAILED(hr)) break;
    left -= 8;
    switch (header.tag) {
      case tags::kObjectId:
        if (header.length != 4) return E_FAIL;
        hr = reader.ReadInt32(object->id);
        break;
      case tags::kObjectRect: {
        if (header.length != 16) return E_FAIL;
        std::int32_t r[4];
        hr = reader.ReadInt32s(r, 4);
        // The four values go through a local array, so a failed read leaves the object's rectangle
        // as it was.
        if (SUCCEEDED(hr)) object->rect = RECT{r[0], r[1], r[2], r[3]};
        break;
      }
      case tags::kData:
      case tags::kOtherData:
        // The reader of the object's own class continues on the same stream, which stands at the
        // first byte of the payload.
        hr = object->ReadData(stream, header.length);
        break;
      default:
        hr = reader.Skip(header.length);
        break;
    }
    left -= header.length;
  }
  // On failure the holder keeps the partly filled object, so the caller must look at the result
  // before using it.
  return hr;
}
