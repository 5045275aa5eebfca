#include "policy/content_security_policy.h"

#include <gtest/gtest.h>

#include "policy/script_digest.h"

namespace tavu::host {
namespace {

PolicyHosts development_hosts() {
  return PolicyHosts{
      .service_origin = "http://127.0.0.1:8787",
      .call_origin = "http://127.0.0.1:8787",
      .recaptcha_origin = "https://www.google.com",
      .identity_toolkit_origin = "https://identitytoolkit.googleapis.com",
      .stun_origins = {"https://stun.l.google.com", "https://stun1.l.google.com"},
      .font_style_origin = "https://fonts.googleapis.com",
      .font_file_origin = "https://fonts.gstatic.com",
      .static_content_origin = "https://www.gstatic.com",
  };
}

TEST(ContentSecurityPolicy, DevelopmentBuildText) {
  EXPECT_EQ(content_security_policy(development_hosts(), {"'sha256-AAA='", "'sha256-BBB='"}),
            "default-src 'self'; "
            "connect-src 'self' http://127.0.0.1:8787 ws://127.0.0.1:8787 "
            "https://www.google.com/recaptcha/ https://identitytoolkit.googleapis.com "
            "https://stun.l.google.com https://stun1.l.google.com; "
            "img-src 'self' data: blob: http://127.0.0.1:8787; "
            "media-src 'self' blob: http://127.0.0.1:8787; "
            "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
            "font-src 'self' https://fonts.gstatic.com data:; "
            "script-src 'self' https://www.google.com https://www.gstatic.com 'sha256-AAA=' "
            "'sha256-BBB='; "
            "frame-src http://127.0.0.1:8787 https://www.google.com https://www.gstatic.com; "
            "worker-src 'self'; "
            "object-src 'none'; "
            "base-uri 'self'; "
            "form-action 'self'");
}

TEST(ContentSecurityPolicy, HttpsServiceAndSeparateCallHost) {
  PolicyHosts hosts = development_hosts();
  hosts.service_origin = "https://api.tavu.example";
  hosts.call_origin = "https://calls.tavu.example:8443";
  const std::string policy = content_security_policy(hosts, {});
  EXPECT_NE(policy.find("connect-src 'self' https://api.tavu.example wss://api.tavu.example "
                        "https://calls.tavu.example:8443 wss://calls.tavu.example:8443 "
                        "https://www.google.com/recaptcha/ "),
            std::string::npos)
      << policy;
  EXPECT_NE(policy.find("; script-src 'self' https://www.google.com https://www.gstatic.com; "),
            std::string::npos)
      << policy;
  EXPECT_NE(policy.find("; frame-src https://api.tavu.example https://www.google.com "),
            std::string::npos)
      << policy;
}

TEST(ScriptDigest, IsTheBase64Sha256InPolicyForm) {
  // SHA-256("") and SHA-256("abc"), known answers.
  EXPECT_EQ(script_digest_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_digest_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

}  // namespace
}  // namespace tavu::host
