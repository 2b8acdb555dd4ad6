// The images of one region (one engine instance): each file read and decoded once, and each
// placement of it (fit, alignment, box and the pixels needed) resampled once, then kept while
// draws use it. Other prepared pixels (a gradient's, made once for its box, or for a box of its
// size that moves) are kept by the same rules and count against the same budget.
//
// Memory: the decoded images and their resampled copies together take at most the budget
// (kDefaultBudget, 256 MiB, per engine); an image that does not fit beside what the current and
// the previous draw use is not drawn. Whenever something new has to be decoded or resampled,
// whatever neither the current nor the previous draw used is dropped first, so a host that swaps
// photos holds only the ones on air. Files are read whole, up to kMaxFileBytes, and let go once
// decoded.
//
// A file that was decoded stays as it was decoded for the engine's life (the next load reads it
// again): a file being rewritten under the same name cannot put half a picture on air. A file
// that could not be used (missing, not an image, damaged, too large) is looked at again, at most
// once per draw and by its size, time and identity only, and read again when those change, so
// that a photo copied into place after its name was set appears at the next draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/image/decoded_image.h"
#include "engine/image/image_placement.h"
#include "platform/file_read.h"
#include "platform/wide_string.h"

namespace trelm::engine {

struct ImagePlacementKey {
  ImageFit fit = ImageFit::Cover;
  double alignX = 0.5;
  double alignY = 0.5;
  ImageRect box;     // in the pixel grid of the placement
  PixelRect needed;  // the pixels wanted: the box's part of the canvas
  friend bool operator==(const ImagePlacementKey&, const ImagePlacementKey&) = default;
};

struct ImageCacheStats {
  std::uint64_t fileReads = 0;   // files read (successfully or not)
  std::uint64_t decodes = 0;     // images decoded
  std::uint64_t placements = 0;  // resampled copies made
  std::uint64_t made = 0;        // other prepared pixels made (Made)
  std::size_t bytes = 0;         // held now by decoded images and copies
};

class ImageCache {
 public:
  static constexpr std::size_t kDefaultBudget = std::size_t{256} << 20;
  static constexpr std::size_t kMaxFileBytes = std::size_t{128} << 20;

  explicit ImageCache(std::size_t budget = kDefaultBudget);
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // The decoded image of the file `path` (a full name), or null when there is none to draw.
  // Throws nothing; out of memory is a missing image.
  const DecodedImage* Decoded(const WideString& path);

  // The image of the file `path` placed and resampled for `key`, or null when there is none to
  // draw (no image, or no room for the copy). The copy's pixels are those of
  // PlacedPixels(PlaceInBox(...), key.needed), in the grid of `key.box`.
  const PlacedImage* Placed(const WideString& path, const ImagePlacementKey& key);

  // The pixels of `area` that `make` fills for `owner` and `key` (make gives them area's size,
  // left, top, width and height), made when first asked for and kept while draws use them; null
  // when there is no room for them or `make` fails. `owner` tells apart what different makers
  // keep under equal keys; it must not stand for something else while the cache lives.
  const PlacedImage* Made(const void* owner, const ImagePlacementKey& key, const PixelRect& area,
                          const std::function<HRESULT(PlacedImage&)>& make);
  // As Made, but the pixels are made only when `owner` and `key` were asked for before, in this
  // draw or the one before; the first ask is remembered and answered null (the caller draws
  // without them). What moves at every draw, so asks with another key each time, is never made.
  const PlacedImage* MadeWhenAskedAgain(const void* owner, const ImagePlacementKey& key,
                                        const PixelRect& area,
                                        const std::function<HRESULT(PlacedImage&)>& make);

  // A draw has ended: entries last used before the draw that ended become the first to go.
  void EndDraw();

  // Drops everything (a new region).
  void Clear();

  ImageCacheStats Stats() const;

 private:
  struct Source;
  struct Placement;
  struct Ask {
    const void* owner;
    ImagePlacementKey key;
    std::uint64_t draw;
  };
  static constexpr std::size_t kKeptAsks = 64;

  Source* FindSource(const WideString& path);
  void DropStale();
  std::size_t Room() const;
  bool Recent(std::uint64_t lastUsed) const;

  std::size_t m_budget;
  std::uint64_t m_draw = 2;  // the current draw; entries used in it or the one before are kept
  std::vector<std::unique_ptr<Source>> m_sources;
  std::vector<std::unique_ptr<Placement>> m_placements;
  std::vector<Ask> m_asks;  // first asks of MadeWhenAskedAgain, the latest last
  ImageCacheStats m_stats;
};

}  // namespace trelm::engine
