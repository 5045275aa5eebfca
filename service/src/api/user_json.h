#pragma once

#include <nlohmann/json.hpp>

#include "auth/accounts.h"

namespace tavu::service {

// The user object the client keeps in its session.
nlohmann::json user_json(const User& user);
// The sign-in answer: tokens, user and {"device": {"id"}}.
nlohmann::json sign_in_json(const SignIn& session);

}  // namespace tavu::service
