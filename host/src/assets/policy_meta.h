#pragma once

#include <string>
#include <string_view>

namespace tavu::host {

// Puts the policy into an HTML page as <meta http-equiv="Content-Security-Policy">, the first
// element of <head> (the scheme handler cannot send response headers). Without a <head> the
// element goes after the <html> start tag, else after the doctype, else first.
[[nodiscard]] std::string insert_policy_meta(std::string_view html, std::string_view policy);

}  // namespace tavu::host
