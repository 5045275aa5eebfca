#include "phone/phone_services.h"

namespace tavu::service {
namespace {

std::unique_ptr<StandIns> make_stand_ins(const Options& options, const Clock& clock) {
  if (!options.test_hooks) return nullptr;
  return std::make_unique<StandIns>(clock, options.firebase_project.empty()
                                               ? PhoneServices::kStandInProject
                                               : options.firebase_project);
}

FirebaseTrust firebase_trust(const Options& options, const StandIns* stand_ins) {
  if (stand_ins) return stand_ins->issuer.trust();
  if (!options.firebase_keys) return {};
  return FirebaseTrust{options.firebase_project, load_public_keys(*options.firebase_keys)};
}

}  // namespace

PhoneServices::PhoneServices(const Options& options, Database& database, const Clock& clock,
                             const PasswordHasher& passwords, Accounts& accounts)
    : settings(PhoneConfig{options.phone_provider, options.recaptcha_site_key,
                           options.phone_provider != "firebase"}),
      drop(options.data_dir / "phone-drop.jsonl"),
      locks(database, clock, passwords),
      sign_in(database, clock, accounts, locks, drop),
      stand_ins(make_stand_ins(options, clock)),
      firebase(firebase_trust(options, stand_ins.get())) {}

}  // namespace tavu::service
