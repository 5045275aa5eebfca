/*
 * Turns a User and a SignIn into the JSON objects that clients receive.
 */
#include "api/user_json.h"

namespace tavu::service {

nlohmann::json user_json(const User& user) {
  // A missing e-mail becomes null. credentials_expired is always false and credentials_until is
  // always null.
  return {{"id", user.id},
          {"username", user.username},
          {"display_name", user.display_name},
          {"email", user.email ? nlohmann::json(*user.email) : nlohmann::json()},
          {"credentials_set", user.credentials_set},
          {"credentials_expired", false},
          {"credentials_until", nullptr},
          {"is_admin", user.is_admin}};
}

nlohmann::json sign_in_json(const SignIn& session) {
  return {{"access_token", session.access_token},
          {"refresh_token", session.refresh_token},
          {"user", user_json(session.user)},
          {"device", {{"id", session.device_id}}}};
}

}  // namespace tavu::service
