#include "app/hashing_routes.h"

#include <algorithm>
#include <array>

namespace tavu::service {
namespace {

struct Route {
  std::string_view method;
  std::string_view path;
};

// Every route that may verify or make a password or PIN hash, whole: rate limits inside these
// handlers run on the pool too, ahead of the hashing.
constexpr std::array kHashingRoutes{
    Route{"POST", "/v1/auth/login"},          Route{"POST", "/v1/auth/register"},
    Route{"POST", "/v1/auth/step-up"},        Route{"POST", "/v1/auth/password/recovery/reset"},
    Route{"POST", "/v1/me/password"},         Route{"POST", "/v1/me/email"},
    Route{"POST", "/v1/me/credentials"},      Route{"POST", "/v1/auth/phone/verify"},
    Route{"POST", "/v1/auth/phone/firebase"}, Route{"PUT", "/v1/me/reglock"},
    Route{"DELETE", "/v1/me/reglock"},
};

}  // namespace

bool hashes_passwords(std::string_view method, std::string_view path) {
  return std::ranges::any_of(kHashingRoutes, [&](const Route& route) {
    return route.method == method && route.path == path;
  });
}

}  // namespace tavu::service
