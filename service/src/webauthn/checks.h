#pragma once

#include <string>

#include "util/result.h"

namespace tavu::service::webauthn {

// Every refusal of a WebAuthn response: a 400 whose code names the check that failed.
inline Failure refused(std::string code, std::string message) {
  return {400, "webauthn_" + std::move(code), std::move(message)};
}

inline Failure malformed(std::string what) {
  return refused("malformed", "The passkey response is malformed: " + std::move(what) + ".");
}

}  // namespace tavu::service::webauthn
