/*
 * Carries out the registrar's writes and deletions below HKEY_CLASSES_ROOT and turns each Win32
 * status into an HRESULT. Handles are opened by path within a call and closed before it returns,
 * so calls share no state. The deletions count a missing key or value as done, but SetString
 * reports it, so a key has to be created before its values are set.
 */
#include "platform/registry/registry_win32.h"

#include <windows.h>

namespace trelm::registry {
namespace {

// ERROR_FILE_NOT_FOUND (2) becomes 0x80070002, the value of kRegistryKeyMissing.
HRESULT FromStatus(LONG status) {
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

bool IsMissing(LONG status) {
  return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

// An open key below HKEY_CLASSES_ROOT, closed on scope exit.
class Key {
 public:
  ~Key() {
    if (m_key) RegCloseKey(m_key);
  }
  // Call at most once per object: a second success would overwrite the first handle, which would
  // then stay open.
  LONG Open(const WideString& path, REGSAM access) {
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, access, &m_key);
  }
  HKEY get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

}  // namespace

HRESULT Win32Registry::CreateKey(const WideString& path) {
  HKEY key = nullptr;
  // The disposition is not asked for, so a new key and an existing one both give S_OK.
  LONG status =
      RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) RegCloseKey(key);
  return FromStatus(status);
}

HRESULT Win32Registry::SetString(const WideString& path, const WideString& name,
                                 const WideString& data) {
  Key key;
  LONG status = key.Open(path, KEY_SET_VALUE);
  if (status != ERROR_SUCCESS) return FromStatus(status);
  // REG_SZ data is counted in bytes with its terminating NUL: "ab" gives (2 + 1) * 2 = 6.
  const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  return FromStatus(RegSetValueExW(key.get(), name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(data.c_str()), bytes));
}

HRESULT Win32Registry::DeleteValue(const WideString& path, const WideString& name) {
  Key key;
  LONG status = key.Open(path, KEY_SET_VALUE);
  if (IsMissing(status)) return S_OK;
  if (status != ERROR_SUCCESS) return FromStatus(status);
  status = RegDeleteValueW(key.get(), name.empty() ? nullptr : name.c_str());
  return IsMissing(status) ? S_OK : FromStatus(status);
}

HRESULT Win32Registry::DeleteTree(const WideString& path) {
  // RegDeleteTreeW empties the key; the key itself then goes with RegDeleteKeyW.
  LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
  if (IsMissing(status)) return S_OK;
  if (status != ERROR_SUCCESS) return FromStatus(status);
  status = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
  return IsMissing(status) ? S_OK : FromStatus(status);
}

HRESULT Win32Registry::DeleteKeyIfLeaf(const WideString& path) {
  // Declared outside the block because the count outlives the handle. The block closes the key
  // before RegDeleteKeyW runs; a key deleted while a handle is open lingers until that handle
  // closes.
  DWORD subkeys = 0;
  {
    Key key;
    LONG status = key.Open(path, KEY_READ);
    if (IsMissing(status)) return S_OK;
    if (status != ERROR_SUCCESS) return FromStatus(status);
    status = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return FromStatus(status);
  }
  if (subkeys != 0) return S_FALSE;
  // RegDeleteKeyW refuses a key with subkeys, so one added since the count gives a failure and is
  // not lost.
  LONG status = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
  return IsMissing(status) ? S_OK : FromStatus(status);
}

}  // namespace trelm::registry
