// The checks of the ten methods: each case breaks one or more checks, and the first failing check
// in the method's order decides the result. Every case runs on a fresh object, the not-loaded
// cases in each of the three ways of having no region (new, after a failed load of a file that is
// no region, after a failed load of a directory, both following a successful load). Whatever the
// result, an output parameter is written only on S_OK, and a buffer handed to a refused Draw keeps
// every byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/component/object_fixture.h"

namespace trelm::componenttest {
namespace {

// What a call may write; all sentinels before the call.
struct Outputs {
  // The sentinels show whether a call wrote its output: Run compares them after each result other
  // than S_OK.
  LONG first = kSentinelLong;
  LONG second = kSentinelLong;
  // Compared by pointer and never freed by Run, so it only marks the slot as unwritten.
  BSTR text = SentinelBstr();
  // 64 bytes leave room beyond the 48 that the 4 x 3 region's image takes (4 x 3 x 4), so sizes of
  // 47 and 48 can both be claimed from the same buffer.
  std::vector<BYTE> buffer = std::vector<BYTE>(64, 0xCD);
};

// Read-only memory: a refused writability test must not depend on the region.
const BYTE kReadOnly[64] = {1, 2, 3};
// An address in the lowest page, which normal processes don't have mapped. It may only be passed
// to a call that refuses it.
BYTE* const kUnmapped = reinterpret_cast<BYTE*>(std::uintptr_t{16});

// A kLoaded case runs once, a kNotLoaded case once for each NoRegion value.
enum class State { kLoaded, kNotLoaded };

// One row of the table: the state to prepare, the call to make and the result it must give. The
// call receives the object and the outputs from Run, so a row holds no state between runs.
struct CheckCase {
  const char* name;
  State state;
  HRESULT expected;
  std::function<HRESULT(ITrelmRegionObj*, Outputs&)> call;
};

// Used as `Text(...).get()` inside a call: the temporary lives until the full expression ends, so
// the string stays valid for the whole call. Taking a view lets a case pass an explicit length and
// so include NUL characters.
Bstr Text(std::u16string_view s) {
  return MakeBstr(s);
}

// Loaded cases use a 4 x 3 region with the text boxes "A" and "B".
const std::vector<CheckCase>& Cases() {
  static const std::vector<CheckCase> cases = {
      // LoadRegion: the name is checked before the file, and neither touches the region.
      {"LoadRegion NULL", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->LoadRegion(nullptr); }},
      {"LoadRegion empty", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->LoadRegion(Text(u"").get()); }},
      {"LoadRegion NUL first with nonzero length", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) {
         // The length of 2 must be given, because a view made from the bare literal would stop at
         // the first NUL and be empty. The name is refused for its first character although its
         // stored length isn't zero.
         return o->LoadRegion(Text(std::u16string_view(u"\0x", 2)).get());
       }},

