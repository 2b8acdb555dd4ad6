// The registrar against the system registry (Wine's, in the prefix the build tree's tests share):
// the same script and the same foreign entries as against the in-memory registry must leave the
// same keys and values, so that ForceRemove, NoRemove and keys kept alive by foreign subkeys
// behave alike on both.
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

// The key under HKEY_CLASSES_ROOT that one run of the test owns, named after its process, so that
// runs sharing a prefix never meet.
const std::string& Root() {
  static const std::string root = "TrelmRegistrarTest" + std::to_string(GetCurrentProcessId());
  return root;
}

WideString Wide(const std::string& ascii) {
  return WideString(ascii.begin(), ascii.end());
}

std::string Script() {
  return "HKCR\r\n{\r\n\tNoRemove " + Root() +
         "\r\n\t{\r\n"
         "\t\tval Named = s 'n'\r\n"
         "\t\tForceRemove Forced = s 'a'\r\n\t\t{\r\n\t\t\tSub\r\n\t\t\t{\r\n"
         "\t\t\t\tval V = s '%X%'\r\n\t\t\t}\r\n\t\t}\r\n"
         "\t\tPlain = s 'b'\r\n\t\t{\r\n\t\t\tInner\r\n\t\t}\r\n"
         "\t\tGone\r\n\t}\r\n}\r\n";
}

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
  const char* path;     // below the root; empty: the root itself
  const wchar_t* name;  // null: the key itself
};

const Probe kProbes[] = {
    {"", nullptr},
    {"", L"Named"},
    {"\\Forced", nullptr},
    {"\\Forced", L""},
    {"\\Forced\\Stale", nullptr},
    {"\\Forced\\Sub", L"V"},
    {"\\Plain", nullptr},
    {"\\Plain", L""},
    {"\\Plain\\Inner", nullptr},
    {"\\Plain\\Foreign", nullptr},
    {"\\Gone", nullptr},
};

// Each probe as "-" (missing), "key" or the value's data, for both registries.
std::string Observe(const MemoryRegistry* memory) {
  std::string out;
  for (const Probe& p : kProbes) {
    const WideString path = Wide(Root() + p.path);
    WideString data;
    bool present;
    if (!p.name) {
      present = memory ? memory->KeyExists(path) : Win32KeyExists(path.c_str());
      data = L"key";
    } else {
      present =
          memory ? memory->GetString(path, p.name, data) : Win32Value(path.c_str(), p.name, data);
    }
    out += present ? std::string(data.begin(), data.end()) : "-";
    out += ' ';
  }
  return out;
}

TEST(RegistrarOnTheSystemRegistry, BehavesAsTheInMemoryRegistry) {
  Win32Registry system;
  const WideString root = Wide(Root());
  const std::string script = Script();
  ASSERT_EQ(system.DeleteTree(root), S_OK);
  MemoryRegistry memory;
  const Replacements r = {{L"X", L"x"}};

  for (bool reg : {true, false}) {
    SCOPED_TRACE(reg ? "after registration" : "after unregistration");
    if (reg) {
      ASSERT_EQ(ApplyScript(system, script, r, true), S_OK);
      ASSERT_EQ(ApplyScript(memory, script, r, true), S_OK);
      ASSERT_EQ(system.CreateKey(root + L"\\Forced\\Stale"), S_OK);
      ASSERT_EQ(memory.CreateKey(root + L"\\Forced\\Stale"), S_OK);
      ASSERT_EQ(system.CreateKey(root + L"\\Plain\\Foreign"), S_OK);
      ASSERT_EQ(memory.CreateKey(root + L"\\Plain\\Foreign"), S_OK);
      // Registering again clears the ForceRemove key's stale subkey.
      ASSERT_EQ(ApplyScript(system, script, r, true), S_OK);
      ASSERT_EQ(ApplyScript(memory, script, r, true), S_OK);
      EXPECT_EQ(Observe(&memory), "key n key a - x key b key key key ");
    } else {
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ApplyScript(system, script, r, false), S_OK);
        ASSERT_EQ(ApplyScript(memory, script, r, false), S_OK);
      }
      // The NoRemove key stays without the script's value; the plain key lives on through the
      // foreign subkey, its own subkey and the others go.
      EXPECT_EQ(Observe(&memory), "key - - - - - key b - key - ");
    }
    EXPECT_EQ(Observe(nullptr), Observe(&memory));
  }
  EXPECT_EQ(system.DeleteTree(root), S_OK);
  EXPECT_FALSE(Win32KeyExists(root.c_str()));
}

}  // namespace
}  // namespace trelm::server
