#pragma once

#include <string>
#include <vector>

#include "policy/policy_hosts.h"

namespace tavu::host {

// The page's Content-Security-Policy: twelve directives joined by "; ". `script_sources`
// (digests of the embedded scripts and of the host's own injected ones) join script-src.
[[nodiscard]] std::string content_security_policy(const PolicyHosts& hosts,
                                                  const std::vector<std::string>& script_sources);

}  // namespace tavu::host
