// The free-threaded marshaler that an object aggregates so that every apartment of the process
// calls it directly. On Windows CoCreateFreeThreadedMarshaler, aggregated on the object's
// controlling IUnknown. Linux has no apartments and no marshalling: nothing is created, *inner
// is null and the object offers no IMarshal.
#pragma once

#include "platform/com_types.h"

namespace trelm::atl {

HRESULT CreateFreeThreadedMarshaler(IUnknown* controlling, IUnknown** inner);

}  // namespace trelm::atl
