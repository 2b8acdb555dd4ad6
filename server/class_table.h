// The module's class table: one entry per class the module serves, each with its creator and the
// class factory cached for the process.
#pragma once

#include "platform/com_types.h"

namespace trelm::server {

// The class object of `clsid` queried for `iid`; the factory is created on the first request,
// under the module's critical section. CLASS_E_CLASSNOTAVAILABLE for a class the table lacks.
// `out` must not be null; it is null on failure.
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);

// Releases the table's references to the cached factories (at module destruction).
void ReleaseClassObjects();

}  // namespace trelm::server
