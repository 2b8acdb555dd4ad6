// What TrelmEngine.dll writes to the registry, checked against the in-memory registry: its own
// class key only, and unregistration leaving everything else in place.
#include <gtest/gtest.h>

#include "engine/server/engine_registration.h"
#include "platform/registry/memory_registry.h"

namespace trelm::enginetest {
namespace {

// Copies the text one UTF-16 unit at a time, so the literals do not depend on the character type
// WideString holds. The keys and values used here are ASCII, where one unit is one character.
WideString W(std::u16string_view text) {
  return WideString(text.begin(), text.end());
}

const WideString kClassKey = W(u"CLSID\\{83615B99-0EF0-467A-AA0A-3FCEDB66B07F}");

TEST(EngineRegistration, WritesOnlyItsClassKeyAndRemovesIt) {
  registry::MemoryRegistry registry;
  // A foreign class stands under CLSID beforehand, so that unregistering has something it must
  // leave alone.
  ASSERT_EQ(registry.CreateKey(W(u"CLSID\\{00000000-1111-2222-3333-444444444444}")), S_OK);
  const WideString module = W(u"C:\\Program Files\\Trelm\\TrelmEngine.dll");
  ASSERT_EQ(engine::ApplyEngineRegistration(registry, module, true), S_OK);
  WideString value;
  // The empty name reads the key's default value, which holds the module path.
  ASSERT_TRUE(registry.GetString(kClassKey + W(u"\\InprocServer32"), WideString(), value));
  EXPECT_EQ(value, module);
  ASSERT_TRUE(registry.GetString(kClassKey + W(u"\\InprocServer32"), W(u"ThreadingModel"), value));
  EXPECT_EQ(value, W(u"Both"));

  ASSERT_EQ(engine::ApplyEngineRegistration(registry, module, false), S_OK);
  EXPECT_FALSE(registry.KeyExists(kClassKey));
  // The parent key has to outlive the engine's own key, because other classes live under it.
  EXPECT_TRUE(registry.KeyExists(W(u"CLSID")));
  EXPECT_TRUE(registry.KeyExists(W(u"CLSID\\{00000000-1111-2222-3333-444444444444}")));
  // Nothing else was written: the registry holds what it held before.
  registry::MemoryRegistry before;
  ASSERT_EQ(before.CreateKey(W(u"CLSID\\{00000000-1111-2222-3333-444444444444}")), S_OK);
  // Comparing the whole contents also catches a stray key or value that the checks by name above
  // would miss.
  EXPECT_EQ(registry.Dump(), before.Dump());
}

TEST(EngineRegistration, RegisteringReplacesAnEarlierEnginesKey) {
  registry::MemoryRegistry registry;
  ASSERT_EQ(registry.CreateKey(kClassKey + W(u"\\InprocServer32")), S_OK);
  ASSERT_EQ(registry.SetString(kClassKey + W(u"\\InprocServer32"), WideString(), W(u"other.dll")),
            S_OK);
  // Registration does not write this subkey. Its absence afterwards shows that the old class key
  // is removed as a whole, not just overwritten value by value.
  ASSERT_EQ(registry.CreateKey(kClassKey + W(u"\\LocalServer32")), S_OK);
  ASSERT_EQ(engine::ApplyEngineRegistration(registry, W(u"C:\\TrelmEngine.dll"), true), S_OK);
  WideString value;
  ASSERT_TRUE(registry.GetString(kClassKey + W(u"\\InprocServer32"), WideString(), value));
  EXPECT_EQ(value, W(u"C:\\TrelmEngine.dll"));
  EXPECT_FALSE(registry.KeyExists(kClassKey + W(u"\\LocalServer32")));
}

}  // namespace
}  // namespace trelm::enginetest
