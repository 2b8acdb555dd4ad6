/*
 * Turns a loaded region into a flat list of cairo paths and pango layouts, and replays that list
 * for each frame. Build parses the engine data first, since the Add methods look up their styles
 * in it. It then visits the leaf groups in drawing order, appending to m_items while Grow widens
 * the content bounds. Those bounds are complete only after the walk, so the shadow's region and
 * mask are sized last. Draw paints the background, renders the list as coverage into the mask,
 * blurs it, and lays the tinted mask and then the list itself on the target.
 */
#include "bench/cairo_peer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "engine/effect/effect_layer.h"
#include "engine/shapes.h"
#include "platform/cfb/compound_file.h"
#include "platform/cfb/utf8.h"
#include "render/effect_mode.h"

namespace trelm::bench {
namespace {

constexpr char kEngineStream[] = "Engine Storage/Engine Stream";
constexpr std::int32_t kShownFlag = 0x1;

// 0xAARRGGBB with AA the opacity, scaled by `opacity` (0..0x7FFF).
struct Argb {
  double r, g, b, a;
};
// The colour is not premultiplied, which is what cairo_set_source_rgba expects. The top byte and
// `opacity` multiply: 0x80 with 0x3FFF gives 128/255 * 16383/32767, about 0.25.
Argb FromArgb(std::uint32_t argb, std::uint32_t opacity = 0x7FFF) {
  return Argb{((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
              ((argb >> 24) & 0xFF) / 255.0 * opacity / 32767.0};
}

void RoundedRect(cairo_t* cr, double left, double top, double right, double bottom, double radius) {
  // Written as negated comparisons so that NaN edges are rejected along with empty and inverted
  // rectangles; the path is then left untouched.
  if (!(right > left) || !(bottom > top)) return;
  // Opposite corners may meet but not overlap: a radius of 30 on a 100 by 40 box becomes 20.
  radius = std::clamp(radius, 0.0, std::min(right - left, bottom - top) / 2);
  if (radius <= 0) {
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    return;
  }
  const double pi = std::numbers::pi;
  // Without a new sub-path, cairo_arc would draw a line from the current point, which exists when
  // this is the inner outline of a stroke ring.
  cairo_new_sub_path(cr);
  cairo_arc(cr, right - radius, top + radius, radius, -pi / 2, 0);
  cairo_arc(cr, right - radius, bottom - radius, radius, 0, pi / 2);
  cairo_arc(cr, left + radius, bottom - radius, radius, pi / 2, pi);
  cairo_arc(cr, left + radius, top + radius, radius, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

void Ellipse(cairo_t* cr, double left, double top, double right, double bottom) {
  if (!(right > left) || !(bottom > top)) return;
  // The scale turns a unit circle into the ellipse. Points are transformed as they are added and
  // the path is not part of the saved state, so it survives the restore with the old matrix back
  // in force.
  cairo_save(cr);
  cairo_translate(cr, (left + right) / 2, (top + bottom) / 2);
  cairo_scale(cr, (right - left) / 2, (bottom - top) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

// The reference engine's geometry of each shape kind (engine/shapes.cpp): the outline for the
// fill, and the ring between it and the outline moved in by the stroke width for the stroke.
void ShapeOutline(cairo_t* cr, std::int32_t type, double left, double top, double right,
                  double bottom, double radius) {
  if (type == 6 || type == 7) {
    Ellipse(cr, left, top, right, bottom);
  } else {
    RoundedRect(cr, left, top, right, bottom, radius);
  }
}

// floor(sum / window) as the reference engine's blur computes it.
struct Divider {
  // The reciprocal is 2^32 / window rounded up, so that exact multiples do not fall one short. For
  // a window of 5 it is 858993460: a sum of 1275 gives 255 and 1274 gives 254.
  explicit Divider(std::uint32_t window)
      : reciprocal(((std::uint64_t{1} << 32) + window - 1) / window) {}
  std::uint8_t operator()(std::uint32_t sum) const {
    return static_cast<std::uint8_t>((sum * reciprocal) >> 32);
  }
  std::uint64_t reciprocal;
};

}  // namespace

// Items are copied into m_items as plain structs without destructors, so their raw path and layout
// pointers are released here and nowhere else. Each item has only one of the two set.
CairoPeer::~CairoPeer() {
  for (Item& item : m_items) {
    if (item.fill.path) cairo_path_destroy(item.fill.path);
    if (item.text.layout) g_object_unref(item.text.layout);
  }
  if (m_maskContext) cairo_destroy(m_maskContext);
  if (m_mask) cairo_surface_destroy(m_mask);
}

bool CairoPeer::Build(const CRgnRegion& region, const std::string& regionFile, std::string& error) {
  std::unique_ptr<cfb::CompoundFile> file;
  if (!cfb::CompoundFile::OpenFile(regionFile, file).ok()) {
    error = "cannot open " + regionFile;
    return false;
  }
  cfb::EntryInfo entry;
  // A file without this stream is accepted: m_data then keeps its default state. Only a stream
  // that is found but cannot be read or parsed fails the build.
  if (file->FindPath(std::string_view(kEngineStream), entry).ok()) {
    std::vector<std::uint8_t> bytes;
    if (!file->ReadStream(entry.index, bytes).ok() ||
        FAILED(m_data.Parse(bytes.data(), bytes.size()))) {
      error = "cannot read the engine data";
      return false;
    }
  }
  m_width = region.width;
  m_height = region.height;
  const std::uint32_t c = region.backgroundColor;
  // The top byte here is transparency, the reverse of FromArgb: 0x00FFFFFF is opaque white and
  // 0xFF000000 is fully clear.
  m_background = Colour{((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                        (255 - ((c >> 24) & 0xFF)) / 255.0};

  // One pixel is enough, because this context only assembles paths and measures them, and path
  // extents ignore the surface size. Its matrix stays the identity, so copied paths are in canvas
  // coordinates.
  cairo_surface_t* scratchSurface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* scratch = cairo_create(scratchSurface);
  PangoContext* pango = pango_cairo_create_context(scratch);
  // The groups depth first, as the element drawing walks them.
  std::vector<const CRgnGroup*> stack;
  // Pushed in reverse so that the first group is popped first. Children go on the same way, which
  // puts a whole subtree ahead of the next sibling.
  for (auto it = region.groups.rbegin(); it != region.groups.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const CRgnGroup* group = stack.back();
    stack.pop_back();
    if (!group->children.empty()) {
      for (auto it = group->children.rbegin(); it != group->children.rend(); ++it) {
        stack.push_back(&*it);
      }
      // A group with children contributes only through them; its own objectId is not looked up.
      continue;
    }
    const CRgnObject* object = region.FindObjectById(group->objectId);
    if (object && (object->flags & kShownFlag)) AddObject(*object, scratch, pango);
  }
  // Each layout holds its own reference to the context, so the layouts stay usable after this.
  g_object_unref(pango);
  cairo_destroy(scratch);
  cairo_surface_destroy(scratchSurface);

  const std::int32_t mode = EffectModeNumber(region.effectMode);
  const engine::EffectKind kind = engine::EffectKindOf(mode);
  const engine::EffectParameters& effect = m_data.effect();
  // Without content the bounds are meaningless, so no shadow is prepared even when the effect asks
  // for one.
  m_shadow = m_hasContent &&
             (kind == engine::EffectKind::DropShadow ||
              kind == engine::EffectKind::ShadowAndOverlay || kind == engine::EffectKind::Glow);
  if (m_shadow) {
    const bool glow = kind == engine::EffectKind::Glow;
    m_dx = glow ? 0 : effect.shadowDx;
    m_dy = glow ? 0 : effect.shadowDy;
    m_radius = effect.blurRadius;
    const Argb shadow = FromArgb(effect.shadowArgb, engine::EffectStrength(mode));
    m_shadowColour = Colour{shadow.r, shadow.g, shadow.b, shadow.a};
    auto clampX = [&](double v) { return static_cast<LONG>(std::clamp(v, 0.0, 1.0 * m_width)); };
    auto clampY = [&](double v) { return static_cast<LONG>(std::clamp(v, 0.0, 1.0 * m_height)); };
    // Bounds are rounded outwards, shifted, widened by the blur radius and cut to the canvas. A
    // left edge of 10.4 with dx 3 and radius 5 gives 10 + 3 - 5 = 8.
    m_region = RECT{clampX(std::floor(m_left) + m_dx - m_radius),
                    clampY(std::floor(m_top) + m_dy - m_radius),
                    clampX(std::ceil(m_right) + m_dx + m_radius),
                    clampY(std::ceil(m_bottom) + m_dy + m_radius)};
    // A shadow lying wholly off the canvas leaves an empty rectangle, and no mask is made for it.
    m_shadow = m_region.right > m_region.left && m_region.bottom > m_region.top;
  }
  if (m_shadow) {
    m_mask = cairo_image_surface_create(CAIRO_FORMAT_A8, m_region.right - m_region.left,
                                        m_region.bottom - m_region.top);
    m_maskContext = cairo_create(m_mask);
    // Lets DrawContent use canvas coordinates on the mask. With a region left of 8 and dx 3,
    // content at 10.4 lands at 5.4, leaving room for a blur of 5 beside it.
    cairo_translate(m_maskContext, m_dx - m_region.left, m_dy - m_region.top);
  }
  return true;
}

void CairoPeer::Grow(double left, double top, double right, double bottom) {
  // The first rectangle replaces the bounds, since joining it to the initial zeros would stretch
  // them to the origin.
  if (!m_hasContent) {
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
    m_hasContent = true;
    return;
  }
  m_left = std::min(m_left, left);
  m_top = std::min(m_top, top);
  m_right = std::max(m_right, right);
  m_bottom = std::max(m_bottom, bottom);
}

// Takes over the path built on `scratch` and always leaves it empty for the next shape. A path
// without area is dropped and does not grow the bounds.
void CairoPeer::AddFill(cairo_t* scratch, cairo_fill_rule_t rule, std::uint32_t argb) {
  double l, t, r, b;
  cairo_path_extents(scratch, &l, &t, &r, &b);
  if (r > l && b > t) {
    const Argb c = FromArgb(argb);
    Item item;
    item.fill.path = cairo_copy_path(scratch);
    item.fill.rule = rule;
    item.fill.colour = Colour{c.r, c.g, c.b, c.a};
    m_items.push_back(item);
    Grow(l, t, r, b);
  }
  cairo_new_path(scratch);
}

void CairoPeer::AddObject(const CRgnObject& object, cairo_t* scratch, PangoContext* pango) {
  const double left = object.rect.left;
  const double top = object.rect.top;
  const double right = object.rect.right;
  const double bottom = object.rect.bottom;
  if (object.type == kRgnTextBox) {
    for (const CRgnPage& page : object.pages) AddText(object, page, pango);
    return;
  }
  // A drawId of -1 means the object paints nothing. Text boxes have returned already, as they do
  // not use the drawId.
  if (object.drawId == -1) return;
  engine::ShapeStyle style;
  if (const engine::ShapeStyle* found = m_data.FindShapeStyle(object.drawId)) {
    style = *found;
  } else {
    // An id that names no style is itself the fill colour, as 0xAARRGGBB; the other style fields
    // keep their defaults.
    style.fillArgb = static_cast<std::uint32_t>(object.drawId);
  }
  if (object.type == kRgnVectorList) {
    const engine::VectorList* list = m_data.FindVectorList(object.vectorId);
    if (!list) return;
    // The list's own colour wins over the style's, and zero counts as unset in both.
    const std::uint32_t fill = list->fillArgb ? list->fillArgb : style.fillArgb;
    if (!fill) return;
    const double sx = (right - left) / list->viewWidth;
    const double sy = (bottom - top) / list->viewHeight;
    // Index of the next unused point. Verbs and points are separate arrays, so each case must
    // advance it by exactly the points it reads: one, one, two, three or none.
    std::size_t p = 0;
    auto X = [&](std::size_t i) { return left + list->points[i].x * sx; };
    auto Y = [&](std::size_t i) { return top + list->points[i].y * sy; };
    for (const engine::PathVerb verb : list->verbs) {
      switch (verb) {
        case engine::PathVerb::Move:
          cairo_move_to(scratch, X(p), Y(p));
          p += 1;
          break;
        case engine::PathVerb::Line:
          cairo_line_to(scratch, X(p), Y(p));
          p += 1;
          break;
        case engine::PathVerb::Quadratic: {
          double x0, y0;
          cairo_get_current_point(scratch, &x0, &y0);
          const double cx = X(p), cy = Y(p), x = X(p + 1), y = Y(p + 1);
          // Cairo has only cubic curves, so each control point goes two thirds of the way from an
          // end to the quadratic one. Ends 0 and 60 with control 30 give 20 and 40.
          cairo_curve_to(scratch, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0),
                         x + 2.0 / 3 * (cx - x), y + 2.0 / 3 * (cy - y), x, y);
          p += 2;
          break;
        }
        case engine::PathVerb::Cubic:
          cairo_curve_to(scratch, X(p), Y(p), X(p + 1), Y(p + 1), X(p + 2), Y(p + 2));
          p += 3;
          break;
        case engine::PathVerb::Close:
          cairo_close_path(scratch);
          break;
      }
    }
    cairo_close_path(scratch);
    AddFill(scratch,
            list->rule == engine::FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                    : CAIRO_FILL_RULE_WINDING,
            fill);
    return;
  }
  if (object.type < engine::kFirstShapeType || object.type > engine::kLastShapeType) return;
  if (!(right > left) || !(bottom > top)) return;
  if (object.type == 8 || object.type == 9) {
    // Style lengths are in 64ths of a pixel. A thickness of 128 gives a half of 1, so a type 8
    // object from 10 to 30 becomes a band from 19 to 21.
    const double half = style.lineThickness / 64.0 / 2;
    if (object.type == 8) {
      const double centre = (top + bottom) / 2;
      RoundedRect(scratch, left, centre - half, right, centre + half, 0);
    } else {
      const double centre = (left + right) / 2;
      RoundedRect(scratch, centre - half, top, centre + half, bottom, 0);
    }
    if (style.fillArgb) AddFill(scratch, CAIRO_FILL_RULE_WINDING, style.fillArgb);
    // AddFill clears the path only when it is called; with no fill colour the band would otherwise
    // leak into the next object.
    cairo_new_path(scratch);
    return;
  }
  double l = left, t = top, r = right, b = bottom;
  // These types use the largest centred square: a 100 by 60 rectangle at 0 gives side 60, from 20
  // to 80 across.
  if (object.type == 4 || object.type == 5 || object.type == 7) {
    const double side = std::min(r - l, b - t);
    l += (right - left - side) / 2;
    t += (bottom - top - side) / 2;
    r = l + side;
    b = t + side;
  }
  double radius = 0;
  if (object.type == 3 || object.type == 5) {
    // A negative radius stands for a quarter of the shorter side, measured after any squaring: 80
    // by 40 gives 10.
    radius = style.cornerRadius < 0 ? std::min(r - l, b - t) / 4 : style.cornerRadius / 64.0;
  }
  if (style.fillArgb) {
    ShapeOutline(scratch, object.type, l, t, r, b, radius);
    AddFill(scratch, CAIRO_FILL_RULE_WINDING, style.fillArgb);
  }
  const double width = style.strokeWidth / 64.0;
  if (style.strokeArgb && width > 0) {
    ShapeOutline(scratch, object.type, l, t, r, b, radius);
    // The even-odd rule cuts the inner outline out of the outer one. When the stroke uses up the
    // shape, as with width 5 on a side of 10, the inner outline is left out and the stroke covers
    // everything.
    if (r - l > 2 * width && b - t > 2 * width) {
      ShapeOutline(scratch, object.type, l + width, t + width, r - width, b - width,
                   std::max(0.0, radius - width));
    }
    AddFill(scratch, CAIRO_FILL_RULE_EVEN_ODD, style.strokeArgb);
  }
}

void CairoPeer::AddText(const CRgnObject& object, const CRgnPage& page, PangoContext* pango) {
  if (page.paragraphs.empty()) return;
  const CRgnParagraph& p = page.paragraphs.front();
  // These are the font size and the colour; zero in either means no text. Returning before the
  // layout exists leaves nothing to release.
  if (p.value3202 == 0 || p.value3203 == 0) return;
  const RECT box = object.rect;
  const engine::TextStyle* style = m_data.FindTextStyle(p.triple3205[0]);

  PangoLayout* layout = pango_layout_new(pango);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(
      font, style && !style->family.empty() ? style->family.c_str() : "DejaVu Sans");
  pango_font_description_set_weight(font,
                                    style && style->bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(
      font, style && style->italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // An absolute size is in device units, so the result does not depend on the font map's
  // resolution.
  pango_font_description_set_absolute_size(font, p.value3202 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_width(layout, (box.right - box.left) * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  switch (p.value3204) {
    case 1:
      pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
      break;
    case 2:
      pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
      break;
    case 3:
      pango_layout_set_justify(layout, TRUE);
      break;
    default:
      break;
  }
  if (style && style->lineSpacingPercent != 100) {
    pango_layout_set_line_spacing(layout, static_cast<float>(style->lineSpacingPercent) / 100);
  }
  const std::string utf8 = cfb::Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(page.text.data()), page.text.size()));
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));

  PangoRectangle logical;
  // The logical height covers full lines whatever glyphs they hold, so vertical placement does not
  // shift with the letters used.
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  const double height = logical.height;
  double y = box.top;
  // For a box from 10 to 110 and a height of 40, centring gives 40 and bottom alignment 70. Text
  // taller than the box starts above it and is clipped when drawn.
  if (p.triple3206[2] == 1) y = box.top + (box.bottom - box.top - height) / 2;
  if (p.triple3206[2] == 2) y = box.bottom - height;

  Item item;
  item.isText = true;
  item.text.layout = layout;
  item.text.x = box.left;
  item.text.y = y;
  item.text.box = box;
  const Argb colour = FromArgb(static_cast<std::uint32_t>(p.value3203));
  item.text.colour = Colour{colour.r, colour.g, colour.b, colour.a};
  Grow(box.left, box.top, box.right, box.bottom);
  if (style && style->shadowArgb) {
    item.text.shadow = true;
    const Argb shadow = FromArgb(style->shadowArgb);
    item.text.shadowColour = Colour{shadow.r, shadow.g, shadow.b, shadow.a};
    // Whole pixels only, the fraction being dropped: 100 / 64 becomes 1.
    item.text.shadowDx = style->shadowDx / 64;
    item.text.shadowDy = style->shadowDy / 64;
    // The shadow is clipped to the box moved by its offset, so that moved box also counts as
    // content for the region's own effect.
    Grow(box.left + item.text.shadowDx, box.top + item.text.shadowDy,
         box.right + item.text.shadowDx, box.bottom + item.text.shadowDy);
  }
  m_items.push_back(item);
}

void CairoPeer::DrawContent(cairo_t* cr, bool coverage) const {
  for (const Item& item : m_items) {
    if (!item.isText) {
      const Colour& c = item.fill.colour;
      cairo_set_source_rgba(cr, coverage ? 0 : c.r, coverage ? 0 : c.g, coverage ? 0 : c.b, c.a);
      cairo_set_fill_rule(cr, item.fill.rule);
      // cairo_append_path adds to whatever path the context already holds, so it has to be emptied
      // first.
      cairo_new_path(cr);
      cairo_append_path(cr, item.fill.path);
      cairo_fill(cr);
      continue;
    }
    const Text& t = item.text;
    auto show = [&](const Colour& c, std::int32_t dx, std::int32_t dy) {
      cairo_save(cr);
      // The clip moves with the offset, so a text shadow shows the same part of the text as the
      // text itself.
      cairo_rectangle(cr, t.box.left + dx, t.box.top + dy, t.box.right - t.box.left,
                      t.box.bottom - t.box.top);
      cairo_clip(cr);
      cairo_set_source_rgba(cr, coverage ? 0 : c.r, coverage ? 0 : c.g, coverage ? 0 : c.b, c.a);
      cairo_move_to(cr, t.x + dx, t.y + dy);
      pango_cairo_show_layout(cr, t.layout);
      cairo_restore(cr);
    };
    if (t.shadow) show(t.shadowColour, t.shadowDx, t.shadowDy);
    show(t.colour, 0, 0);
  }
}

// A box blur of the mask each way, radius m_radius, edges treated as zero: the columns first
// (into the sums of a sweep down the rows), then each row in place.
void CairoPeer::Blur() {
  if (m_radius <= 0) return;
  // Pending drawing must reach the pixels before they are accessed directly, and cairo must be
  // told of the change afterwards with cairo_surface_mark_dirty.
  cairo_surface_flush(m_mask);
  unsigned char* data = cairo_image_surface_get_data(m_mask);
  const int stride = cairo_image_surface_get_stride(m_mask);
  const int w = cairo_image_surface_get_width(m_mask);
  const int h = cairo_image_surface_get_height(m_mask);
  const int r = m_radius;
  const Divider divide(2 * static_cast<std::uint32_t>(r) + 1);
  // Columns: a copy of the rows as they were, then the running sums.
  m_rows.assign(data, data + static_cast<std::size_t>(stride) * h);
  const std::vector<unsigned char>& in = m_rows;
  m_sums.assign(static_cast<std::size_t>(w), 0);
  // Starts with rows 0 to r - 1, and the main loop adds row y + r. With r = 2, row 0 sums rows 0
  // to 2, and row 3 adds row 5 and drops row 0, leaving 1 to 5.
  for (int y = 0; y < std::min(r, h); ++y) {
    const unsigned char* row = in.data() + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < w; ++x) m_sums[x] += row[x];
  }
  for (int y = 0; y < h; ++y) {
    if (y + r < h) {
      const unsigned char* add = in.data() + static_cast<std::size_t>(y + r) * stride;
      for (int x = 0; x < w; ++x) m_sums[x] += add[x];
    }
    if (y - r - 1 >= 0) {
      const unsigned char* drop = in.data() + static_cast<std::size_t>(y - r - 1) * stride;
      for (int x = 0; x < w; ++x) m_sums[x] -= drop[x];
    }
    unsigned char* row = data + static_cast<std::size_t>(y) * stride;
    // The divisor is the full window even where it hangs over the edge, which is what makes the
    // outside count as zero.
    for (int x = 0; x < w; ++x) row[x] = divide(m_sums[x]);
  }
  // Rows.
  m_line.resize(static_cast<std::size_t>(w));
  const std::vector<unsigned char>& line = m_line;
  for (int y = 0; y < h; ++y) {
    unsigned char* row = data + static_cast<std::size_t>(y) * stride;
    // A8 has one byte per pixel, so w bytes are the whole row; the stride may be longer.
    std::memcpy(m_line.data(), row, m_line.size());
    std::uint32_t sum = 0;
    for (int x = 0; x < std::min(r, w); ++x) sum += line[x];
    for (int x = 0; x < w; ++x) {
      if (x + r < w) sum += line[x + r];
      if (x - r - 1 >= 0) sum -= line[x - r - 1];
      row[x] = divide(sum);
    }
  }
  cairo_surface_mark_dirty(m_mask);
}

void CairoPeer::Draw(cairo_t* cr) {
  cairo_save(cr);
  // SOURCE replaces the target's pixels, alpha included, so nothing of the previous frame shows
  // through a translucent background.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, m_background.r, m_background.g, m_background.b, m_background.a);
  cairo_paint(cr);
  cairo_restore(cr);
  if (m_shadow) {
    cairo_save(m_maskContext);
    // The mask is kept between frames and still holds the last blurred result, which would
    // otherwise add to the new coverage.
    cairo_set_operator(m_maskContext, CAIRO_OPERATOR_CLEAR);
    cairo_paint(m_maskContext);
    cairo_restore(m_maskContext);
    DrawContent(m_maskContext, true);
    Blur();
    cairo_set_source_rgba(cr, m_shadowColour.r, m_shadowColour.g, m_shadowColour.b,
                          m_shadowColour.a);
    // The shadow offset is already in the mask's matrix, so the mask goes at the region's corner
    // without adding it again.
    cairo_mask_surface(cr, m_mask, m_region.left, m_region.top);
  }
  DrawContent(cr, false);
}

}  // namespace trelm::bench
