/*
 * Fills PreparedHosts from TAVU_* macros defined at build time. The designated initializers must
 * follow the member order of PolicyHosts, and the two STUN origins fill the fixed array in order.
 */
#include "policy/policy_hosts.h"

namespace tavu::host {

PolicyHosts build_policy_hosts() {
  return PolicyHosts{
      .service_origin = TAVU_SERVICE_ORIGIN,
      .call_origin = TAVU_CALL_ORIGIN,
      .recaptcha_origin = TAVU_RECAPTCHA_ORIGIN,
      .identity_toolkit_origin = TAVU_IDENTITY_TOOLKIT_ORIGIN,
      .stun_origins = {TAVU_STUN_ORIGIN_1, TAVU_STUN_ORIGIN_2},
      .font_style_origin = TAVU_FONT_STYLE_ORIGIN,
      .font_file_origin = TAVU_FONT_FILE_ORIGIN,
      .static_content_origin = TAVU_STATIC_CONTENT_ORIGIN,
  };
}

}  // namespace tavu::host
