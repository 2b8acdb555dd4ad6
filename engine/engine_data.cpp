/*
 * Turns a block of tagged, length-prefixed records into tables of styles, gradients, image fills,
 * vector lists and text styles plus one set of effect parameters, and looks entries up by id.
 * Parse walks the records with a Cursor and hands each payload to the reader for its tag; one
 * reader returning false fails the whole parse and leaves the object empty. After the last record
 * the tables are sorted by id and stripped of duplicates, which the binary search behind the Find
 * methods depends on. Those methods return pointers into the tables, so Clear or another Parse
 * invalidates them.
 */
#include "engine/engine_data.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "platform/cfb/utf8.h"

namespace trelm::engine {
namespace {

constexpr std::int32_t kTagContainer = 7000;
constexpr std::int32_t kTagSignature = 7001;
constexpr std::int32_t kTagShapeStyle = 7101;
constexpr std::int32_t kTagVectorList = 7102;
constexpr std::int32_t kTagTextStyle = 7103;
constexpr std::int32_t kTagEffect = 7104;
constexpr std::int32_t kTagGradient = 7105;
constexpr std::int32_t kTagImageFill = 7106;
constexpr std::int32_t kFormatVersion = 1;

// This cap and the next are tested before a push. Duplicates count towards this one, since they
// are removed only after the last record is read.
constexpr std::size_t kMaxRecordsPerKind = 65536;
constexpr std::size_t kMaxVerbs = 262144;
// A float holds every integer up to 2^24 exactly, so the cast to float in ReadVectorList loses
// nothing.
constexpr std::int32_t kMaxCoordinate = 1 << 24;
constexpr std::int32_t kMaxFamilyLength = 255;
// Fractions are held in 1/65536: of the shape's box for gradient geometry (up to 256 boxes
// either way), of the way from 0 to 1 for stop positions and alignments.
constexpr std::int32_t kOne = 65536;
constexpr std::int32_t kMaxFraction = 256 * kOne;
constexpr std::int32_t kMaxFileNameLength = 4096;

// A bounds-checked little-endian reader over one payload.
class Cursor {
 public:
  // Keeps the pointer without copying, so the bytes must outlive the cursor. The readers take
  // their Cursor by value and leave the caller's position alone.
  Cursor(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  std::size_t left() const { return m_size - m_position; }
  // With fewer than 4 bytes left, neither `out` nor the position changes.
  bool Int(std::int32_t& out) {
    if (left() < 4) return false;
    const std::uint8_t* p = m_data + m_position;
    // Each byte is widened to unsigned before its shift, so a high top byte never shifts into a
    // sign bit. Bytes 01 00 01 00 give 65537 and FF FF FF FF give -1.
    out = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    m_position += 4;
    return true;
  }
  bool Uint(std::uint32_t& out) {
    std::int32_t value = 0;
    if (!Int(value)) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
  }
  // The next record: its tag and a cursor over its payload, which the framing must contain.
  bool Record(std::int32_t& tag, Cursor& payload) {
    std::int32_t length = 0;
    if (!Int(tag) || !Int(length) || length < 0 || static_cast<std::size_t>(length) > left()) {
      return false;
    }
    // The payload gets its own cursor, so a reader cannot run into the next record. This cursor
    // moves past the whole payload however much of it is read: a length of 12 uses 20 bytes with
    // the header.
    payload = Cursor(m_data + m_position, static_cast<std::size_t>(length));
    m_position += static_cast<std::size_t>(length);
    return true;
  }
  const std::uint8_t* here() const { return m_data + m_position; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_position = 0;
};

bool InRange(std::int32_t value, std::int32_t low, std::int32_t high) {
  return value >= low && value <= high;
}

bool ReadShapeStyle(Cursor payload, ShapeStyle& out) {
  // Six fields of 4 bytes: once the size matches exactly, none of the reads below can fail, so
  // their results go unchecked.
  if (payload.left() != 24) return false;
  payload.Int(out.drawId);
  payload.Uint(out.fillArgb);
  payload.Uint(out.strokeArgb);
  payload.Int(out.strokeWidth);
  payload.Int(out.cornerRadius);
  payload.Int(out.lineThickness);
  // A stored 0 stands for the default of 64 and is replaced before the range check.
  if (out.lineThickness == 0) out.lineThickness = 64;
  // -1 is the one negative corner radius let through.
  return InRange(out.strokeWidth, 0, 64 * 4096) && InRange(out.cornerRadius, -1, 64 * 65536) &&
         InRange(out.lineThickness, 0, 64 * 65536);
}

std::size_t PointCount(PathVerb verb) {
  switch (verb) {
    case PathVerb::Move:
    case PathVerb::Line:
      return 1;
    case PathVerb::Quadratic:
      return 2;
    case PathVerb::Cubic:
      return 3;
    case PathVerb::Close:
      return 0;
  }
  return 0;
}

bool ReadVectorList(Cursor payload, VectorList& out) {
  std::int32_t rule = 0;
  if (!payload.Int(out.vectorId) || !payload.Uint(out.fillArgb) || !payload.Int(rule) ||
      !payload.Int(out.viewWidth) || !payload.Int(out.viewHeight)) {
    return false;
  }
  // Checked as a number before the cast, so that the enum holds only 0 or 1.
  if (rule != 0 && rule != 1) return false;
  out.rule = static_cast<FillRule>(rule);
  if (!InRange(out.viewWidth, 1, kMaxCoordinate) || !InRange(out.viewHeight, 1, kMaxCoordinate)) {
    return false;
  }
  // Each verb takes at least 4 bytes, so what is kept is bounded by the payload's real size.
  while (payload.left() > 0) {
    std::int32_t verb = 0;
    // One to three stray bytes at the end fail here, because a verb needs 4.
    if (!payload.Int(verb) || !InRange(verb, 0, 4)) return false;
    if (out.verbs.size() >= kMaxVerbs) return false;
    const auto pathVerb = static_cast<PathVerb>(verb);
    // Every path therefore starts with a Move and has a current point for what follows. A list
    // with no verbs at all is accepted.
    if (out.verbs.empty() && pathVerb != PathVerb::Move) return false;
    out.verbs.push_back(pathVerb);
    // Points follow their verb directly as x, y pairs, so a Cubic takes 4 + 3 * 8 = 28 bytes.
    // `verbs` and `points` are separate arrays, and a user must step through the points by
    // PointCount.
    for (std::size_t i = 0; i < PointCount(pathVerb); ++i) {
      std::int32_t x = 0;
      std::int32_t y = 0;
      if (!payload.Int(x) || !payload.Int(y)) return false;
      if (!InRange(x, -kMaxCoordinate, kMaxCoordinate) ||
          !InRange(y, -kMaxCoordinate, kMaxCoordinate)) {
        return false;
      }
      out.points.push_back(PathPoint{static_cast<float>(x), static_cast<float>(y)});
    }
  }
  return true;
}

bool ReadTextStyle(Cursor payload, TextStyle& out) {
  std::int32_t flags = 0;
  std::int32_t familyLength = 0;
  if (!payload.Int(out.styleId) || !payload.Int(flags) || !payload.Int(out.lineSpacingPercent) ||
      !payload.Uint(out.shadowArgb) || !payload.Int(out.shadowDx) || !payload.Int(out.shadowDy) ||
      !payload.Int(familyLength)) {
    return false;
  }
  // Bit 0 bold, bit 1 italic, bits 2 and 3 the direction (3 is none).
  if ((flags & ~15) != 0 || ((flags >> 2) & 3) == 3) return false;
  // For example, flags 10 (binary 1010) give italic, not bold, direction 2, while 12 has direction
  // bits 3 and was refused above.
  out.bold = (flags & 1) != 0;
  out.italic = (flags & 2) != 0;
  out.direction = static_cast<TextStyleDirection>((flags >> 2) & 3);
  if (out.lineSpacingPercent == 0) out.lineSpacingPercent = 100;
  if (!InRange(out.lineSpacingPercent, 50, 400)) return false;
  if (!InRange(out.shadowDx, -64 * 256, 64 * 256) || !InRange(out.shadowDy, -64 * 256, 64 * 256)) {
    return false;
  }
  // The name must fill the rest of the payload exactly; a length of 0 leaves the family empty.
  if (!InRange(familyLength, 0, kMaxFamilyLength) ||
      payload.left() != static_cast<std::size_t>(familyLength)) {
    return false;
  }
  const char* family = reinterpret_cast<const char*>(payload.here());
  // The bytes carry no terminator, so the length alone ends the name. A zero inside it would cut
  // it short wherever it is read as a C string.
  if (std::memchr(family, 0, static_cast<std::size_t>(familyLength))) return false;
  out.family.assign(family, static_cast<std::size_t>(familyLength));
  return true;
}

bool ReadEffect(Cursor payload, EffectParameters& out) {
  if (payload.left() != 20) return false;
  std::int32_t opacity = 0;
  payload.Int(out.shadowDx);
  payload.Int(out.shadowDy);
  payload.Int(out.blurRadius);
  payload.Uint(out.shadowArgb);
  payload.Int(opacity);
  out.overlayOpacity = static_cast<std::uint32_t>(opacity);
  // The opacity is tested in its signed form: a stored -1 fails here, although the unsigned copy
  // already holds a huge value. Parse resets the parameters when this returns false.
  return InRange(out.shadowDx, -1024, 1024) && InRange(out.shadowDy, -1024, 1024) &&
         InRange(out.blurRadius, 0, 64) && InRange(opacity, 0, 255);
}

bool ReadGradient(Cursor payload, Gradient& out) {
  std::int32_t part = 0, kind = 0, spread = 0, count = 0;
  std::int32_t geometry[5] = {};
  if (!payload.Int(out.drawId) || !payload.Int(part) || !payload.Int(kind) ||
      !payload.Int(spread)) {
    return false;
  }
  // The order is x0, y0, x1, y1, radius, as the assignments below show.
  for (std::int32_t& value : geometry) {
    if (!payload.Int(value) || !InRange(value, -kMaxFraction, kMaxFraction)) return false;
  }
  // `count` is range-checked before it is multiplied and before it sizes the stop loop, which
  // keeps the writes to `stops` within kMaxGradientStops. Three stops need exactly 24 more bytes.
  if (!payload.Int(count) || !InRange(part, 0, 1) || !InRange(kind, 0, 1) ||
      !InRange(spread, 0, 2) || !InRange(count, 1, static_cast<std::int32_t>(kMaxGradientStops)) ||
      payload.left() != static_cast<std::size_t>(count) * 8) {
    return false;
  }
  out.part = static_cast<PaintPart>(part);
  out.kind = static_cast<GradientKind>(kind);
  out.spread = static_cast<GradientSpread>(spread);
  // A linear gradient has no radius; a radial one's is not negative.
  if (out.kind == GradientKind::Linear ? geometry[4] != 0 : geometry[4] < 0) return false;
  // 32768 becomes 0.5; dividing by a power of two is exact in a double.
  out.x0 = geometry[0] / static_cast<double>(kOne);
  out.y0 = geometry[1] / static_cast<double>(kOne);
  out.x1 = geometry[2] / static_cast<double>(kOne);
  out.y1 = geometry[3] / static_cast<double>(kOne);
  out.radius = geometry[4] / static_cast<double>(kOne);
  out.stopCount = static_cast<std::size_t>(count);
  std::int32_t previous = 0;
  for (std::size_t i = 0; i < out.stopCount; ++i) {
    std::int32_t position = 0;
    payload.Int(position);
    payload.Uint(out.stops[i].argb);
    // The previous position is the lower limit, so stops never go backwards. Positions 0, 32768,
    // 32768, 65536 pass with two stops at the same place; 0, 40000, 30000 fail.
    if (!InRange(position, previous, kOne)) return false;
    previous = position;
    out.stops[i].position = position / static_cast<double>(kOne);
  }
  return true;
}

bool ReadImageFill(Cursor payload, ImageFill& out) {
  std::int32_t source = 0, fit = 0, alignX = 0, alignY = 0, nameLength = 0;
  if (!payload.Int(out.drawId) || !payload.Int(source) || !payload.Int(out.textStyleId) ||
      !payload.Int(fit) || !payload.Int(alignX) || !payload.Int(alignY) ||
      !payload.Int(nameLength)) {
    return false;
  }
  if (!InRange(source, 0, 1) || !InRange(fit, 0, 2) || !InRange(alignX, 0, kOne) ||
      !InRange(alignY, 0, kOne) || !InRange(nameLength, 0, kMaxFileNameLength) ||
      payload.left() != static_cast<std::size_t>(nameLength)) {
    return false;
  }
  out.source = static_cast<ImageSource>(source);
  out.fit = static_cast<ImageFit>(fit);
  out.alignX = alignX / static_cast<double>(kOne);
  out.alignY = alignY / static_cast<double>(kOne);
  // A file name, or a text style to take it from: one of the two, never both.
  if (out.source == ImageSource::File) {
    if (nameLength == 0 || out.textStyleId != 0) return false;
    const std::string_view name(reinterpret_cast<const char*>(payload.here()),
                                static_cast<std::size_t>(nameLength));
    if (name.find('\0') != std::string_view::npos) return false;
    // A name that does not convert from UTF-8 fails the record, and with it the whole parse.
    const std::optional<std::u16string> wide = cfb::Utf8ToUtf16(name);
    if (!wide) return false;
    out.file.assign(wide->begin(), wide->end());
  } else if (nameLength != 0) {
    return false;
  }
  return true;
}

// Keeps the last record of each id: sorts stably by id and keeps the last of each run.
template <typename T, typename Key>
void SortLastWins(std::vector<T>& items, Key key) {
  // Stability keeps equal ids in file order, which is what makes the last of a run the latest
  // record. Ids 5, 3, 5 sort to 3, 5, 5 and the first 5 is dropped.
  std::stable_sort(items.begin(), items.end(),
                   [&](const T& a, const T& b) { return key(a) < key(b); });
  std::vector<T> kept;
  kept.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i + 1 < items.size() && key(items[i + 1]) == key(items[i])) continue;
    kept.push_back(std::move(items[i]));
  }
  items = std::move(kept);
}

template <typename T, typename Id, typename Key>
const T* FindById(const std::vector<T>& items, Id id, Key key) {
  // `items` must be ascending by this same `key`, as SortLastWins leaves it. lower_bound stops at
  // the first key not below `id`, so a missing id lands on a larger key or the end and gives null.
  auto it = std::lower_bound(items.begin(), items.end(), id,
                             [&](const T& item, Id value) { return key(item) < value; });
  return it != items.end() && key(*it) == id ? &*it : nullptr;
}

}  // namespace

void EngineData::Clear() {
  m_shapes.clear();
  m_gradients.clear();
  m_images.clear();
  m_imageTextStyles.clear();
  m_vectors.clear();
  m_textStyles.clear();
  m_effect = EffectParameters{};
}

HRESULT EngineData::Parse(const std::uint8_t* bytes, std::size_t size) {
  Clear();
  try {
    // Null bytes count as an empty stream, so the first Record fails and the result is E_FAIL.
    Cursor stream(bytes, bytes ? size : 0);
    std::int32_t tag = 0;
    Cursor container(nullptr, 0);
    if (!stream.Record(tag, container) || tag != kTagContainer) return E_FAIL;
    Cursor signature(nullptr, 0);
    std::int32_t version = 0;
    // The signature must be the container's first record, with a payload of just the version
    // number.
    if (!container.Record(tag, signature) || tag != kTagSignature || signature.left() != 4 ||
        !signature.Int(version) || version != kFormatVersion) {
      return E_FAIL;
    }
    bool ok = true;
    while (ok && container.left() > 0) {
      Cursor payload(nullptr, 0);
      if (!container.Record(tag, payload)) {
        ok = false;
        break;
      }
      switch (tag) {
        case kTagShapeStyle: {
          ShapeStyle style;
          // The count is tested first, so a full table fails the parse instead of quietly dropping
          // the record.
          ok = m_shapes.size() < kMaxRecordsPerKind && ReadShapeStyle(payload, style);
          if (ok) m_shapes.push_back(style);
          break;
        }
        case kTagVectorList: {
          VectorList list;
          ok = m_vectors.size() < kMaxRecordsPerKind && ReadVectorList(payload, list);
          if (ok) m_vectors.push_back(std::move(list));
          break;
        }
        case kTagTextStyle: {
          TextStyle style;
          ok = m_textStyles.size() < kMaxRecordsPerKind && ReadTextStyle(payload, style);
          if (ok) m_textStyles.push_back(std::move(style));
          break;
        }
        case kTagEffect:
          // Read straight into the member: there is no table, and a later effect record overwrites
          // an earlier one.
          ok = ReadEffect(payload, m_effect);
          break;
        case kTagGradient: {
          Gradient gradient;
          ok = m_gradients.size() < kMaxRecordsPerKind && ReadGradient(payload, gradient);
          if (ok) m_gradients.push_back(gradient);
          break;
        }
        case kTagImageFill: {
          ImageFill image;
          ok = m_images.size() < kMaxRecordsPerKind && ReadImageFill(payload, image);
          if (ok) m_images.push_back(std::move(image));
          break;
        }
        default:
          break;  // a record this version does not know: skipped by its length
      }
    }
    if (!ok) {
      // Drops the records read before the bad one, so a caller never sees a partly filled object.
      Clear();
      return E_FAIL;
    }
    SortLastWins(m_shapes, [](const ShapeStyle& s) { return s.drawId; });
    SortLastWins(m_vectors, [](const VectorList& v) { return v.vectorId; });
    SortLastWins(m_textStyles, [](const TextStyle& t) { return t.styleId; });
    // One gradient per drawId and part: the key orders by drawId, then part.
    SortLastWins(m_gradients, [](const Gradient& g) {
      // Part is 0 or 1, so doubling the id leaves room for it: drawId 7 gives 14 and 15, drawId 8
      // starts at 16. The sum is 64-bit because doubling a large 32-bit id would overflow.
      return static_cast<std::int64_t>(g.drawId) * 2 + static_cast<std::int64_t>(g.part);
    });
    SortLastWins(m_images, [](const ImageFill& i) { return i.drawId; });
    // Runs after SortLastWins, so a fill replaced by a later record adds no id. Several fills may
    // share a text style, hence the sort and unique below.
    for (const ImageFill& image : m_images) {
      if (image.source == ImageSource::TextStyle) m_imageTextStyles.push_back(image.textStyleId);
    }
    std::sort(m_imageTextStyles.begin(), m_imageTextStyles.end());
    m_imageTextStyles.erase(std::unique(m_imageTextStyles.begin(), m_imageTextStyles.end()),
                            m_imageTextStyles.end());
    return S_OK;
  } catch (const std::bad_alloc&) {
    Clear();
    return E_OUTOFMEMORY;
  }
}

const ShapeStyle* EngineData::FindShapeStyle(std::int32_t drawId) const {
  return FindById(m_shapes, drawId, [](const ShapeStyle& s) { return s.drawId; });
}
const Gradient* EngineData::FindGradient(std::int32_t drawId, PaintPart part) const {
  // This key must be built just as in Parse's sort, or the binary search would miss entries.
  return FindById(
      m_gradients, static_cast<std::int64_t>(drawId) * 2 + static_cast<std::int64_t>(part),
      [](const Gradient& g) {
        return static_cast<std::int64_t>(g.drawId) * 2 + static_cast<std::int64_t>(g.part);
      });
}
const ImageFill* EngineData::FindImageFill(std::int32_t drawId) const {
  return FindById(m_images, drawId, [](const ImageFill& i) { return i.drawId; });
}
const VectorList* EngineData::FindVectorList(std::int32_t vectorId) const {
  return FindById(m_vectors, vectorId, [](const VectorList& v) { return v.vectorId; });
}
const TextStyle* EngineData::FindTextStyle(std::int32_t id) const {
  return FindById(m_textStyles, id, [](const TextStyle& t) { return t.styleId; });
}

// The ids come out ascending and without duplicates, since the table was sorted that way.
std::vector<std::int32_t> EngineData::TextStyleIds() const {
  std::vector<std::int32_t> ids;
  ids.reserve(m_textStyles.size());
  for (const TextStyle& style : m_textStyles) ids.push_back(style.styleId);
  return ids;
}

}  // namespace trelm::engine
