/*
 * Checks parse_bundle against bodies built by testing::BundleMaker. A well-formed upload parses
 * into its identity key, prekeys and caps, while each malformed field is refused with a 400
 * invalid_bundle failure whose message starts with that field's path. The one-time prekey count is
 * capped at kMaxOneTimePrekeys. Each refusal case corrupts one field of an otherwise valid bundle,
 * so the field named in the message is the only possible culprit.
 */
#include "keys/bundle.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/bundle_maker.h"

namespace tavu::service {
namespace {

using nlohmann::json;

TEST(Bundle, AcceptsWhatTheClientUploads) {
  const testing::BundleMaker maker;
  // bundle(100, 100) yields 100 one-time prekeys whose first key_id is 100, as the checks below
  // show.
  const auto bundle = parse_bundle(maker.bundle(100, 100));
  ASSERT_TRUE(bundle.ok()) << bundle.failure().message;
  EXPECT_EQ(bundle->identity_pubkey, maker.identity());
  EXPECT_EQ(bundle->one_time_prekeys.size(), 100u);
  EXPECT_EQ(bundle->one_time_prekeys.front().key_id, 100);
  ASSERT_TRUE(bundle->pq_prekey.has_value());
  EXPECT_EQ(bundle->caps, (std::vector<std::string>{"tsv2", "pq1", "dr2"}));
}

TEST(Bundle, RefusesMalformedUploadsWithTheFieldNamed) {
  const testing::BundleMaker maker;
  // Random keys are drawn once here and captured by reference by the cases that use them.
  const auto short_key = base64_encode(random_bytes(31));
  const auto pq_1183 = base64_encode(random_bytes(1183));
  struct Case {
    const char* name;
    std::function<void(json&)> damage;
    const char* field;
  };
  // Some rows keep the shape valid and break only the content. A random 32-byte signed prekey has
  // the right length, but its signature was made over a different key, so the refusal must come
  // from the signature check. Copying the signed prekey's signature into pq_prekey gives the right
  // length over the wrong signed data. A repeated key_id is reported at index 1, the later of the
  // pair.
  const std::vector<Case> cases = {
      {"identity missing", [](json& b) { b.erase("identity_pubkey"); }, "identity_pubkey"},
      {"identity 31 bytes", [&](json& b) { b["identity_pubkey"] = short_key; }, "identity_pubkey"},
      {"identity not base64", [](json& b) { b["identity_pubkey"] = "!!!"; }, "identity_pubkey"},
      // Leaves compare keys as text, so only the one canonical spelling of a key is taken.
      {"identity with stray padding bits",
       [](json& b) { b["identity_pubkey"] = std::string(42, 'A') + "B="; }, "identity_pubkey"},
      {"identity without padding", [](json& b) { b["identity_pubkey"] = std::string(43, 'A'); },
       "identity_pubkey"},
      {"identity a number", [](json& b) { b["identity_pubkey"] = 7; }, "identity_pubkey"},
      {"signing key 31 bytes", [&](json& b) { b["signing_pubkey"] = short_key; }, "signing_pubkey"},
      {"signed prekey missing", [](json& b) { b.erase("signed_prekey"); }, "signed_prekey"},
      {"signed prekey 31 bytes", [&](json& b) { b["signed_prekey"]["public_key"] = short_key; },
       "signed_prekey.public_key"},
      {"signed prekey id text", [](json& b) { b["signed_prekey"]["key_id"] = "1"; },
       "signed_prekey.key_id"},
      {"signed prekey signature 63 bytes",
       [](json& b) { b["signed_prekey"]["signature"] = base64_encode(random_bytes(63)); },
       "signed_prekey.signature"},
      {"signed prekey signature over another key",
       [](json& b) { b["signed_prekey"]["public_key"] = base64_encode(random_bytes(32)); },
       "signed_prekey.signature"},
      {"pq prekey 1183 bytes", [&](json& b) { b["pq_prekey"]["public_key"] = pq_1183; },
       "pq_prekey.public_key"},
      {"pq prekey signed without its label",
       [](json& b) { b["pq_prekey"]["signature"] = b["signed_prekey"]["signature"]; },
       "pq_prekey.signature"},
      {"one-time list not a list", [](json& b) { b["one_time_prekeys"] = json::object(); },
       "one_time_prekeys"},
      {"one-time id repeated",
       [](json& b) { b["one_time_prekeys"][1]["key_id"] = b["one_time_prekeys"][0]["key_id"]; },
       "one_time_prekeys[1].key_id"},
      {"one-time id negative", [](json& b) { b["one_time_prekeys"][2]["key_id"] = -1; },
       "one_time_prekeys[2].key_id"},
      {"one-time key 33 bytes",
       [](json& b) { b["one_time_prekeys"][0]["public_key"] = base64_encode(random_bytes(33)); },
       "one_time_prekeys[0].public_key"},
      {"caps not names",
       [](json& b) {
         // An array of numbers rather than strings, so the caps list is refused.
         b["caps"] = json::array({1, 2});
       },
       "caps"},
  };
  for (const auto& c : cases) {
    // A fresh bundle per case keeps one case's damage out of the next; five prekeys make indices 0
    // to 2 exist for the one-time rows.
    auto body = maker.bundle(100, 5);
    c.damage(body);
    const auto result = parse_bundle(body);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.failure().status, 400) << c.name;
    EXPECT_EQ(result.failure().code, "invalid_bundle") << c.name;
    // Only the field path at the front of the message is checked, leaving the rest of its wording
    // free.
    EXPECT_TRUE(result.failure().message.starts_with(c.field))
        << c.name << ": " << result.failure().message;
  }
}

TEST(Bundle, RefusesTooManyOneTimePrekeys) {
  const testing::BundleMaker maker;
  // Exactly the cap is taken and one more is refused, so the bound is inclusive.
  EXPECT_TRUE(parse_bundle(maker.bundle(0, kMaxOneTimePrekeys)).ok());
  EXPECT_FALSE(parse_bundle(maker.bundle(0, kMaxOneTimePrekeys + 1)).ok());
}

}  // namespace
}  // namespace tavu::service
