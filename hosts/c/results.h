// Result codes of the C interface: the sentence for each, the calling thread's last failure, and
// the code a failed load gets from the component's diagnosis of it.
#pragma once

#include <string>

#include "hosts/c/include/trelm/trelm.h"
#include "region/load_diagnosis.h"

namespace trelm::hosts {

// Records `result` (with `detail`, or the result's own sentence when empty) as the calling
// thread's last failure and gives it back.
trelm_result Fail(trelm_result result, const std::string& detail = {});

// The result of a load that failed as `diagnosis` says, recorded as the last failure with the
// diagnosis's own sentence.
trelm_result FailLoad(const region::LoadDiagnosis& diagnosis);

}  // namespace trelm::hosts
