// The Linux class table's defaults: class objects that creation falls back on when no
// registration exists for a class (SetDefaultClassObject in platform/com_runtime.h).
#pragma once

#include "platform/com_ptr.h"
#include "platform/com_types.h"

namespace trelm::com {

// The default class object for `clsid`, with a reference of the caller's own; null when none.
ComPtr<IClassFactory> FindDefaultClassObject(REFCLSID clsid);

}  // namespace trelm::com
