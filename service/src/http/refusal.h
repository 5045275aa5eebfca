#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tavu::service {

// Requests the transport answers by itself from the header block alone; the connection is
// closed after the answer, since what follows on it cannot be trusted to start a request.
enum class Refusal {
  kHeadersTooLarge,    // 431
  kBodyTooLarge,       // 413
  kLengthUnknown,      // 400: no trustworthy body length (chunked not last, conflicting lengths)
  kCodingUnsupported,  // 501: a transfer coding other than chunked
  kHostInvalid,        // 400: an HTTP/1.1 request without exactly one Host
};

// The header checks of HTTP/1.1 message framing (RFC 9112 sections 3.2 and 6.3): each
// Transfer-Encoding field line's value, and how many Host lines came. `version` is 10 or 11.
[[nodiscard]] std::optional<Refusal> framing_refusal(
    unsigned version, const std::vector<std::string_view>& transfer_encodings,
    std::size_t host_lines);

}  // namespace tavu::service
