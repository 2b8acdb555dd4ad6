/*
 * Keeps decoded files and ready-placed pixels under one byte budget, and ages them by draw. Placed
 * looks for a finished placement first, then gets the file's image from Decoded and resamples it;
 * Made and MadeWhenAskedAgain store pixels that a callback fills in. An entry is stamped with the
 * current draw when it is used, and DropStale removes what neither this draw nor the previous one
 * used. Recent entries are never evicted to make room: a request that does not fit gets null.
 * EndDraw has to be called between draws for this ageing to work.
 */
#include "engine/image/image_cache.h"

#include <algorithm>
#include <new>

#include "engine/image/image_decoder.h"

namespace trelm::engine {

// One file by path, kept even when it could not be used, so that a bad file is not read again at
// every request.
struct ImageCache::Source {
  WideString path;
  std::unique_ptr<DecodedImage> image;  // null: the file could not be used
  // For a file that could not be used: whether a regular file was there, and its identity then.
  bool present = false;
  files::FileIdentity identity;
  // Refused only for want of room beside the other images, or of memory: tried again at the
  // next draw.
  bool retryEachDraw = false;
  // The draw in which the file was last looked at; limits an unusable file to one look per draw.
  std::uint64_t checkedDraw = 0;
  std::uint64_t lastUsed = 0;
};

// Finished pixels for one key. A null owner marks a file's placement, so owners passed to Made
// must not be null.
struct ImageCache::Placement {
  WideString path;              // an image's file
  const void* owner = nullptr;  // or what made the pixels (Made)
  ImagePlacementKey key;
  PlacedImage image;
  std::uint64_t lastUsed = 0;
};

ImageCache::ImageCache(std::size_t budget) : m_budget(budget) {}
// Defined here because the unique_ptr members need Source and Placement to be complete types.
ImageCache::~ImageCache() = default;

void ImageCache::Clear() {
  m_sources.clear();
  m_placements.clear();
  m_asks.clear();
}

// Without this step nothing would go stale, and a file that failed would not be looked at again.
void ImageCache::EndDraw() {
  ++m_draw;
}

bool ImageCache::Recent(std::uint64_t lastUsed) const {
  // In draw 7, entries last used in draw 6 or 7 stay and one from draw 5 goes.
  return lastUsed + 1 >= m_draw;
}

ImageCache::Source* ImageCache::FindSource(const WideString& path) {
  for (const auto& source : m_sources) {
    if (source->path == path) return source.get();
  }
  return nullptr;
}

// Entries are held by unique_ptr, so pointers to the survivors stay valid when the vectors close
// up. Callers stamp the entry they are working on first, which keeps it.
void ImageCache::DropStale() {
  std::erase_if(m_sources,
                [this](const std::unique_ptr<Source>& s) { return !Recent(s->lastUsed); });
  std::erase_if(m_placements,
                [this](const std::unique_ptr<Placement>& p) { return !Recent(p->lastUsed); });
}

ImageCacheStats ImageCache::Stats() const {
  ImageCacheStats stats = m_stats;
  // The byte count is summed afresh from what is held; the other figures are running counts.
  stats.bytes = 0;
  for (const auto& source : m_sources) stats.bytes += source->image ? source->image->bytes() : 0;
  for (const auto& placement : m_placements) stats.bytes += placement->image.bytes();
  return stats;
}

std::size_t ImageCache::Room() const {
  const std::size_t held = Stats().bytes;
  // Tested before subtracting, so the unsigned result cannot wrap.
  return held < m_budget ? m_budget - held : 0;
}

const DecodedImage* ImageCache::Decoded(const WideString& path) {
  if (path.empty()) return nullptr;
  Source* source = nullptr;
  try {
    source = FindSource(path);
    if (source) {
      source->lastUsed = m_draw;
      if (source->image) return source->image.get();
      // A file that could not be used: looked at again once a draw, read again when it changed.
      if (source->checkedDraw == m_draw) return nullptr;
      source->checkedDraw = m_draw;
      if (!source->retryEachDraw) {
        files::FileIdentity now;
        const bool present = files::RegularFileIdentity(path.c_str(), now) == S_OK;
        // Still missing, or there with the same identity: the earlier failure stands. A file that
        // appeared, vanished or changed goes on to a new read.
        if (present == source->present && (!present || now == source->identity)) return nullptr;
      }
    } else {
      auto added = std::make_unique<Source>();
      added->path = path;
      added->lastUsed = m_draw;
      added->checkedDraw = m_draw;
      m_sources.push_back(std::move(added));
      source = m_sources.back().get();
    }
    DropStale();
    source->retryEachDraw = false;
    // The identity is taken before the read: a file that changes during it is seen as changed
    // at the next look.
    const HRESULT looked = files::RegularFileIdentity(path.c_str(), source->identity);
    source->present = looked == S_OK;
    std::vector<std::uint8_t> bytes;
    ++m_stats.fileReads;
    const HRESULT read =
        source->present ? files::ReadRegularFile(path.c_str(), kMaxFileBytes, bytes) : looked;
    if (FAILED(read)) {
      source->retryEachDraw = read == E_OUTOFMEMORY;
      return nullptr;
    }
    DecodeLimits limits;
    // The decoder gets only what the other entries leave, measured after the stale ones were
    // dropped.
    limits.maxBytes = Room();
    auto image = std::make_unique<DecodedImage>();
    const HRESULT decoded = DecodeImage(bytes.data(), bytes.size(), limits, *image);
    if (decoded != S_OK) {
      // Too large only beside the images of these draws: worth another try once they are gone.
      source->retryEachDraw =
          decoded == E_OUTOFMEMORY || (decoded == kImageTooLarge && limits.maxBytes < m_budget);
      return nullptr;
    }
    ++m_stats.decodes;
    source->image = std::move(image);
    return source->image.get();
  } catch (const std::bad_alloc&) {
    // Null when memory ran out before the new entry was stored; the next request then starts from
    // nothing.
    if (source) source->retryEachDraw = true;
    return nullptr;
  }
}

const PlacedImage* ImageCache::Placed(const WideString& path, const ImagePlacementKey& key) {
  for (const auto& placement : m_placements) {
    // A hit does not stamp the decoded source, which may therefore go stale while its placement
    // lives on.
    if (!placement->owner && placement->key == key && placement->path == path) {
      placement->lastUsed = m_draw;
      return &placement->image;
    }
  }
  const DecodedImage* image = Decoded(path);
  if (!image) return nullptr;
  try {
    // The source of `image` was stamped by Decoded just now, so it survives this and still counts
    // against the room.
    DropStale();
    const ImageRect placed =
        PlaceInBox(image->width, image->height, key.box, key.fit, key.alignX, key.alignY);
    const PixelRect area = PlacedPixels(placed, key.needed);
    const std::uint64_t bytes = static_cast<std::uint64_t>(area.right - area.left) *
                                static_cast<std::uint64_t>(area.bottom - area.top) *
                                sizeof(IntermediatePixel);
    // Checked before ResampleImage runs, so that a placement beyond the budget is refused without
    // doing the work.
    if (bytes > Room()) return nullptr;
    auto added = std::make_unique<Placement>();
    added->path = path;
    added->key = key;
    added->lastUsed = m_draw;
    if (FAILED(ResampleImage(*image, placed, key.needed, added->image))) return nullptr;
    ++m_stats.placements;
    m_placements.push_back(std::move(added));
    return &m_placements.back()->image;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

const PlacedImage* ImageCache::Made(const void* owner, const ImagePlacementKey& key,
                                    const PixelRect& area,
                                    const std::function<HRESULT(PlacedImage&)>& make) {
  for (const auto& placement : m_placements) {
    if (placement->owner == owner && placement->key == key) {
      placement->lastUsed = m_draw;
      return &placement->image;
    }
  }
  try {
    DropStale();
    const std::uint64_t bytes = static_cast<std::uint64_t>(area.right - area.left) *
                                static_cast<std::uint64_t>(area.bottom - area.top) *
                                sizeof(IntermediatePixel);
    // The empty or reversed area is refused first, so a byte count formed from a negative side is
    // never relied on.
    if (area.right <= area.left || area.bottom <= area.top || bytes > Room()) return nullptr;
    auto added = std::make_unique<Placement>();
    added->owner = owner;
    added->key = key;
    added->lastUsed = m_draw;
    // The room was granted for exactly this many bytes; a callback that delivers another amount
    // has its pixels discarded.
    if (FAILED(make(added->image)) || added->image.bytes() != bytes) return nullptr;
    ++m_stats.made;
    m_placements.push_back(std::move(added));
    return &m_placements.back()->image;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Makes pixels only on the second request, so that something asked for once costs no room. The
// first call notes the request and returns null; a repeat in the same draw or the next goes to
// Made.
const PlacedImage* ImageCache::MadeWhenAskedAgain(
    const void* owner, const ImagePlacementKey& key, const PixelRect& area,
    const std::function<HRESULT(PlacedImage&)>& make) {
  for (const auto& placement : m_placements) {
    if (placement->owner == owner && placement->key == key) {
      placement->lastUsed = m_draw;
      return &placement->image;
    }
  }
  // Asked in draw 7 and again in draw 8, the pixels are made; asked again only in draw 9, it
  // counts as a first request.
  std::erase_if(m_asks, [this](const Ask& ask) { return !Recent(ask.draw); });
  for (auto ask = m_asks.begin(); ask != m_asks.end(); ++ask) {
    if (ask->owner == owner && ask->key == key) {
      // Removed before making, so if Made returns null the next request counts as a first one
      // again.
      m_asks.erase(ask);
      return Made(owner, key, area, make);
    }
  }
  try {
    m_asks.reserve(kKeptAsks);  // once: the asks never take an allocation after the first
    // New asks go to the back, so the front one is the oldest.
    if (m_asks.size() >= kKeptAsks) m_asks.erase(m_asks.begin());
    m_asks.push_back(Ask{owner, key, m_draw});
  } catch (const std::bad_alloc&) {
    // Not remembered: drawn without the pixels again next time.
  }
  return nullptr;
}

}  // namespace trelm::engine
