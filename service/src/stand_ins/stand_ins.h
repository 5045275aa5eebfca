#pragma once

#include <string>

#include "stand_ins/id_token_issuer.h"
#include "stand_ins/identity_toolkit.h"
#include "stand_ins/recaptcha.h"
#include "util/clock.h"

namespace tavu::service {

// Test mode's stand-ins for the outside services of Firebase phone sign-in.
struct StandIns {
  StandIns(const Clock& clock, std::string project_id)
      : issuer(std::move(project_id)), recaptcha(clock), toolkit(clock, recaptcha, issuer) {}

  IdTokenIssuer issuer;
  RecaptchaStandIn recaptcha;
  IdentityToolkitStandIn toolkit;
};

}  // namespace tavu::service
