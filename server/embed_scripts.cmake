# Writes ${OUTPUT}: the bytes of ${APPID_SCRIPT} and ${CLASS_SCRIPT} as the definitions of
# trelm::server::AppIdScript() and ClassScript(). Run as `cmake -P` at build time.
function(to_array file var)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
  string(LENGTH "${hex}" n)
  math(EXPR n "${n} / 2")
  set(${var} "${body}" PARENT_SCOPE)
  set(${var}_size ${n} PARENT_SCOPE)
endfunction()
to_array(${APPID_SCRIPT} appid)
to_array(${CLASS_SCRIPT} class)
file(WRITE ${OUTPUT}.tmp "// Generated from the registry scripts; do not edit.
#include \"server/scripts.h\"

namespace trelm::server {
namespace {
const char kAppId[] = {${appid} '\\0'};
const char kClass[] = {${class} '\\0'};
}  // namespace
std::string_view AppIdScript() { return std::string_view(kAppId, ${appid_size}); }
std::string_view ClassScript() { return std::string_view(kClass, ${class_size}); }
}  // namespace trelm::server
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
