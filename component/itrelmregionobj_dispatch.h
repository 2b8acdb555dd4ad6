// The late-binding table of ITrelmRegionObj: the ten methods by name and DISPID, with their
// parameters as the type library describes them. The Linux IDispatch answers from it.
#pragma once

#include <span>

#include "component/itrelmregionobj.h"
#include "platform/atl/dispatch_impl.h"

template <>
std::span<const trelm::atl::DispMethod> trelm::atl::DispatchMethodsOf<ITrelmRegionObj>();
