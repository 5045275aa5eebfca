#pragma once

#include <string>
#include <string_view>

namespace tavu::service {

// An SQL expression for the identity key that stands for a user: the one of the newest
// signed-in device that has a key. `user_column` names the user id column of the outer query.
[[nodiscard]] std::string user_identity_sql(std::string_view user_column);

}  // namespace tavu::service
