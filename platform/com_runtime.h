// Object creation through the COM runtime. On Windows: CoCreateInstance and OleRun. On Linux our
// process-wide table of class factories stands in for the registry: a host registers a factory for
// a class identifier (as with CoRegisterClassObject) and creation consults that table; a class
// nobody registered fails with REGDB_E_CLASSNOTREG, as on Windows.
//
// The Linux table is thread-safe. A factory's CreateInstance and its last Release run without
// the table's lock held, so they may themselves create, register or revoke; only AddRef is called
// under the lock. There is only one kind of server on Linux, the in-process one, so the creation
// context is not consulted there.
#pragma once

#include "platform/com_types.h"

namespace trelm::com {

// Creates an object of class `clsid` and asks it for `iid`. `out` null gives E_POINTER; otherwise
// *out is set to null first and receives the object on success. Linux: an unregistered class gives
// REGDB_E_CLASSNOTREG; a registered one answers with its factory's CreateInstance(outer, iid, out).
HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);

// Puts a newly created object into its running state (OleRun): an object that answers
// IRunnableObject is run through it (its Run with no bind context, whose result is the answer);
// any other object is running already and gives S_OK. A null object gives E_INVALIDARG.
HRESULT Run(IUnknown* object);

// Registers `factory` for `clsid`, for creation in this process, and writes a nonzero cookie;
// the registration holds a reference to the factory until RevokeClassObject. Windows:
// CoRegisterClassObject for in-process creation and many objects (the thread must be in an
// apartment). Linux: our table; a later registration of the same class takes precedence while it
// is registered, revoking it uncovers the earlier one, a null factory gives E_INVALIDARG and a
// null cookie pointer E_POINTER.
HRESULT RegisterClassObject(REFCLSID clsid, IClassFactory* factory, DWORD* cookie);
// Removes the registration and releases its factory; a cookie that names no registration gives
// E_INVALIDARG on Linux.
HRESULT RevokeClassObject(DWORD cookie);

#if !defined(_WIN32)
// Sets the class object that creation uses for `clsid` when no registration exists: a module's
// built-in default, which any registration covers. The table keeps a reference for the process's
// life; a later call for the same class replaces it, a null factory removes it.
HRESULT SetDefaultClassObject(REFCLSID clsid, IClassFactory* factory);
#endif

}  // namespace trelm::com
