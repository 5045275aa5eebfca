#pragma once

#include <string>

namespace tavu::service {

// A random version-4 UUID in lowercase canonical form.
std::string new_uuid();

}  // namespace tavu::service
