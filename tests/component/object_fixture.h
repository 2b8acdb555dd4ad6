// Shared pieces of the component tests: making CTrelmRegionObj objects, BSTR and sentinel
// helpers, and region files written from JSON descriptions into a temporary directory, loaded
// with a recording render engine registered for the render engine's class.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "component/trelm_region_obj.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/wide_string.h"
#include "tests/support/recording_engine.h"
#include "tests/support/temp_files.h"
#include "tools/writer/region_writer.h"

namespace trelm::componenttest {

using Json = nlohmann::json;

// A new stand-alone object, asked for ITrelmRegionObj.
inline ComPtr<ITrelmRegionObj> NewObject() {
  ComPtr<ITrelmRegionObj> object;
  HRESULT hr = CTrelmRegionObj::CreatorClass::CreateInstance(
      nullptr, IID_ITrelmRegionObj, reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
  EXPECT_EQ(hr, S_OK);
  return object;
}

// The implementation behind an interface pointer of a stand-alone object.
inline CTrelmRegionObj& Impl(ITrelmRegionObj* object) {
  return *static_cast<CTrelmRegionObj*>(object);
}

inline Bstr MakeBstr(std::u16string_view text) {
  WideString wide(text.begin(), text.end());
  return Bstr(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
}

inline WideString W(std::u16string_view text) {
  return WideString(text.begin(), text.end());
}

inline WideString BstrText(BSTR b) {
  return WideString(b, SysStringLen(b));
}

// A value no method writes by chance, for output parameters that must stay untouched.
inline constexpr LONG kSentinelLong = 0x5A5A5A5A;
inline BSTR SentinelBstr() {
  static const OLECHAR kMark[] = {'s', 'e', 'n', 't', 'i', 'n', 'e', 'l', 0};
  // Never freed by a method: it is compared by address only.
  return const_cast<BSTR>(kMark);
}

// One text box, shown by a reference group with `name`, holding one page per entry of `pages`
// (each page one paragraph with one string).
struct TextBoxSetup {
  int id;
  std::string name;
  std::vector<std::u16string> pages;
  bool shown = true;
  bool named = true;  // false: no reference group names it
};

Json TextBoxObject(const TextBoxSetup& box);
Json ReferenceGroup(int objectId, const std::string& name, bool shown);

// A region of `width` x `height` with the given text boxes, plus any further objects and groups.
Json RegionDescription(int width, int height, const std::vector<TextBoxSetup>& boxes,
                       Json extraObjects = Json::array(), Json extraGroups = Json::array());

// A test with a temporary directory and a recording engine registered for every load.
class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(m_engines.result(), S_OK); }

  // Writes `description` as `name` into the temporary directory and gives its path.
  WideString WriteRegion(const std::string& name, const Json& description);
  // A file that exists but is no region file.
  WideString WriteNonRegionFile(const std::string& name);
  WideString MissingPath() const;
  WideString DirectoryPath() const { return testsupport::ToWide(m_dir.path()); }

  // LoadRegion with a BSTR made from `path`.
  static HRESULT Load(ITrelmRegionObj* object, const WideString& path);

  testsupport::TempDir m_dir;
  testsupport::ScopedEngineRegistration m_engines;
};

}  // namespace trelm::componenttest
