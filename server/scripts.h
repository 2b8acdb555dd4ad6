// The two registry scripts, compiled in from server/TrelmRegion.rgs (the AppID script, resource
// 101) and server/TrelmRegionObj.rgs (the class script, resource 103). On Windows the module
// applies the copies in its resources; these serve the Linux module and the tests.
#pragma once

#include <string_view>

namespace trelm::server {

inline constexpr int kAppIdScriptId = 101;
inline constexpr int kClassScriptId = 103;

std::string_view AppIdScript();
std::string_view ClassScript();

}  // namespace trelm::server
