// The registrar against the system registry (Wine's, in the registration tests' prefix): the
// same script and the same foreign entries as against the in-memory registry must leave the same
// keys and values, so that ForceRemove, NoRemove and keys kept alive by foreign subkeys behave
// alike on both.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/memory_registry.h"
#include "platform/registry/registrar.h"
#include "platform/registry/registry_win32.h"

namespace trelm::server {
namespace {

using namespace trelm::registry;

constexpr char kScript[] =
    "HKCR\r\n{\r\n\tNoRemove TrelmRegistrarTest\r\n\t{\r\n"
    "\t\tval Named = s 'n'\r\n"
    "\t\tForceRemove Forced = s 'a'\r\n\t\t{\r\n\t\t\tSub\r\n\t\t\t{\r\n"
    "\t\t\t\tval V = s '%X%'\r\n\t\t\t}\r\n\t\t}\r\n"
    "\t\tPlain = s 'b'\r\n\t\t{\r\n\t\t\tInner\r\n\t\t}\r\n"
    "\t\tGone\r\n\t}\r\n}\r\n";

bool Win32KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

bool Win32Value(const std::wstring& path, const std::wstring& name, WideString& data) {
  wchar_t buffer[256];
  DWORD bytes = sizeof buffer;
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name.empty() ? nullptr : name.c_str(),
                   RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS) {
    return false;
  }
  data.assign(buffer);
  return true;
}

struct Probe {
  const wchar_t* path;
  const wchar_t* name;  // null: the key itself
};

const Probe kProbes[] = {
    {L"TrelmRegistrarTest", nullptr},
    {L"TrelmRegistrarTest", L"Named"},
    {L"TrelmRegistrarTest\\Forced", nullptr},
    {L"TrelmRegistrarTest\\Forced", L""},
    {L"TrelmRegistrarTest\\Forced\\Stale", nullptr},
    {L"TrelmRegistrarTest\\Forced\\Sub", L"V"},
    {L"TrelmRegistrarTest\\Plain", nullptr},
    {L"TrelmRegistrarTest\\Plain", L""},
    {L"TrelmRegistrarTest\\Plain\\Inner", nullptr},
    {L"TrelmRegistrarTest\\Plain\\Foreign", nullptr},
    {L"TrelmRegistrarTest\\Gone", nullptr},
};

// Each probe as "-" (missing), "key" or the value's data, for both registries.
std::string Observe(const MemoryRegistry* memory) {
  std::string out;
  for (const Probe& p : kProbes) {
    WideString data;
    bool present;
    if (!p.name) {
      present = memory ? memory->KeyExists(p.path) : Win32KeyExists(p.path);
      data = L"key";
    } else {
      present = memory ? memory->GetString(p.path, p.name, data) : Win32Value(p.path, p.name, data);
    }
    out += present ? std::string(data.begin(), data.end()) : "-";
    out += ' ';
  }
  return out;
}

TEST(RegistrarOnTheSystemRegistry, BehavesAsTheInMemoryRegistry) {
  Win32Registry system;
  ASSERT_EQ(system.DeleteTree(L"TrelmRegistrarTest"), S_OK);
  MemoryRegistry memory;
  const Replacements r = {{L"X", L"x"}};

  for (bool reg : {true, false}) {
    SCOPED_TRACE(reg ? "after registration" : "after unregistration");
    if (reg) {
      ASSERT_EQ(ApplyScript(system, kScript, r, true), S_OK);
      ASSERT_EQ(ApplyScript(memory, kScript, r, true), S_OK);
      ASSERT_EQ(system.CreateKey(L"TrelmRegistrarTest\\Forced\\Stale"), S_OK);
      ASSERT_EQ(memory.CreateKey(L"TrelmRegistrarTest\\Forced\\Stale"), S_OK);
      ASSERT_EQ(system.CreateKey(L"TrelmRegistrarTest\\Plain\\Foreign"), S_OK);
      ASSERT_EQ(memory.CreateKey(L"TrelmRegistrarTest\\Plain\\Foreign"), S_OK);
      // Registering again clears the ForceRemove key's stale subkey.
      ASSERT_EQ(ApplyScript(system, kScript, r, true), S_OK);
      ASSERT_EQ(ApplyScript(memory, kScript, r, true), S_OK);
      EXPECT_EQ(Observe(&memory), "key n key a - x key b key key key ");
    } else {
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ApplyScript(system, kScript, r, false), S_OK);
        ASSERT_EQ(ApplyScript(memory, kScript, r, false), S_OK);
      }
      // The NoRemove key stays without the script's value; the plain key lives on through the
      // foreign subkey, its own subkey and the others go.
      EXPECT_EQ(Observe(&memory), "key - - - - - key b - key - ");
    }
    EXPECT_EQ(Observe(nullptr), Observe(&memory));
  }
  EXPECT_EQ(system.DeleteTree(L"TrelmRegistrarTest"), S_OK);
  EXPECT_FALSE(Win32KeyExists(L"TrelmRegistrarTest"));
}

}  // namespace
}  // namespace trelm::server