      // GetRegionSize: lpWidth, lpHeight, loaded.
      {"GetRegionSize both NULL", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->GetRegionSize(nullptr, nullptr); }},
      {"GetRegionSize lpHeight NULL", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->GetRegionSize(&out.first, nullptr); }},
      {"GetRegionSize lpWidth NULL", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->GetRegionSize(nullptr, &out.second); }},
      {"GetRegionSize not loaded", State::kNotLoaded, E_FAIL,
       [](ITrelmRegionObj* o, Outputs& out) { return o->GetRegionSize(&out.first, &out.second); }},
      {"GetRegionSize loaded lpWidth NULL", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->GetRegionSize(nullptr, &out.second); }},
      {"GetRegionSize loaded lpHeight NULL", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->GetRegionSize(&out.first, nullptr); }},
      {"GetRegionSize loaded", State::kLoaded, S_OK,
       [](ITrelmRegionObj* o, Outputs& out) {
         // Values are checked inside the row because Run looks at the numbers and the buffer only
         // when a call is refused.
         HRESULT hr = o->GetRegionSize(&out.first, &out.second);
         EXPECT_EQ(out.first, 4);
         EXPECT_EQ(out.second, 3);
         return hr;
       }},

      // GetTextBoxCount: lpCount, loaded.
      {"GetTextBoxCount NULL", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->GetTextBoxCount(nullptr); }},
      {"GetTextBoxCount not loaded", State::kNotLoaded, E_FAIL,
       [](ITrelmRegionObj* o, Outputs& out) { return o->GetTextBoxCount(&out.first); }},
      {"GetTextBoxCount loaded NULL", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->GetTextBoxCount(nullptr); }},
      {"GetTextBoxCount loaded", State::kLoaded, S_OK,
       [](ITrelmRegionObj* o, Outputs& out) {
         HRESULT hr = o->GetTextBoxCount(&out.first);
         EXPECT_EQ(out.first, 2);
         return hr;
       }},

      // GetIDByIndex: index (against a count of 0 while nothing is loaded), lpTextBoxID, loaded.
      {"GetIDByIndex 0 not loaded", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->GetIDByIndex(0, &out.text); }},
      {"GetIDByIndex 0 not loaded NULL out", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->GetIDByIndex(0, nullptr); }},
      {"GetIDByIndex past the end", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->GetIDByIndex(2, &out.text); }},
      {"GetIDByIndex negative", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->GetIDByIndex(-1, &out.text); }},
      {"GetIDByIndex most negative", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) {
         // The most negative LONG has no positive counterpart, so a range check that negated the
         // index would go wrong here.
         return o->GetIDByIndex(std::numeric_limits<LONG>::min(), &out.text);
       }},
      {"GetIDByIndex bad index before NULL out", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->GetIDByIndex(7, nullptr); }},
      {"GetIDByIndex NULL out", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->GetIDByIndex(1, nullptr); }},
      {"GetIDByIndex loaded", State::kLoaded, S_OK,
       [](ITrelmRegionObj* o, Outputs& out) {
         // Indexes start at 0 and follow the order of the description in SetUp, so 1 is the second
         // box, "B". The string now belongs to the caller, and Run frees it.
         HRESULT hr = o->GetIDByIndex(1, &out.text);
         EXPECT_EQ(BstrText(out.text), W(u"B"));
         return hr;
       }},

      // GetCurrentTextByIndex: index, lpCurrText, loaded.
      {"GetCurrentTextByIndex 0 not loaded", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->GetCurrentTextByIndex(0, &out.text); }},
      {"GetCurrentTextByIndex past the end", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->GetCurrentTextByIndex(2, &out.text); }},
      {"GetCurrentTextByIndex negative", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->GetCurrentTextByIndex(-1, &out.text); }},
      {"GetCurrentTextByIndex NULL out", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->GetCurrentTextByIndex(0, nullptr); }},
      {"GetCurrentTextByIndex loaded", State::kLoaded, S_OK,
       [](ITrelmRegionObj* o, Outputs& out) {
         // Index 0 is box "A", whose text in SetUp is "alpha".
         HRESULT hr = o->GetCurrentTextByIndex(0, &out.text);
         EXPECT_EQ(BstrText(out.text), W(u"alpha"));
         return hr;
       }},

      // SetNewTextByIndex: index, loaded; a NULL text is an empty one.
      {"SetNewTextByIndex 0 not loaded", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->SetNewTextByIndex(0, Text(u"x").get()); }},
      {"SetNewTextByIndex past the end", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->SetNewTextByIndex(2, Text(u"x").get()); }},
      {"SetNewTextByIndex negative", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->SetNewTextByIndex(-1, nullptr); }},
      {"SetNewTextByIndex NULL text", State::kLoaded, S_OK,
       [](ITrelmRegionObj* o, Outputs&) { return o->SetNewTextByIndex(1, nullptr); }},

      // GetCurrentTextByID: textBoxID, lpCurrText, loaded.
      {"GetCurrentTextByID NULL id", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->GetCurrentTextByID(nullptr, &out.text); }},
      {"GetCurrentTextByID empty id", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) {
         // An allocated string of length zero is refused just like a NULL id.
         return o->GetCurrentTextByID(Text(u"").get(), &out.text);
       }},
      {"GetCurrentTextByID NULL id before NULL out", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->GetCurrentTextByID(nullptr, nullptr); }},
      {"GetCurrentTextByID NULL out", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) {
         // The id is good and no region is loaded, so E_INVALIDARG instead of E_FAIL proves that
         // the output pointer is checked before the loaded state.
         return o->GetCurrentTextByID(Text(u"A").get(), nullptr);
       }},
      {"GetCurrentTextByID not loaded", State::kNotLoaded, E_FAIL,
       [](ITrelmRegionObj* o, Outputs& out) {
         // Both arguments pass, which leaves the loaded check as the only one that can fail.
         return o->GetCurrentTextByID(Text(u"A").get(), &out.text);
       }},
      {"GetCurrentTextByID NUL first passes the length check", State::kNotLoaded, E_FAIL,
       [](ITrelmRegionObj* o, Outputs& out) {
         // Here the stored length of 2 counts, not the first character, unlike the name in
         // LoadRegion. E_FAIL shows that the id got past its own check and reached the loaded one.
         return o->GetCurrentTextByID(Text(std::u16string_view(u"\0A", 2)).get(), &out.text);
       }},
      {"GetCurrentTextByID loaded NULL out", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) {
         return o->GetCurrentTextByID(Text(u"A").get(), nullptr);
       }},
      {"GetCurrentTextByID loaded", State::kLoaded, S_OK,
       [](ITrelmRegionObj* o, Outputs& out) {
         // Box "B" must give its text, "beta", and not its id.
         HRESULT hr = o->GetCurrentTextByID(Text(u"B").get(), &out.text);
         EXPECT_EQ(BstrText(out.text), W(u"beta"));
         return hr;
       }},

      // SetNewTextByID: textBoxID, loaded.
      {"SetNewTextByID NULL id", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->SetNewTextByID(nullptr, Text(u"x").get()); }},
      {"SetNewTextByID empty id", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->SetNewTextByID(Text(u"").get(), nullptr); }},
      {"SetNewTextByID not loaded", State::kNotLoaded, E_FAIL,
       [](ITrelmRegionObj* o, Outputs&) { return o->SetNewTextByID(Text(u"A").get(), nullptr); }},
      {"SetNewTextByID NUL first passes the length check", State::kNotLoaded, E_FAIL,
       [](ITrelmRegionObj* o, Outputs&) {
         // A single NUL has length 1, the shortest id that passes. The NULL text plays no part in
         // the result, as only the id and the loaded state are checked.
         return o->SetNewTextByID(Text(std::u16string_view(u"\0", 1)).get(), nullptr);
       }},
      {"SetNewTextByID loaded unknown id", State::kLoaded, S_OK,
       [](ITrelmRegionObj* o, Outputs&) {
         // An id that matches no box isn't an error: the call still returns S_OK.
         return o->SetNewTextByID(Text(u"nobody").get(), Text(u"x").get());
       }},

      // Draw: lpBuffer, size, writability, loaded, then the image size (it needs the region).
      {"Draw NULL buffer", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->Draw(nullptr, 48, 1); }},
      {"Draw NULL buffer and size 0", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->Draw(nullptr, 0, 1); }},
      {"Draw size 0", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->Draw(out.buffer.data(), 0, 1); }},
      {"Draw size negative", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->Draw(out.buffer.data(), -64, 1); }},
      {"Draw read-only buffer", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) {
         // The cast only satisfies the parameter type; nothing may be written through it. With no
         // region loaded, E_INVALIDARG shows that writability is tested before the loaded state,
         // which would give E_FAIL.
         return o->Draw(const_cast<BYTE*>(kReadOnly), sizeof(kReadOnly), 1);
       }},
      {"Draw unmapped buffer", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->Draw(kUnmapped, 48, 1); }},
      {"Draw size beyond the buffer's mapping", State::kNotLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) {
         // The buffer starts with 64 writable bytes but the call claims 2147483647. The refusal
         // shows that the claimed range is tested, not just its first byte.
         return o->Draw(out.buffer.data(), std::numeric_limits<LONG>::max(), 1);
       }},
      {"Draw not loaded", State::kNotLoaded, E_FAIL,
       [](ITrelmRegionObj* o, Outputs& out) { return o->Draw(out.buffer.data(), 64, 1); }},
      {"Draw not loaded comes before the image size", State::kNotLoaded, E_FAIL,
       [](ITrelmRegionObj* o, Outputs& out) { return o->Draw(out.buffer.data(), 1, 1); }},
      {"Draw loaded NULL buffer", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) { return o->Draw(nullptr, 48, 1); }},
      {"Draw loaded size 0", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->Draw(out.buffer.data(), 0, 1); }},
      {"Draw loaded read-only buffer", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs&) {
         // 64 bytes would be enough for the 48-byte image and a region is loaded, so only the
         // writability test can refuse this call.
         return o->Draw(const_cast<BYTE*>(kReadOnly), sizeof(kReadOnly), 1);
       }},
      {"Draw loaded buffer one byte short of the image", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->Draw(out.buffer.data(), 47, 1); }},
      {"Draw loaded buffer one byte short, not erased", State::kLoaded, E_INVALIDARG,
       [](ITrelmRegionObj* o, Outputs& out) { return o->Draw(out.buffer.data(), 47, 0); }},
      {"Draw loaded buffer of the image's size", State::kLoaded, S_OK,
       [](ITrelmRegionObj* o, Outputs& out) { return o->Draw(out.buffer.data(), 48, 1); }},

      // SetFillGrid has no checks and needs no region.
      {"SetFillGrid not loaded", State::kNotLoaded, S_OK,
       [](ITrelmRegionObj* o, Outputs&) { return o->SetFillGrid(1); }},
  };
  // The table is built on the first call and lives until the program ends, so the reference stays
  // valid for the caller's loop.
  return cases;
}

