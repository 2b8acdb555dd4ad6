// The region behind both elements: opened from a file, filled in from a `texts` structure, drawn
// once per change and kept as an image ready to blend at a frame size and byte order, with the
// spans of each row that are not clear, so that a frame costs only the pixels the graphic covers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/c/include/trelm/trelm.h"

namespace trelm::gst {

// Where each channel sits in a 4-byte pixel (0 to 3). For a format without alpha, `alpha` is
// its padding byte: the blend writes it as it would alpha, and nothing reads it.
struct ByteOrder {
  int red, green, blue, alpha;
  bool operator==(const ByteOrder&) const = default;
};

// A span [begin, end) of pixels of one row, and whether all of them are opaque.
struct Span {
  std::int32_t begin, end;
  bool opaque;
};

// The drawn region scaled to the frame size, premultiplied, in the frame's byte order.
struct LayerImage {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;      // width x height x 4, top row first
  std::vector<std::vector<Span>> spans;  // per row: the runs that are not clear
};

class RegionLayer {
 public:
  RegionLayer();
  ~RegionLayer();
  RegionLayer(const RegionLayer&) = delete;
  RegionLayer& operator=(const RegionLayer&) = delete;

  // Opens `location`; on failure the region before is kept out of use (nothing is drawn) and
  // `error` says why. An empty location closes the region.
  bool Open(const std::string& location, std::string& error);
  bool IsOpen() const { return m_region != nullptr; }

  // Applies a `texts` structure ("texts,name=\"...\",title=\"...\""): every field's value is the
  // text of the text box with that ID. Fields that name no text box, or whose text is refused,
  // are skipped and described in `warnings`; the others are applied. False (with `error`) when
  // the string is no structure.
  bool ApplyTexts(const std::string& texts, std::vector<std::string>& warnings, std::string& error);
  void SetFillGrid(bool on);

  // The region's own size; 0 x 0 when none is open.
  void Size(std::int32_t& width, std::int32_t& height) const;

  // The image for frames of `width` x `height` in `order`, drawn again only when the region
  // changed since the last call (or the size or order did). Null when no region is open or the
  // draw failed (`error` then says why).
  const LayerImage* Image(std::int32_t width, std::int32_t height, const ByteOrder& order,
                          std::string& error);

  // The region's own image scaled to `width` x `height`: straight (not premultiplied) BGRA, top
  // row first, as video with alpha is passed on. Null as for Image.
  const std::vector<std::uint8_t>* StraightImage(std::int32_t width, std::int32_t height,
                                                 std::string& error);

  // How many times the region has been drawn (each text, grid or location change costs one).
  std::uint64_t DrawCount() const { return m_draws; }

 private:
  // Draws the region when it changed since the last draw; false with `error` on failure.
  bool Drawn(std::string& error);
  // The drawn image premultiplied and scaled to `width` x `height`, as BGRA.
  void ScaledPremultiplied(std::int32_t width, std::int32_t height,
                           std::vector<std::uint8_t>& out) const;

  trelm_region* m_region = nullptr;
  std::vector<std::string> m_originalTexts;  // each text box's text as the file has it
  bool m_drawnValid = false;                 // m_drawn shows the region as it is now
  std::vector<std::uint8_t> m_drawn;         // the region's own BGRA image, top row first
  std::int32_t m_width = 0, m_height = 0;
  std::uint64_t m_draws = 0;

  LayerImage m_image;  // for Image
  ByteOrder m_order{};
  bool m_imageValid = false;
  std::vector<std::uint8_t> m_straight;  // for StraightImage
  std::int32_t m_straightWidth = 0, m_straightHeight = 0;
  bool m_straightValid = false;
};

}  // namespace trelm::gst
