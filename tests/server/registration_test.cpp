// The module's registration and unregistration steps: order, first failure, and the thread
// locale, which is the system default while the scripts run and the caller's again afterwards on
// every path. On Windows the host uses the thread's real locale (GetThreadLocale and
// SetThreadLocale); the registry is an in-memory one that can be told to fail.
#include "server/registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/memory_registry.h"
#include "server/scripts.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace trelm::server {
namespace {

using namespace trelm::registry;

// Drives RegisterModule and UnregisterModule through a fake host that records each step, each
// locale set and the locale in force at each registry change. A test plants at most one failure,
// in a registry change, the script load or the type library, then compares the result and the list
// of steps reached. The fixture puts a known caller's locale in place first, and after the call
// the tests check that it is back. The locale helpers use the real thread locale on Windows and a
// thread-local variable elsewhere.
WideString W(std::string_view s) {
  return WideString(s.begin(), s.end());
}

// Must differ from the system default, otherwise a missing switch would go unnoticed;
// ExpectSystemLocaleDuringChanges asserts this.
constexpr LCID kCallerLocale = 0x0407;

#if defined(_WIN32)
LCID CurrentLocale() {
  return ::GetThreadLocale();
}
void SetCurrentLocale(LCID locale) {
  ::SetThreadLocale(locale);
}
// The thread reports the system default locale by its real identifier.
LCID SystemDefaultLocale() {
  return ::GetSystemDefaultLCID();
}
#else
// Nothing resolves the constant here as Windows does, so the value that was set is read back as it
// is.
LCID SystemDefaultLocale() {
  return kLocaleSystemDefault;
}
thread_local LCID t_locale = 0x0409;
LCID CurrentLocale() {
  return t_locale;
}
void SetCurrentLocale(LCID locale) {
  t_locale = locale;
}
#endif

// A registry whose n-th change fails (0: none) and that notes the locale of every change.
class ObservedRegistry : public MemoryRegistry {
 public:
  // Compared with the running total in changes, which starts at 1 for the first change and is
  // never reset.
  int failAt = 0;
  std::vector<LCID> locales;

  HRESULT CreateKey(const WideString& p) override {
    return Step() ? MemoryRegistry::CreateKey(p) : E_ACCESSDENIED;
  }
  HRESULT SetString(const WideString& p, const WideString& n, const WideString& d) override {
    return Step() ? MemoryRegistry::SetString(p, n, d) : E_ACCESSDENIED;
  }
  HRESULT DeleteValue(const WideString& p, const WideString& n) override {
    return Step() ? MemoryRegistry::DeleteValue(p, n) : E_ACCESSDENIED;
  }
  HRESULT DeleteTree(const WideString& p) override {
    return Step() ? MemoryRegistry::DeleteTree(p) : E_ACCESSDENIED;
  }
  HRESULT DeleteKeyIfLeaf(const WideString& p) override {
    return Step() ? MemoryRegistry::DeleteKeyIfLeaf(p) : E_ACCESSDENIED;
  }
  int changes = 0;

 private:
  // Notes the locale before deciding, so a refused change is checked for its locale too. Deletions
  // count as changes here, including those made while registering.
  bool Step() {
    locales.push_back(CurrentLocale());
    return ++changes != failAt;
  }
};

class TestHost : public RegistrationHost {
 public:
  ObservedRegistry registry;
  std::vector<std::string> steps;
  // Returned for every script, so a failure here already stops registration at the first one.
  HRESULT loadResult = S_OK;
  HRESULT typeLibResult = S_OK;

  std::vector<LCID> localesSet;

  LCID GetThreadLocale() override { return CurrentLocale(); }
  void SetThreadLocale(LCID locale) override {
    // Keeps the identifier exactly as it was passed. On Windows, reading the locale back would
    // give the resolved one instead of kLocaleSystemDefault.
    localesSet.push_back(locale);
    SetCurrentLocale(locale);
  }
  HRESULT LoadScript(int id, std::string& script) override {
    // Recorded before the failure check, so a step that fails still appears in the list; the type
    // library steps do the same.
    steps.push_back("script " + std::to_string(id));
    if (FAILED(loadResult)) return loadResult;
    // Every other id yields the class script; a wrong id is noticed through the number in steps.
    script = id == kAppIdScriptId ? AppIdScript() : ClassScript();
    return S_OK;
  }
  Registry& GetRegistry() override { return registry; }
  HRESULT GetModulePath(WideString& path) override {
    path = W("C:\\m\\TrelmRegion.dll");
    return S_OK;
  }
  HRESULT RegisterTypeLibrary() override {
    steps.push_back("register type library");
    return typeLibResult;
  }
  HRESULT UnregisterTypeLibrary() override {
    steps.push_back("unregister type library");
    return typeLibResult;
  }
};

constexpr HRESULT kTypeLibFailure = static_cast<HRESULT>(0x80029C4Au);  // TYPE_E_CANTLOADLIBRARY
constexpr HRESULT kLoadFailure = static_cast<HRESULT>(0x80070716u);     // resource not found

struct Case {
  const char* name;
  // Number of the registry change to refuse, counted from 1 at the start of the call under test; 0
  // refuses none.
  int failAt;
  HRESULT loadResult;
  HRESULT typeLibResult;
  HRESULT expected;
  std::vector<std::string> steps;
};

class RegistrationSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = CurrentLocale();
    SetCurrentLocale(kCallerLocale);
    // The caller's locale must really be in place, or the checks below prove nothing.
    ASSERT_EQ(CurrentLocale(), kCallerLocale);
  }
  // Restores the thread's own locale, so that tests running later on this thread are not affected.
  void TearDown() override { SetCurrentLocale(m_saved); }

  static void ExpectSystemLocaleDuringChanges(const TestHost& host, const char* name) {
    ASSERT_NE(SystemDefaultLocale(), kCallerLocale) << "the test needs two distinct locales";
    // Exactly two switches are allowed, to the system default and back, whether the call succeeded
    // or failed.
    EXPECT_EQ(host.localesSet, (std::vector<LCID>{kLocaleSystemDefault, kCallerLocale})) << name;
    // With a missing resource no change was attempted and this loop has nothing to check; the
    // comparison above still applies.
    for (LCID locale : host.registry.locales) EXPECT_EQ(locale, SystemDefaultLocale()) << name;
  }

 private:
  LCID m_saved = 0;
};