// The ways to arrive at an object without a region. The last two load a good region first, so they
// also prove that a failed load drops the earlier one.
enum class NoRegion { kNew, kAfterFailedLoad, kAfterDirectoryLoad };

const char* Describe(NoRegion how) {
  switch (how) {
    case NoRegion::kNew:
      return "new object";
    case NoRegion::kAfterFailedLoad:
      return "after a failed load";
    case NoRegion::kAfterDirectoryLoad:
      return "after loading a directory";
  }
  // Reached only by a value that is none of the enumerators; it keeps each path returning a
  // string.
  return "";
}

// Holds the two files that the cases share. SetUp runs once for the single test below, while Run
// makes a new object for each case, so a text or flag set by one case can't reach the next.
class CheckOrderTest : public ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    // The expected values in Cases depend on this description: size 4 by 3, two boxes, "A" at
    // index 0 with "alpha" and "B" at index 1 with "beta". Change them together.
    m_region = WriteRegion("checks.rgn",
                           RegionDescription(4, 3, {{1, "A", {u"alpha"}}, {2, "B", {u"beta"}}}));
    m_notRegion = WriteNonRegionFile("not-a-region.rgn");
  }

  // Brings a new object into the wanted state. `how` matters only for kNotLoaded, and kNew needs
  // no load at all. A failed load is reported by EXPECT, and the object is still returned.
  ComPtr<ITrelmRegionObj> Prepare(State state, NoRegion how) {
    ComPtr<ITrelmRegionObj> object = NewObject();
    if (state == State::kLoaded) {
      EXPECT_EQ(Load(object.Get(), m_region), S_OK);
    } else if (how != NoRegion::kNew) {
      // This load must succeed first, or the failing one below would have no region to drop and
      // the case would be no different from a new object.
      EXPECT_EQ(Load(object.Get(), m_region), S_OK);
      // Both kinds of bad path must give E_FAIL. If the old region survived this, the kNotLoaded
      // cases that expect E_FAIL would succeed instead.
      EXPECT_EQ(
          Load(object.Get(), how == NoRegion::kAfterFailedLoad ? m_notRegion : DirectoryPath()),
          E_FAIL);
    }
    return object;
  }

  // Runs one row in one state. A failed ASSERT leaves only this function, so the loop in the test
  // goes on with the next row.
  void Run(const CheckCase& c, State state, NoRegion how) {
    // All rows share one test, so the trace is what tells them apart, for example "Draw not loaded
    // (after a failed load)".
    SCOPED_TRACE(std::string(c.name) + (state == State::kLoaded ? " (loaded)" : "") +
                 (state == State::kNotLoaded ? std::string(" (") + Describe(how) + ")" : ""));
    ComPtr<ITrelmRegionObj> object = Prepare(state, how);
    ASSERT_TRUE(object);
    Outputs out;
    const HRESULT hr = c.call(object.Get(), out);
    EXPECT_EQ(hr, c.expected);
    // Tests the actual result and not the expected one, so a call that is refused by mistake is
    // still checked for stray writes.
    if (hr != S_OK) {
      EXPECT_EQ(out.first, kSentinelLong);
      EXPECT_EQ(out.second, kSentinelLong);
      // Compares the pointers, not the characters: even an equal string stored here would count as
      // a write.
      EXPECT_EQ(out.text, SentinelBstr());
      EXPECT_EQ(out.buffer, std::vector<BYTE>(64, 0xCD)) << "a refused call wrote the buffer";
    } else if (out.text != SentinelBstr()) {
      // On S_OK the caller owns a returned string. The comparison above skips calls that return
      // none, where the slot still holds the sentinel, which must not be freed.
      SysFreeString(out.text);
    }
  }

  WideString m_region;
  WideString m_notRegion;
};

TEST_F(CheckOrderTest, FirstFailingCheckDecides) {
  for (const CheckCase& c : Cases()) {
    if (c.state == State::kLoaded) {
      // kNew is only a filler here, since Prepare ignores it for a loaded object.
      Run(c, State::kLoaded, NoRegion::kNew);
    } else {
      // The expected result is the same for all three, so a check that tells a new object from one
      // that lost its region shows up as a failure.
      for (NoRegion how :
           {NoRegion::kNew, NoRegion::kAfterFailedLoad, NoRegion::kAfterDirectoryLoad}) {
        Run(c, State::kNotLoaded, how);
      }
    }
  }
}

}  // namespace
}  // namespace trelm::componenttest
