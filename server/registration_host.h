// The registration host of the running module: the system registry, the script resources, the
// type library and the thread locale on Windows; the module's own in-process registry on Linux.
#pragma once

#include "server/registration.h"

namespace trelm::server {

RegistrationHost& ModuleRegistrationHost();

}  // namespace trelm::server
