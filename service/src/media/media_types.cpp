/*
 * Classifies MIME types: bare_type strips parameters and trailing spaces and lower-cases the rest,
 * and the other two functions match on that normalized form.
 */
#include "media/media_types.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tavu::service {

std::string bare_type(std::string_view mime) {
  // Without a ';', find returns npos and substr keeps the whole text; "Image/PNG ; q=1" is cut to
  // "Image/PNG ", trimmed and lower-cased to "image/png".
  auto type = mime.substr(0, mime.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  std::string lower(type);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string media_kind(std::string_view mime) {
  const auto type = bare_type(mime);
  for (const char* kind : {"image", "video", "audio"}) {
    if (type.starts_with(std::string(kind) + "/")) return kind;
  }
  return "file";
}

bool shown_inline(std::string_view mime) {
  static constexpr std::array<std::string_view, 13> kInline = {
      "image/jpeg", "image/png",  "image/gif",  "image/webp", "video/mp4",
      "video/webm", "video/3gpp", "audio/mpeg", "audio/ogg",  "audio/mp4",
      "audio/aac",  "audio/webm", "audio/3gpp"};
  // Exact match after normalization, so "audio/ogg; codecs=opus" is inline while "image/svg+xml"
  // is not.
  return std::ranges::find(kInline, bare_type(mime)) != kInline.end();
}

}  // namespace tavu::service
