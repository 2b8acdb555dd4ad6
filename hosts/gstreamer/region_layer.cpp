/*
 * Turns a region file into cached pixels. Open and ApplyTexts change the region and mark the
 * drawing stale; Image and StraightImage first go through Drawn, which redraws only if needed, and
 * then derive their own cached copy. The drawing is straight BGRA, Image's copy is premultiplied
 * with spans, and StraightImage's copy is straight again after scaling. Open has to come before
 * ApplyTexts and SetFillGrid, which do nothing without a region. The class takes no lock, so
 * callers must keep its calls from overlapping.
 */
#include "hosts/gstreamer/region_layer.h"

#include <gst/gst.h>

#include <algorithm>
#include <cstring>

namespace trelm::gst {
namespace {

// Takes ownership of a string handed out by the library: copies it, then frees it with the
// library's own function. Null becomes an empty string.
std::string TakeString(char* text) {
  std::string out(text ? text : "");
  trelm_free(text);
  return out;
}

// x / 255, rounded, for x up to 255 x 255.
inline std::uint32_t Div255(std::uint32_t x) {
  return (x + 128 + ((x + 128) >> 8)) >> 8;
}

// One channel of a bilinear sample of a premultiplied BGRA image at 16.16 fixed-point (fx, fy).
void Sample(const std::uint8_t* image, std::int32_t width, std::int32_t height, std::int64_t fx,
            std::int64_t fy, std::uint8_t out[4]) {
  // Positions outside the image are clamped to the edge pixels, so the four reads below stay
  // inside the buffer. The image must have at least one pixel.
  fx = std::clamp<std::int64_t>(fx, 0, static_cast<std::int64_t>(width - 1) << 16);
  fy = std::clamp<std::int64_t>(fy, 0, static_cast<std::int64_t>(height - 1) << 16);
  const std::int32_t x0 = static_cast<std::int32_t>(fx >> 16),
                     y0 = static_cast<std::int32_t>(fy >> 16);
  // In the last column or row the neighbour is the pixel itself.
  const std::int32_t x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
  const std::uint32_t wx = static_cast<std::uint32_t>(fx & 0xFFFF) >> 8;  // 0 to 255
  const std::uint32_t wy = static_cast<std::uint32_t>(fy & 0xFFFF) >> 8;
  const auto at = [&](std::int32_t x, std::int32_t y) {
    return image + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
  };
  const std::uint8_t *a = at(x0, y0), *b = at(x1, y0), *c = at(x0, y1), *d = at(x1, y1);
  for (int k = 0; k < 4; ++k) {
    const std::uint32_t top = a[k] * (256 - wx) + b[k] * wx;
    const std::uint32_t bottom = c[k] * (256 - wx) + d[k] * wx;
    // The weights add up to 256 in each direction, 65536 together, hence the shift by 16; 32768
    // rounds. The largest sum, 255 x 65536 + 32768, fits 32 bits.
    out[k] = static_cast<std::uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
  }
}

}  // namespace

RegionLayer::RegionLayer() = default;

RegionLayer::~RegionLayer() {
  trelm_close(m_region);
}

bool RegionLayer::Open(const std::string& location, std::string& error) {
  // The old region goes first, so a failed open leaves none. Clearing the pointer at once keeps
  // the destructor or the next Open from closing the same region twice.
  trelm_close(m_region);
  m_region = nullptr;
  m_originalTexts.clear();
  m_drawnValid = m_imageValid = m_straightValid = false;
  if (location.empty()) return true;
  trelm_region* region = nullptr;
  if (trelm_open(location.c_str(), &region) != TRELM_OK) {
    error = trelm_last_error_message();
    return false;
  }
  std::size_t count = 0;
  if (trelm_text_count(region, &count) == TRELM_OK) {
    for (std::size_t i = 0; i < count; ++i) {
      char* text = nullptr;
      trelm_get_text(region, i, &text);
      // One entry is stored per index even when no text came back, because ApplyTexts restores the
      // texts by their position in this list.
      m_originalTexts.push_back(TakeString(text));
    }
  }
  m_region = region;
  return true;
}

bool RegionLayer::ApplyTexts(const std::string& texts, std::vector<std::string>& warnings,
                             std::string& error) {
  if (!m_region) return true;
  GstStructure* structure = nullptr;
  if (!texts.empty()) {
    // Parsed before any text is touched, so a malformed string leaves the current texts and the
    // cached drawing as they were.
    structure = gst_structure_from_string(texts.c_str(), nullptr);
    if (!structure) {
      error = "texts: \"" + texts + "\" is not a structure (texts,ID=\"text\",...)";
      return false;
    }
  }
  // The texts the structure does not name are the file's own again.
  for (std::size_t i = 0; i < m_originalTexts.size(); ++i) {
    // This has to run before the fields are applied, or it would overwrite them. With an empty
    // string it is the only step, which undoes all earlier texts.
    trelm_set_text(m_region, i, m_originalTexts[i].c_str());
  }
  m_drawnValid = false;
  if (!structure) return true;
  const int fields = gst_structure_n_fields(structure);
  for (int f = 0; f < fields; ++f) {
    const char* id = gst_structure_nth_field_name(structure, static_cast<guint>(f));
    const GValue* value = gst_structure_get_value(structure, id);
    std::string text;
    if (G_VALUE_HOLDS_STRING(value)) {
      const char* s = g_value_get_string(value);
      text = s ? s : "";
    } else {
      // A field need not be typed as a string: an unquoted score=3 is parsed as an integer and
      // becomes the text "3" here.
      gchar* serialized = gst_value_serialize(value);
      text = serialized ? serialized : "";
      g_free(serialized);
    }
    const trelm_result r = trelm_set_text_by_id(m_region, id, text.c_str());
    if (r != TRELM_OK) warnings.push_back(std::string("texts: ") + trelm_last_error_message());
  }
  gst_structure_free(structure);
  return true;
}

void RegionLayer::SetFillGrid(bool on) {
  if (!m_region) return;
  int current = 0;
  trelm_get_fill_grid(m_region, &current);
  // Setting the value already in force must not discard the drawing, or repeated calls would cost
  // a redraw each.
  if ((current != 0) == on) return;
  trelm_set_fill_grid(m_region, on ? 1 : 0);
  m_drawnValid = false;
}

void RegionLayer::Size(std::int32_t& width, std::int32_t& height) const {
  width = height = 0;
  if (m_region) trelm_get_size(m_region, &width, &height);
}

// Without a region it returns false and leaves `error` untouched. After a failed draw m_drawnValid
// stays false, so the next call tries again.
bool RegionLayer::Drawn(std::string& error) {
  if (!m_region) return false;
  if (m_drawnValid) return true;
  Size(m_width, m_height);
  if (m_width <= 0 || m_height <= 0) {
    error = "the region has no pixels";
    return false;
  }
  const std::size_t stride = static_cast<std::size_t>(m_width) * 4;
  m_drawn.resize(stride * static_cast<std::size_t>(m_height));
  if (trelm_draw(m_region, m_drawn.data(), m_drawn.size(), stride, TRELM_ROWS_TOP_DOWN) !=
      TRELM_OK) {
    error = trelm_last_error_message();
    return false;
  }
  ++m_draws;
  m_drawnValid = true;
  // Both derived images came from the previous drawing. Clearing their flags only here is enough,
  // because Image and StraightImage call Drawn before they look at them.
  m_imageValid = m_straightValid = false;
  return true;
}

// Colours are multiplied by alpha before scaling, so that the colour stored in clear pixels does
// not bleed into the edges of the graphic. `width` and `height` must be positive, since the steps
// divide by them.
void RegionLayer::ScaledPremultiplied(std::int32_t width, std::int32_t height,
                                      std::vector<std::uint8_t>& out) const {
  // Most of a graphic's canvas is clear: only pixels with alpha are worked on.
  std::vector<std::uint8_t> premultiplied(m_drawn.size(), 0);
  for (std::size_t i = 0; i < m_drawn.size(); i += 4) {
    const std::uint32_t a = m_drawn[i + 3];
    if (a == 0) continue;
    for (int k = 0; k < 3; ++k) {
      premultiplied[i + k] = static_cast<std::uint8_t>(Div255(m_drawn[i + k] * a));
    }
    premultiplied[i + 3] = static_cast<std::uint8_t>(a);
  }
  if (width == m_width && height == m_height) {
    out = std::move(premultiplied);
    return;
  }
  out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  // Pixel centres map onto pixel centres.
  const std::int64_t stepX = (static_cast<std::int64_t>(m_width) << 16) / width;
  const std::int64_t stepY = (static_cast<std::int64_t>(m_height) << 16) / height;
  for (std::int32_t y = 0; y < height; ++y) {
    // Half a step reaches the centre of the target pixel, and 32768 takes off the half pixel of
    // the source. Halving 1920 to 960 has a step of 131072, so pixel 0 samples at 32768, midway
    // between source pixels 0 and 1. When enlarging, the first position is negative and Sample
    // clamps it.
    const std::int64_t fy = y * stepY + stepY / 2 - 32768;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::int64_t fx = x * stepX + stepX / 2 - 32768;
      Sample(premultiplied.data(), m_width, m_height, fx, fy,
             &out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4]);
    }
  }
}