TEST_F(RegistrationSteps, RegisterModule) {
  // Change 8 has to fall within the class script, after the last change of the AppID script.
  // Adding entries to the AppID script can push it back into that script, and "script 103" would
  // then be missing from the steps.
  const Case cases[] = {
      {"success", 0, S_OK, S_OK, S_OK, {"script 101", "script 103", "register type library"}},
      {"AppID script fails", 1, S_OK, S_OK, E_ACCESSDENIED, {"script 101"}},
      {"class script fails", 8, S_OK, S_OK, E_ACCESSDENIED, {"script 101", "script 103"}},
      {"type library fails",
       0,
       S_OK,
       kTypeLibFailure,
       kTypeLibFailure,
       {"script 101", "script 103", "register type library"}},
      {"resource missing", 0, kLoadFailure, S_OK, kLoadFailure, {"script 101"}},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.registry.failAt = c.failAt;
    host.loadResult = c.loadResult;
    host.typeLibResult = c.typeLibResult;
    EXPECT_EQ(RegisterModule(host), c.expected) << c.name;
    EXPECT_EQ(host.steps, c.steps) << c.name;
    EXPECT_EQ(CurrentLocale(), kCallerLocale) << c.name;
    ExpectSystemLocaleDuringChanges(host, c.name);
  }
}

TEST_F(RegistrationSteps, RegisterModuleWritesBothScriptsWithTheModulePath) {
  TestHost host;
  ASSERT_EQ(RegisterModule(host), S_OK);
  WideString data;
  // The empty name reads the key's default value.
  ASSERT_TRUE(host.registry.GetString(
      W("CLSID\\{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\\InprocServer32"), WideString(), data));
  EXPECT_EQ(data, W("C:\\m\\TrelmRegion.dll"));
  ASSERT_TRUE(host.registry.GetString(W("AppID\\TrelmRegion.DLL"), W("AppID"), data));
  EXPECT_EQ(data, W("{95D3438D-DB8E-48BB-8E4B-27142DEF8567}"));
}

TEST_F(RegistrationSteps, UnregisterModule) {
  const Case cases[] = {
      {"success", 0, S_OK, S_OK, S_OK, {"script 103", "unregister type library", "script 101"}},
      {"class script fails", 1, S_OK, S_OK, E_ACCESSDENIED, {"script 103"}},
      {"type library fails",
       0,
       S_OK,
       kTypeLibFailure,
       kTypeLibFailure,
       {"script 103", "unregister type library"}},
  };
  for (const Case& c : cases) {
    TestHost host;
    ASSERT_EQ(RegisterModule(host), S_OK) << c.name;
    // Clears what the preparatory registration recorded, so the checks below see only the
    // unregistration.
    host.steps.clear();
    host.localesSet.clear();
    host.registry.locales.clear();
    // The change count runs on from registration, so the failure is placed relative to it: after
    // 20 changes, a failAt of 1 becomes 21, the first change of the unregistration. Zero is kept
    // as it is and matches no change.
    host.registry.failAt = c.failAt ? host.registry.changes + c.failAt : 0;
    // Set only now, because the registration above must succeed and would return this result too.
    host.typeLibResult = c.typeLibResult;
    EXPECT_EQ(UnregisterModule(host), c.expected) << c.name;
    EXPECT_EQ(host.steps, c.steps) << c.name;
    EXPECT_EQ(CurrentLocale(), kCallerLocale) << c.name;
    ExpectSystemLocaleDuringChanges(host, c.name);
    // The AppID keys go only when everything before succeeded.
    EXPECT_EQ(host.registry.KeyExists(W("AppID\\TrelmRegion.DLL")), c.expected != S_OK) << c.name;
  }
}

}  // namespace
}  // namespace trelm::server
