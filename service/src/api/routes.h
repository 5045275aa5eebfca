#pragma once

#include "api/services.h"
#include "http/router.h"
#include "passkeys/passkeys.h"
#include "phone/phone_services.h"
#include "qr/link_requests.h"

namespace tavu::service {

void add_auth_routes(Router& router, Services& services, Passkeys& passkeys);
void add_me_routes(Router& router, Services& services);
void add_key_routes(Router& router, Services& services);
void add_kt_routes(Router& router, Services& services);
void add_client_routes(Router& router, Services& services);
void add_qr_routes(Router& router, Services& services, LinkRequests& links);
void add_passkey_routes(Router& router, Services& services, Passkeys& passkeys);
void add_phone_routes(Router& router, Services& services, PhoneServices& phone);
void add_reglock_routes(Router& router, Services& services, PhoneServices& phone);
// Only when test hooks are on and the service listens on loopback.
void add_test_hook_routes(Router& router, Services& services);
// With the test hooks: the Firebase and reCAPTCHA stand-ins and the phone hooks.
void add_stand_in_routes(Router& router, Services& services, PhoneServices& phone);

}  // namespace tavu::service
