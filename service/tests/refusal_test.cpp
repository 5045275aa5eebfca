/*
 * Table test of framing_refusal, which takes the HTTP version (11 or 10), each Transfer-Encoding
 * line and the number of Host lines. It returns either no refusal or one Refusal kind. chunked is
 * matched regardless of case, spaces, tabs or empty list elements, and it must be the only and
 * last coding. Other codings before a single last chunked give kCodingUnsupported, and anything
 * else gives kLengthUnknown. HTTP/1.1 needs exactly one Host line, while HTTP/1.0 may omit it but
 * not repeat it. A coding refusal is reported before a Host one.
 */
#include "http/refusal.h"

#include <gtest/gtest.h>

namespace tavu::service {
namespace {

TEST(FramingRefusal, TransferEncodingMustEndInOneChunkedAndHostMustBeSingle) {
  struct Case {
    const char* name;
    unsigned version;
    std::vector<std::string_view> transfer_encodings;
    std::size_t host_lines;
    std::optional<Refusal> refusal;
  };
  const std::vector<Case> cases = {
      {"plain request", 11, {}, 1, std::nullopt},
      {"chunked", 11, {"chunked"}, 1, std::nullopt},
      {"chunked in capitals, padded", 11, {" \tChunked "}, 1, std::nullopt},
      {"empty list elements around chunked", 11, {", chunked ,"}, 1, std::nullopt},
      {"gzip", 11, {"gzip"}, 1, Refusal::kLengthUnknown},
      {"identity", 11, {"identity"}, 1, Refusal::kLengthUnknown},
      {"xchunked", 11, {"xchunked"}, 1, Refusal::kLengthUnknown},
      {"chunked with a parameter", 11, {"chunked;x=1"}, 1, Refusal::kLengthUnknown},
      {"chunked, identity", 11, {"chunked, identity"}, 1, Refusal::kLengthUnknown},
      {"chunked then gzip on two lines", 11, {"chunked", "gzip"}, 1, Refusal::kLengthUnknown},
      {"chunked twice", 11, {"chunked, chunked"}, 1, Refusal::kLengthUnknown},
      {"chunked twice on two lines", 11, {"chunked", "chunked"}, 1, Refusal::kLengthUnknown},
      {"an empty value", 11, {""}, 1, Refusal::kLengthUnknown},
      {"gzip, chunked", 11, {"gzip, chunked"}, 1, Refusal::kCodingUnsupported},
      {"gzip then chunked on two lines", 11, {"gzip", "chunked"}, 1, Refusal::kCodingUnsupported},
      {"HTTP/1.1 without Host", 11, {}, 0, Refusal::kHostInvalid},
      {"two Host lines", 11, {}, 2, Refusal::kHostInvalid},
      {"HTTP/1.0 without Host", 10, {}, 0, std::nullopt},
      {"HTTP/1.0 with two Host lines", 10, {}, 2, Refusal::kHostInvalid},
      {"a bad coding outranks a missing Host", 11, {"gzip"}, 0, Refusal::kLengthUnknown},
  };
  for (const auto& c : cases) {
    // Each failure message names its case.
    EXPECT_EQ(framing_refusal(c.version, c.transfer_encodings, c.host_lines), c.refusal) << c.name;
  }
}

}  // namespace
}  // namespace tavu::service
