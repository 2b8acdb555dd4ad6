// The peer of the draw benchmarks: a loaded region's scene drawn with cairo and pango, as a user
// who wrote the same template in cairo would draw it, to stand beside our Draw of the same file.
//
// The scene is built from the region as the component loaded it (groups in order, shown objects,
// rectangles, page texts and paragraph values) and from the file's engine data (shape styles,
// vector lists, text styles, effect parameters), so it follows the examples as they change:
// the same shape geometry as the reference engine's (outlines inside the edge, centred squares,
// corner radii), vector lists scaled to their rectangles, texts laid out by pango in their boxes
// with the same font, size, colour, alignment and text shadow, and for the drop shadow and the
// glow the same one-pass box blur of the content's coverage, offset and coloured, under the
// content.
//
// What a cairo program would keep between frames is built once: paths, pango layouts (texts are
// shaped once; a program rebuilds a layout only when its text changes), the shadow's mask
// surface. Each frame paints the background (or clears) the whole output surface, draws the
// content's coverage into the mask, blurs it, masks the shadow colour through it and draws the
// content over it. The output is cairo's own format (premultiplied, top row first): the peer
// pays for no conversion into ours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_data.h"
#include "platform/com_types.h"
#include "region/region.h"

// After platform/com_types.h, whose TRUE and FALSE glib then leaves as they are.
#include <cairo.h>
#include <pango/pangocairo.h>

namespace trelm::bench {

class CairoPeer {
 public:
  CairoPeer() = default;
  ~CairoPeer();
  CairoPeer(const CairoPeer&) = delete;
  CairoPeer& operator=(const CairoPeer&) = delete;

  // Builds the scene of `region`, loaded from `regionFile`, whose engine data it reads again.
  // False, with the reason in `error`, when the file's engine data cannot be read.
  bool Build(const CRgnRegion& region, const std::string& regionFile, std::string& error);

  // Draws one frame through `cr`, whose target is an ARGB32 surface of the region's size.
  void Draw(cairo_t* cr);

  std::int32_t width() const { return m_width; }
  std::int32_t height() const { return m_height; }

 private:
  struct Colour {
    double r = 0, g = 0, b = 0, a = 0;
  };
  struct Fill {
    cairo_path_t* path = nullptr;
    cairo_fill_rule_t rule = CAIRO_FILL_RULE_WINDING;
    Colour colour;
  };
  struct Text {
    PangoLayout* layout = nullptr;
    double x = 0, y = 0;  // where the layout's top left corner goes
    RECT box{};           // clip
    Colour colour;
    bool shadow = false;
    Colour shadowColour;
    std::int32_t shadowDx = 0, shadowDy = 0;
  };
  struct Item {
    bool isText = false;
    Fill fill;
    Text text;
  };

  void AddObject(const CRgnObject& object, cairo_t* scratch, PangoContext* pango);
  void AddFill(cairo_t* scratch, cairo_fill_rule_t rule, std::uint32_t argb);
  void AddText(const CRgnObject& object, const CRgnPage& page, PangoContext* pango);
  void Grow(double left, double top, double right, double bottom);
  // The content (fills and texts) through `cr`; with `coverage`, only its alpha matters.
  void DrawContent(cairo_t* cr, bool coverage) const;
  void Blur();

  engine::EngineData m_data;
  std::int32_t m_width = 0;
  std::int32_t m_height = 0;
  Colour m_background;
  std::vector<Item> m_items;
  double m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;  // bounds of the content
  bool m_hasContent = false;

  // The drop shadow or glow, when the region has one.
  bool m_shadow = false;
  std::int32_t m_dx = 0, m_dy = 0, m_radius = 0;
  Colour m_shadowColour;
  RECT m_region{};  // where the shadow can reach, on the canvas
  cairo_surface_t* m_mask = nullptr;
  cairo_t* m_maskContext = nullptr;
  std::vector<std::uint32_t> m_sums;
  std::vector<unsigned char> m_rows;  // the mask before the column pass
  std::vector<unsigned char> m_line;  // one row before the row pass
};

}  // namespace trelm::bench
