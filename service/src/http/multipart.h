#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavu::service {

// One field of a multipart/form-data body; `data` points into the body it was read from.
struct FormPart {
  std::string name;
  std::optional<std::string> filename;
  std::string content_type;
  std::string_view data;
};

// Reads a multipart/form-data body (RFC 7578) given the request's Content-Type. Nothing on a
// malformed body: a missing or bad boundary, a part without a form-data name, a part header
// over 8 KiB, more than 16 parts, or no closing delimiter.
std::optional<std::vector<FormPart>> parse_form_data(std::string_view content_type,
                                                     std::string_view body);

}  // namespace tavu::service
