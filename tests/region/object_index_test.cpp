// The id index behind FindObjectById: the first position of an id wins, whatever the order in
// which ids arrive, and lookups between insertions see every entry made so far.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "region/object_index.h"

namespace {

using trelm::region::ObjectIdIndex;

// The answer FindObjectById must give: the first position in array order with that id.
std::size_t FirstPosition(const std::vector<std::int32_t>& ids, std::int32_t id) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == id) return i;
  }
  return ObjectIdIndex::kNone;
}

TEST(ObjectIdIndex, AnswersAsTheFirstPositionInArrayOrder) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> ids;
  } cases[] = {
      {"ascending", {1, 2, 3, 4, 5, 6}},
      {"descending", {6, 5, 4, 3, 2, 1}},
      {"duplicates", {7, 3, 7, 3, 3, 9, 7}},
      {"extremes", {INT_MAX, 0, INT_MIN, -1, INT_MAX, INT_MIN}},
      {"ascending then back", {1, 2, 3, 10, 11, 2, 12, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectIdIndex index;
    for (std::size_t i = 0; i < c.ids.size(); ++i) index.Insert(c.ids[i], i);
    for (std::int32_t probe : {1, 2, 3, 7, 9, 12, 0, -1, 42, INT_MAX, INT_MIN}) {
      EXPECT_EQ(index.Find(probe), FirstPosition(c.ids, probe)) << probe;
    }
  }
  EXPECT_EQ(ObjectIdIndex().Find(0), ObjectIdIndex::kNone);
}

TEST(ObjectIdIndex, LookupsBetweenInsertionsSeeEveryEntry) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<std::int32_t> id(-50, 50);
  ObjectIdIndex index;
  std::vector<std::int32_t> ids;
  for (std::size_t i = 0; i < 2000; ++i) {
    ids.push_back(id(random));
    index.Insert(ids.back(), i);
    if (i % 7 == 0) {
      const std::int32_t probe = id(random);
      ASSERT_EQ(index.Find(probe), FirstPosition(ids, probe)) << i;
    }
  }
  index.Clear();
  EXPECT_EQ(index.Find(ids.front()), ObjectIdIndex::kNone);
  index.Insert(5, 0);
  EXPECT_EQ(index.Find(5), 0u);
}

}  // namespace
