/*
 * Lets a signed-in user read, turn on and turn off the registration lock with GET, PUT and DELETE
 * on one path. PUT and DELETE share pin_request, which authenticates the caller, reads the PIN
 * fields, requires step-up and spends a PIN try when one is due, all before PhoneServices' lock
 * store is changed. Every successful answer is the stored enabled flag.
 */
#include "api/phone_handler.h"
#include "api/replies.h"
#include "api/routes.h"
#include "api/step_up.h"

namespace tavu::service {
namespace {

Response lock_state(PhoneServices& phone, const std::string& user_id) {
  return json_reply({{"enabled", phone.locks.enabled(user_id)}});
}

Response status(Services& services, PhoneServices& phone, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  return lock_state(phone, caller->user_id);
}

// Reads the caller and the PIN fields, and needs step-up (a stolen session alone turns the lock
// neither on, which would shut the owner out of phone sign-in, nor off); a request that names a
// current PIN counts as a try.
struct PinRequest {
  Caller caller;
  std::string pin;
  std::optional<std::string> current_pin;
};

// Runs in a fixed order: caller, body, fields, step-up, then the PIN-try limit, so a request
// without step-up or a valid body spends no PIN try. With tries_pin false, a try is counted only
// when current_pin is given. For example, {"pin":"1234"} alone counts none, while adding
// "current_pin" counts one.
Result<PinRequest> pin_request(Services& services, const Request& request, bool tries_pin) {
  auto caller = require_caller(services, request);
  if (!caller) return caller.failure();
  auto body = json_object(request);
  if (!body) return body.failure();
  auto pin = required_text(*body, "pin", 256);
  if (!pin) return pin.failure();
  auto current = optional_text(*body, "current_pin", 256);
  if (!current) return current.failure();
  if (auto confirmed = require_step_up(services, *caller, request); !confirmed) {
    return confirmed.failure();
  }
  // *current is the inner optional, which is true only when current_pin was a non-null string.
  if (tries_pin || *current) {
    if (auto limit =
            within_limit(services, "reglock-pin|" + caller->user_id, RegistrationLock::kPinTries);
        !limit) {
      return limit.failure();
    }
  }
  return PinRequest{*caller, std::move(*pin), std::move(*current)};
}

Response enable(Services& services, PhoneServices& phone, const Request& request) {
  auto fields = pin_request(services, request, false);
  if (!fields) return failure_reply(fields.failure());
  if (auto set = phone.locks.enable(fields->caller.user_id, fields->pin, fields->current_pin);
      !set) {
    return failure_reply(set.failure());
  }
  return lock_state(phone, fields->caller.user_id);
}

Response disable(Services& services, PhoneServices& phone, const Request& request) {
  // Disabling passes tries_pin true, so every disable request counts against the PIN budget.
  auto fields = pin_request(services, request, true);
  if (!fields) return failure_reply(fields.failure());
  if (auto cleared = phone.locks.disable(fields->caller.user_id, fields->pin); !cleared) {
    return failure_reply(cleared.failure());
  }
  return lock_state(phone, fields->caller.user_id);
}

}  // namespace

void add_reglock_routes(Router& router, Services& services, PhoneServices& phone) {
  // Binds the one Services and PhoneServices pair to each handler registered below.
  const auto bind = [&](PhoneHandler handler) { return bind_handler(services, phone, handler); };
  router.add("GET", "/v1/me/reglock", bind(status));
  router.add("PUT", "/v1/me/reglock", bind(enable));
  router.add("DELETE", "/v1/me/reglock", bind(disable));
}

}  // namespace tavu::service
