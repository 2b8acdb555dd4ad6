#include "engine/text/font_bytes.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace trelm::engine {
namespace {

// What is alive, counted as buffers are made and freed (on any thread, without the lock).
std::atomic<std::size_t> g_buffers{0};
std::atomic<std::uint64_t> g_bytes{0};

// One buffer of font bytes as the platform loaded it, freed with the last blob made over it.
class Buffer {
 public:
  Buffer(hb_blob_t* blob, const char* data, std::size_t length)
      : m_blob(blob), m_data(data), m_length(length) {
    g_buffers.fetch_add(1);
    g_bytes.fetch_add(length);
  }
  ~Buffer() {
    hb_blob_destroy(m_blob);
    g_bytes.fetch_sub(m_length);
    g_buffers.fetch_sub(1);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  const char* data() const { return m_data; }
  std::size_t length() const { return m_length; }

 private:
  hb_blob_t* m_blob;
  const char* m_data;
  std::size_t m_length;
};

struct Known {
  std::weak_ptr<Buffer> buffer;
  int index = 0;
};

// Every source loaded while its bytes are alive.
struct Store {
  std::mutex mutex;
  std::map<FontSource, Known> known;
};

Store& TheStore() {
  static Store* store = new Store();  // never destroyed: faces may outlive static destruction
  return *store;
}

// A blob over `buffer`'s bytes that keeps the buffer alive until HarfBuzz lets it go, on
// whatever thread drops the last reference.
hb_blob_t* BlobOver(const std::shared_ptr<Buffer>& buffer) {
  auto* owner = new std::shared_ptr<Buffer>(buffer);
  return hb_blob_create(buffer->data(), static_cast<unsigned>(buffer->length()),
                        HB_MEMORY_MODE_READONLY, owner,
                        [](void* data) { delete static_cast<std::shared_ptr<Buffer>*>(data); });
}

}  // namespace

hb_blob_t* SharedFontBytes(const FontSource& source, int& index) {
  Store& store = TheStore();
  std::shared_ptr<Buffer> buffer;
  {
    // Loads run under the lock, so that renderers asking for one font at the same time load it
    // once. (A buffer whose last reference goes under the lock takes no lock to free itself.)
    std::lock_guard<std::mutex> lock(store.mutex);
    if (auto it = store.known.find(source); it != store.known.end()) {
      buffer = it->second.buffer.lock();
      index = it->second.index;
    }
    // Another face of the same file: its bytes, the face the source names.
    for (auto it = store.known.lower_bound(FontSource{source.id, INT_MIN});
         !buffer && it != store.known.end() && it->first.id == source.id; ++it) {
      buffer = it->second.buffer.lock();
      index = source.index;
    }
    if (!buffer) {
      // Forget the sources whose bytes went, so that the table holds only what is alive.
      std::erase_if(store.known, [](const auto& entry) { return entry.second.buffer.expired(); });
      int loadedIndex = 0;
      hb_blob_t* loaded = LoadFontBytes(source, loadedIndex);
      if (!loaded) return nullptr;
      unsigned length = 0;
      const char* data = hb_blob_get_data(loaded, &length);
      // The same bytes alive under another source: take those, let the new copy go.
      for (const auto& [other, known] : store.known) {
        std::shared_ptr<Buffer> alive = known.buffer.lock();
        if (alive && alive->length() == length && std::memcmp(alive->data(), data, length) == 0) {
          buffer = std::move(alive);
          break;
        }
      }
      if (buffer || !data || length == 0) {
        hb_blob_destroy(loaded);
        if (!buffer) return nullptr;
      } else {
        try {
          buffer = std::make_shared<Buffer>(loaded, data, length);
        } catch (...) {
          hb_blob_destroy(loaded);
          throw;
        }
      }
      store.known[source] = Known{buffer, loadedIndex};
      index = loadedIndex;
    }
  }
  return BlobOver(buffer);
}

FontBytesHeld HeldFontBytes() {
  return FontBytesHeld{g_buffers.load(), g_bytes.load()};
}

}  // namespace trelm::engine