// The result points into this object: a later call with another size or order, or after a change,
// rewrites it.
const LayerImage* RegionLayer::Image(std::int32_t width, std::int32_t height,
                                     const ByteOrder& order, std::string& error) {
  if (!Drawn(error)) return nullptr;
  if (m_imageValid && m_image.width == width && m_image.height == height && m_order == order) {
    return &m_image;
  }
  // At the region's own size the drawn image is premultiplied here, in the same pass.
  const bool same = width == m_width && height == m_height;
  std::vector<std::uint8_t> scaled;
  if (!same) ScaledPremultiplied(width, height, scaled);
  const std::uint8_t* source = same ? m_drawn.data() : scaled.data();
  m_image.width = width;
  m_image.height = height;
  // Clear pixels are skipped below, so the buffer has to be zeroed and the old spans dropped
  // first.
  m_image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  m_image.spans.assign(static_cast<std::size_t>(height), {});
  for (std::int32_t y = 0; y < height; ++y) {
    std::vector<Span>& spans = m_image.spans[static_cast<std::size_t>(y)];
    const std::size_t rowStart = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    const std::uint8_t* in = source + rowStart;
    std::uint8_t* outRow = m_image.pixels.data() + rowStart;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint8_t* s = in + static_cast<std::size_t>(x) * 4;
      const std::uint32_t a = s[3];
      if (a == 0) continue;
      std::uint8_t* p = outRow + static_cast<std::size_t>(x) * 4;
      if (same) {
        p[order.blue] = static_cast<std::uint8_t>(Div255(s[0] * a));
        p[order.green] = static_cast<std::uint8_t>(Div255(s[1] * a));
        p[order.red] = static_cast<std::uint8_t>(Div255(s[2] * a));
      } else {
        p[order.blue] = s[0];
        p[order.green] = s[1];
        p[order.red] = s[2];
      }
      p[order.alpha] = static_cast<std::uint8_t>(a);
      const bool opaque = a == 255;
      // A run grows only while pixels touch and agree on being opaque. Alphas 0, 255, 255, 128, 0
      // give [1, 3) opaque and [3, 4) not opaque.
      if (!spans.empty() && spans.back().end == x && spans.back().opaque == opaque) {
        spans.back().end = x + 1;
      } else {
        spans.push_back({x, x + 1, opaque});
      }
    }
  }
  m_order = order;
  m_imageValid = true;
  return &m_image;
}

const std::vector<std::uint8_t>* RegionLayer::StraightImage(std::int32_t width, std::int32_t height,
                                                            std::string& error) {
  if (!Drawn(error)) return nullptr;
  // At the region's own size the drawing already is straight BGRA, so it is returned without a
  // copy.
  if (width == m_width && height == m_height) return &m_drawn;
  if (m_straightValid && m_straightWidth == width && m_straightHeight == height) {
    return &m_straight;
  }
  ScaledPremultiplied(width, height, m_straight);
  for (std::size_t i = 0; i < m_straight.size(); i += 4) {
    const std::uint32_t a = m_straight[i + 3];
    for (int k = 0; k < 3; ++k) {
      // Undoes the premultiplication with rounding: 100 at alpha 128 gives (25500 + 64) / 128 =
      // 199. Alpha 0 is handled apart because it cannot be divided by.
      m_straight[i + k] = a == 0 ? 0
                                 : static_cast<std::uint8_t>(std::min<std::uint32_t>(
                                       255, (m_straight[i + k] * 255 + a / 2) / a));
    }
  }
  m_straightWidth = width;
  m_straightHeight = height;
  m_straightValid = true;
  return &m_straight;
}

}  // namespace trelm::gst
