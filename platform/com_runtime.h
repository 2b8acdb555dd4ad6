// Object creation through the COM runtime. On Windows: CoCreateInstance and OleRun. On Linux our
// process-wide table of class factories stands in for the registry: a host registers a factory for
// a class identifier (as with CoRegisterClassObject) and creation consults that table; a class
// nobody registered fails with REGDB_E_CLASSNOTREG, as on Windows.
#pragma once

#include "platform/com_types.h"

namespace trelm::com {

HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);

// Puts a newly created object into its running state (OleRun).
HRESULT Run(IUnknown* object);

#if !defined(_WIN32)
// Registers `factory` for `clsid`; the table holds a reference until RevokeClassObject.
// A later registration of the same class takes precedence while it is registered.
HRESULT RegisterClassObject(REFCLSID clsid, IClassFactory* factory, DWORD* cookie);
HRESULT RevokeClassObject(DWORD cookie);
#endif

}  // namespace trelm::com
