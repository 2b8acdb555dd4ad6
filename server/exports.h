// The module's four exports, stdcall on Windows (named by TrelmRegion.def at ordinals 1 to 4),
// the only symbols the Linux shared library exports.
#pragma once

#include "platform/com_types.h"

#if defined(_WIN32)
#define TRELM_EXPORT
#else
#define TRELM_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
TRELM_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow();
TRELM_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
TRELM_EXPORT HRESULT STDMETHODCALLTYPE DllRegisterServer();
TRELM_EXPORT HRESULT STDMETHODCALLTYPE DllUnregisterServer();
}
