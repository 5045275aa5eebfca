#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "util/encoding.h"

namespace tavu::service::testing {

// A software passkey: a real P-256 key pair made with OpenSSL, and the authenticator's side of
// both WebAuthn ceremonies, with every field open to tampering.
class Authenticator {
 public:
  struct Options {
    std::string rp_id = "localhost";
    std::uint8_t flags = 0x05;  // user present and verified
    std::int64_t alg = -7;
    std::string fmt = "none";
    bool empty_statement = true;
  };

  Authenticator();
  ~Authenticator();
  Authenticator(const Authenticator&) = delete;
  Authenticator& operator=(const Authenticator&) = delete;

  static std::string client_data(const std::string& type, const std::string& challenge,
                                 const std::string& origin);

  [[nodiscard]] const Bytes& credential_id() const { return credential_id_; }
  // The attestation object of a new credential holding this key.
  [[nodiscard]] Bytes attestation_object(const Options& options, std::uint32_t count) const;
  // Authenticator data without a credential, as an assertion carries it.
  [[nodiscard]] Bytes assertion_data(const Options& options, std::uint32_t count) const;
  // DER ECDSA signature over authenticatorData || SHA-256(clientDataJSON).
  [[nodiscard]] Bytes sign(const Bytes& authenticator_data, const std::string& client_data) const;

 private:
  [[nodiscard]] Bytes cose_key(std::int64_t alg) const;

  struct Key;
  std::unique_ptr<Key> key_;
  Bytes credential_id_;
};

}  // namespace tavu::service::testing
