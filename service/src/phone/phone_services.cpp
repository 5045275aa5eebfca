/*
 * Builds the phone sign-in parts from the options and decides whether a code request's reCAPTCHA
 * token is needed and valid. Members start in declaration order, so sign_in gets the already-built
 * mailbox and registration locks. stand_ins is built before firebase, whose trust depends on
 * whether the StandIns exist.
 */
#include "phone/phone_services.h"

namespace tavu::service {
namespace {

std::unique_ptr<StandIns> make_stand_ins(const Options& options, const Clock& clock) {
  if (!options.test_hooks) return nullptr;
  // The StandIns exist only with test hooks on, and they use the configured Firebase project or
  // kStandInProject when none is set.
  return std::make_unique<StandIns>(clock, options.firebase_project.empty()
                                               ? PhoneServices::kStandInProject
                                               : options.firebase_project);
}

FirebaseTrust firebase_trust(const Options& options, const StandIns* stand_ins) {
  // When the StandIns exist, their issuer is used even if a key file is configured; with neither,
  // the verifier gets a default FirebaseTrust.
  if (stand_ins) return stand_ins->issuer.trust();
  if (!options.firebase_keys) return {};
  return FirebaseTrust{options.firebase_project, load_public_keys(*options.firebase_keys)};
}

}  // namespace

// voice_supported is true for every provider other than "firebase".
PhoneServices::PhoneServices(const Options& options, Database& database, const Clock& clock,
                             const PasswordHasher& passwords, Accounts& accounts,
                             const OneTimeCodes& codes)
    : settings(PhoneConfig{options.phone_provider, options.recaptcha_site_key,
                           options.phone_provider != "firebase"}),
      drop(options, "phone-drop.jsonl", "Phone"),
      locks(database, clock, passwords),
      sign_in(database, clock, accounts, locks, drop, codes),
      stand_ins(make_stand_ins(options, clock)),
      firebase(firebase_trust(options, stand_ins.get())) {}

Status PhoneServices::check_captcha(const PhoneConfig& config,
                                    const std::optional<std::string>& token) {
  // Nothing is checked when no site key is announced or Firebase does the sending.
  if (config.site_key.empty() || config.provider == "firebase") return Done{};
  if (!token || token->empty()) {
    return bad_request("Tick the reCAPTCHA box before asking for a code.", "captcha_required");
  }
  // The options allow such a configuration only with the stand-ins; fail closed all the same.
  if (!stand_ins) return Failure{503, "captcha_unavailable", "reCAPTCHA cannot be checked here."};
  if (!stand_ins->recaptcha.redeem(*token)) {
    return bad_request("The reCAPTCHA check was not accepted or has expired; tick the box again.",
                       "captcha_invalid");
  }
  return Done{};
}

}  // namespace tavu::service
