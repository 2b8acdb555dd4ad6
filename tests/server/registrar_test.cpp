// The registrar and the two registry scripts, against the in-memory registry.
#include "platform/registry/registrar.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/memory_registry.h"
#include "server/scripts.h"

namespace trelm::server {
namespace {

using namespace trelm::registry;

// Runs the registrar and the module's two scripts against an in-memory registry and compares its
// whole text dump with the expected one. A test seeds foreign or stale entries if it needs them,
// applies scripts with the flag true to register or false to unregister, and then reads Dump.
// Comparing the full dump catches surplus keys as well as missing ones. Later tests use small
// inline scripts for the syntax, and a registry with a planned failure for the error path. Strings
// are widened character by character, so the literals passed to W must be ASCII.
WideString W(std::string_view s) {
  return WideString(s.begin(), s.end());
}

// The module path and the AppID also stand literally in kRegistered, so a change here needs the
// same change there.
const Replacements& ModuleReplacements() {
  static const Replacements r = {{W("APPID"), W("{95D3438D-DB8E-48BB-8E4B-27142DEF8567}")},
                                 {W("MODULE"), W("C:\\Program Files\\Trelm\\TrelmRegion.dll")}};
  return r;
}

// What registration of both scripts must leave under HKEY_CLASSES_ROOT, in Dump's format (a
// key's values before its subkeys, names sorted without regard to case).
constexpr char kRegistered[] =
    "AppID\n"
    "AppID\\TrelmRegion.DLL\n"
    "AppID\\TrelmRegion.DLL\\[AppID]={95D3438D-DB8E-48BB-8E4B-27142DEF8567}\n"
    "AppID\\{95D3438D-DB8E-48BB-8E4B-27142DEF8567}\n"
    "AppID\\{95D3438D-DB8E-48BB-8E4B-27142DEF8567}\\[@]=TrelmRegion\n"
    "CLSID\n"
    "CLSID\\{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\n"
    "CLSID\\{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\\[@]=TrelmRegionObj Class\n"
    "CLSID\\{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\\[AppID]={95D3438D-DB8E-48BB-8E4B-27142DEF8567}"
    "\n"
    "CLSID\\{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\\InprocServer32\n"
    "CLSID\\{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\\InprocServer32\\[@]=C:\\Program "
    "Files\\Trelm\\TrelmRegion.dll\n"
    "CLSID\\{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\\InprocServer32\\[ThreadingModel]=Both\n"
    "CLSID\\{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\\ProgID\n"
    "CLSID\\{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\\ProgID\\[@]=TrelmRegion.TrelmRegionObj.1\n"
    "CLSID\\{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\\Programmable\n"
    "CLSID\\{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\\TypeLib\n"
    "CLSID\\{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\\TypeLib\\[@]={3E521818-4AC1-4BB7-8641-"
    "8A0C40948185}\n"
    "CLSID\\{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\\VersionIndependentProgID\n"
    "CLSID\\{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\\VersionIndependentProgID\\[@]=TrelmRegion."
    "TrelmRegionObj\n"
    "TrelmRegion.TrelmRegionObj\n"
    "TrelmRegion.TrelmRegionObj\\[@]=TrelmRegionObj Class\n"
    "TrelmRegion.TrelmRegionObj\\CLSID\n"
    "TrelmRegion.TrelmRegionObj\\CLSID\\[@]={C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\n"
    "TrelmRegion.TrelmRegionObj\\CurVer\n"
    "TrelmRegion.TrelmRegionObj\\CurVer\\[@]=TrelmRegion.TrelmRegionObj.1\n"
    "TrelmRegion.TrelmRegionObj.1\n"
    "TrelmRegion.TrelmRegionObj.1\\[@]=TrelmRegionObj Class\n"
    "TrelmRegion.TrelmRegionObj.1\\CLSID\n"
    "TrelmRegion.TrelmRegionObj.1\\CLSID\\[@]={C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}\n";

// A failed ASSERT leaves only this helper, not the test that called it; the test goes on and its
// dump comparison then fails as well.
void RegisterBoth(MemoryRegistry& registry) {
  ASSERT_EQ(ApplyScript(registry, AppIdScript(), ModuleReplacements(), true), S_OK);
  ASSERT_EQ(ApplyScript(registry, ClassScript(), ModuleReplacements(), true), S_OK);
}

// Undoes the scripts in the reverse order of RegisterBoth, class entries first, as
// UnregisterModule is expected to do.
void UnregisterBoth(MemoryRegistry& registry) {
  ASSERT_EQ(ApplyScript(registry, ClassScript(), ModuleReplacements(), false), S_OK);
  ASSERT_EQ(ApplyScript(registry, AppIdScript(), ModuleReplacements(), false), S_OK);
}

TEST(RegistryScripts, AreEightBitWithCrlfAndTabIndentation) {
  for (std::string_view script : {AppIdScript(), ClassScript()}) {
    ASSERT_FALSE(script.empty());
    for (size_t i = 0; i < script.size(); ++i) {
      // Without the cast, a byte such as 0xE9 would be negative where char is signed and would
      // pass the check below 0x80.
      unsigned char c = static_cast<unsigned char>(script[i]);
      EXPECT_LT(c, 0x80) << "at " << i;
      // The two line-end checks complement each other: this one finds an LF without a CR before
      // it, the next a CR without an LF after it.
      if (c == '\n') {
        EXPECT_TRUE(i > 0 && script[i - 1] == '\r') << "bare LF at " << i;
      }
      if (c == '\r') {
        EXPECT_TRUE(i + 1 < script.size() && script[i + 1] == '\n') << "bare CR at " << i;
      }
      // Catches a space at the start of a line or after a tab. Because a space after a space
      // counts too, a double space anywhere in a line also fails.
      if (c == ' ' &&
          (i == 0 || script[i - 1] == '\n' || script[i - 1] == '\t' || script[i - 1] == ' ')) {
        ADD_FAILURE() << "indented with a space at " << i;
      }
    }
    EXPECT_EQ(script.substr(script.size() - 2), "\r\n");
  }
}

TEST(RegistryScripts, RegistrationWritesExactlyTheTables) {
  MemoryRegistry registry;
  RegisterBoth(registry);
  EXPECT_EQ(registry.Dump(), kRegistered);
}

TEST(RegistryScripts, RegisteringTwiceGivesTheSameContent) {
  MemoryRegistry registry;
  RegisterBoth(registry);
  RegisterBoth(registry);
  EXPECT_EQ(registry.Dump(), kRegistered);
}

// Neither the LocalServer32 subkey nor the Stale value is in the script, so they can vanish only
// if the class key is deleted as a whole before it is written again.
TEST(RegistryScripts, ForceRemoveClearsStaleContentOfTheClassKey) {
  MemoryRegistry registry;
  const WideString classKey = W("CLSID\\{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}");
  ASSERT_EQ(registry.CreateKey(classKey + W("\\LocalServer32")), S_OK);
  ASSERT_EQ(registry.SetString(classKey, W("Stale"), W("x")), S_OK);
  RegisterBoth(registry);
  EXPECT_EQ(registry.Dump(), kRegistered);
}

// The foreign entries sit beside the module's own under CLSID and AppID. They survive only if
// unregistration removes the module's subkeys and leaves the two NoRemove parents in place.
TEST(RegistryScripts, UnregistrationLeavesTheRootKeysAndForeignEntries) {
  MemoryRegistry registry;
  ASSERT_EQ(registry.CreateKey(W("CLSID\\{00000000-0000-0000-0000-000000000001}")), S_OK);
  ASSERT_EQ(registry.CreateKey(W("AppID\\Other.exe")), S_OK);
  RegisterBoth(registry);
  UnregisterBoth(registry);
  EXPECT_EQ(registry.Dump(),
            "AppID\n"
            "AppID\\Other.exe\n"
            "CLSID\n"
            "CLSID\\{00000000-0000-0000-0000-000000000001}\n");
}

TEST(RegistryScripts, UnregistrationOfNothingSucceedsAndKeepsNoRemoveKeys) {
  MemoryRegistry registry;
  UnregisterBoth(registry);
  // Unregistering from an empty registry must not create the NoRemove keys either. The second
  // UnregisterBoth further down covers the other case, where the parents exist but the module's
  // keys are already gone.
  EXPECT_EQ(registry.Dump(), "");
  RegisterBoth(registry);
  UnregisterBoth(registry);
  UnregisterBoth(registry);
  EXPECT_EQ(registry.Dump(), "AppID\nCLSID\n");
}

// The script's own subkeys, CLSID and CurVer, are deleted, but Added keeps the key from being a
// leaf. The key therefore stays, and its default value stays with it.
TEST(Registrar, PlainKeyWithForeignSubkeyStaysOnUnregistration) {
  MemoryRegistry registry;
  RegisterBoth(registry);
  ASSERT_EQ(registry.CreateKey(W("TrelmRegion.TrelmRegionObj\\Added")), S_OK);
  UnregisterBoth(registry);
  EXPECT_EQ(registry.Dump(),
            "AppID\nCLSID\nTrelmRegion.TrelmRegionObj\n"
            "TrelmRegion.TrelmRegionObj\\[@]=TrelmRegionObj Class\n"
            "TrelmRegion.TrelmRegionObj\\Added\n");
}

// A value written with val is removed by name even though its key is kept, and a value the script
// does not mention is left alone.
TEST(Registrar, NamedValueOfNoRemoveKeyGoesOnUnregistration) {
  MemoryRegistry registry;
  const std::string_view script =
      "HKCR\r\n{\r\n\tNoRemove Kept\r\n\t{\r\n\t\tval Mine = s 'x'\r\n\t}\r\n}\r\n";
  ASSERT_EQ(ApplyScript(registry, script, {}, true), S_OK);
  ASSERT_EQ(registry.SetString(W("Kept"), W("Theirs"), W("y")), S_OK);
  EXPECT_EQ(registry.Dump(), "Kept\nKept\\[Mine]=x\nKept\\[Theirs]=y\n");
  ASSERT_EQ(ApplyScript(registry, script, {}, false), S_OK);
  EXPECT_EQ(registry.Dump(), "Kept\nKept\\[Theirs]=y\n");
}

// Inside quotes, '' stands for one quote and %% for one percent sign, so 'it''s' becomes it's, and
// '%X%\%%' with X set to [x] becomes [x]\%. The script has no line breaks, which shows that any
// white space separates tokens. Empty data is valid and still creates the value v.
TEST(Registrar, QuotingReplacementsAndCaseOfKeywords) {
  MemoryRegistry registry;
  const std::string_view script =
      "hkey_classes_root { noremove 'A b' { 'it''s' = s '%X%\\%%' val v = s '' } }";
  ASSERT_EQ(ApplyScript(registry, script, {{W("X"), W("[x]")}}, true), S_OK);
  EXPECT_EQ(registry.Dump(), "A b\nA b\\[v]=\nA b\\it's\nA b\\it's\\[@]=[x]\\%\n");
}

TEST(Registrar, MalformedScriptsChangeNothing) {
  const struct {
    const char* name;
    const char* script;
  } cases[] = {
      {"empty", ""},
      {"unknown root", "HKLM { A }"},
      {"no opening brace", "HKCR A }"},
      {"no closing brace", "HKCR { A { B }"},
      {"unterminated string", "HKCR { A = s 'x }"},
      {"unknown replacement", "HKCR { A = s '%NOPE%' }"},
      {"unterminated replacement", "HKCR { A = s '%NOPE' }"},
      {"value at the root", "HKCR { val A = s 'x' }"},
      {"value without data", "HKCR { A { val B } }"},
      {"data of another type", "HKCR { A = d '1' }"},
      {"flag without key", "HKCR { ForceRemove }"},
      {"backslash in a name", "HKCR { 'A\\B' }"},
      {"brace where a key belongs", "HKCR { { } }"},
      {"non-ASCII byte", "HKCR { A = s '\xE9' }"},
      // A valid key before the fault must not be written either.
      {"fault after a valid key", "HKCR { Good = s 'x' Bad = }"},
  };
  // Each case gets a fresh registry, so a key written by one faulty script cannot show up under
  // the next. The only replacement supplied is APPID, which makes NOPE unknown.
  for (const auto& c : cases) {
    MemoryRegistry registry;
    EXPECT_EQ(ApplyScript(registry, c.script, {{W("APPID"), W("{x}")}}, true), kScriptSyntaxError)
        << c.name;
    EXPECT_EQ(registry.Dump(), "") << c.name;
  }
}

// A registry whose n-th write fails, to show that the first failure stops the script.
class FailingRegistry : public MemoryRegistry {
 public:
  explicit FailingRegistry(int failAt) : m_failAt(failAt) {}
  HRESULT CreateKey(const WideString& path) override {
    return Count() ? MemoryRegistry::CreateKey(path) : E_ACCESSDENIED;
  }
  HRESULT SetString(const WideString& path, const WideString& name,
                    const WideString& data) override {
    return Count() ? MemoryRegistry::SetString(path, name, data) : E_ACCESSDENIED;
  }

 private:
  // Returns true when the write may go ahead. Only the write numbered failAt is refused: with 2,
  // write 1 passes, 2 fails and 3 would pass again, so a script that carried on would leave traces
  // in the dump. Deletions are not overridden and do not shift the numbering.
  bool Count() { return ++m_writes != m_failAt; }
  int m_failAt;
  int m_writes = 0;
};

TEST(Registrar, FirstRegistryFailureStopsTheScript) {
  FailingRegistry registry(2);  // the first key is created, its default value is refused
  EXPECT_EQ(ApplyScript(registry, ClassScript(), ModuleReplacements(), true), E_ACCESSDENIED);
  // The key from the first write remains, as a failed script is not rolled back, and it has no [@]
  // line because that was the refused write.
  EXPECT_EQ(registry.Dump(), "TrelmRegion.TrelmRegionObj.1\n");
}

}  // namespace
}  // namespace trelm::server
