// A region record built in memory for drawing tests, with a recording engine attached.
#pragma once

#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "region/region.h"
#include "tests/support/recording_engine.h"

namespace trelm::rendertest {

struct PageValues {
  std::int32_t value3202 = 1;
  std::int32_t value3203 = 1;
  std::int32_t value3204 = 0;
  std::int32_t first3205 = 0;
  std::int32_t third3206 = 0;
};

// Holds the region under test and the log shared with the engine attached to it. A test builds
// objects and groups here, draws the region, then reads what the engine noted through calls() and
// references(). A copy of the pointer from log() keeps the log alive after the fixture is gone.
class RegionFixture {
 public:
  explicit RegionFixture(testsupport::EngineBehaviour behaviour = {})
      : m_log(std::make_shared<testsupport::EngineLog>()) {
    region.engine.Attach(new testsupport::RecordingEngine(std::move(behaviour), m_log));
    // AddObject hands out references into objects; keep them valid.
    region.objects.reserve(kMaxObjects);
  }

  static constexpr std::size_t kMaxObjects = 64;

  CRgnObject& AddObject(std::int32_t type, std::int32_t id, bool shown, RECT rect = {1, 2, 3, 4},
                        std::int32_t drawId = 5, std::int32_t vectorId = -1) {
    // One more push_back could move the vector's storage and leave the references already handed
    // out dangling, so the test stops here instead.
    if (region.objects.size() == kMaxObjects) std::abort();
    CRgnObject object(&region, type);
    object.id = id;
    object.flags = shown ? 1 : 0;
    object.rect = rect;
    object.drawId = drawId;
    object.vectorId = vectorId;
    region.objects.push_back(object);
    return region.objects.back();
  }

  // A page whose first paragraph carries `values`; further paragraphs carry other values that
  // drawing must not use.
  static CRgnPage MakePage(const WideString& text, PageValues values, int paragraphs = 2) {
    // Paragraph 1 gets 901, 911, 921, 931 and 941, so a wrong number in a recorded call tells both
    // the field and the paragraph it came from. The constants 77, 78, 87 and 88 do the same for
    // the triple entries that `values` does not set. With `paragraphs` 0 the page has none and
    // `values` goes unused.
    CRgnPage page;
    page.text = text;
    for (int i = 0; i < paragraphs; ++i) {
      CRgnParagraph p;
      p.value3202 = i == 0 ? values.value3202 : 900 + i;
      p.value3203 = i == 0 ? values.value3203 : 910 + i;
      p.value3204 = i == 0 ? values.value3204 : 920 + i;
      p.triple3205[0] = i == 0 ? values.first3205 : 930 + i;
      p.triple3205[1] = 77;
      p.triple3205[2] = 78;
      p.triple3206[0] = 87;
      p.triple3206[1] = 88;
      p.triple3206[2] = i == 0 ? values.third3206 : 940 + i;
      page.paragraphs.push_back(p);
    }
    return page;
  }

  CRgnGroup Reference(std::int32_t objectId) {
    CRgnGroup group(&region);
    group.objectId = objectId;
    return group;
  }
  CRgnGroup Folder(std::vector<CRgnGroup> children, std::int32_t objectId = 0) {
    CRgnGroup group(&region);
    // The vector came in by value, so its groups can be moved out, which avoids copying whole
    // subtrees.
    group.children.assign(std::make_move_iterator(children.begin()),
                          std::make_move_iterator(children.end()));
    group.objectId = objectId;
    return group;
  }

  // Returns a copy made under the log's mutex, so a test can walk the calls without holding the
  // lock.
  std::vector<testsupport::EngineCall> calls() const {
    std::lock_guard lock(m_log->mutex);
    return m_log->calls;
  }
  ULONG references() const {
    std::lock_guard lock(m_log->mutex);
    return m_log->references;
  }
  const std::shared_ptr<testsupport::EngineLog>& log() const { return m_log; }

  CRgnRegion region;

 private:
  std::shared_ptr<testsupport::EngineLog> m_log;
};

}  // namespace trelm::rendertest
