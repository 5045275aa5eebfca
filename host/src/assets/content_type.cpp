/*
 * Chooses a content type for an asset from its file extension and its leading bytes. Text kinds
 * are decided by extension alone. After that, known binary signatures win over the extension, and
 * then a second extension table is tried. Anything still unmatched gets application/octet-stream.
 */
#include "assets/content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace tavu::host {
namespace {

using Mapping = std::pair<std::string_view, std::string_view>;

// Decided by the name: the text kinds the UI build produces.
constexpr std::array kTextTypes = {
    Mapping{"html", "text/html"},     Mapping{"htm", "text/html"},
    Mapping{"js", "text/javascript"}, Mapping{"mjs", "text/javascript"},
    Mapping{"css", "text/css"},       Mapping{"json", "application/json"},
    Mapping{"svg", "image/svg+xml"},  Mapping{"txt", "text/plain"},
};

// Consulted after the signatures, for files that carry none of them.
constexpr std::array kOtherTypes = {
    Mapping{"woff2", "font/woff2"},      Mapping{"woff", "font/woff"},
    Mapping{"ttf", "font/ttf"},          Mapping{"otf", "font/otf"},
    Mapping{"wasm", "application/wasm"}, Mapping{"ico", "image/x-icon"},
    Mapping{"gif", "image/gif"},         Mapping{"webp", "image/webp"},
    Mapping{"avif", "image/avif"},       Mapping{"webmanifest", "application/manifest+json"},
    Mapping{"map", "application/json"},  Mapping{"mp3", "audio/mpeg"},
    Mapping{"ogg", "audio/ogg"},         Mapping{"oga", "audio/ogg"},
    Mapping{"opus", "audio/ogg"},        Mapping{"m4a", "audio/mp4"},
    Mapping{"mp4", "video/mp4"},         Mapping{"webm", "video/webm"},
    Mapping{"pdf", "application/pdf"},   Mapping{"xml", "application/xml"},
};

// Lower-cases the part after the last dot in the final path segment, so dots in folder names are
// ignored. Example: /img/Logo.PNG gives png, and /a.b/readme gives an empty extension.
std::string extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

template <std::size_t N>
std::string_view lookup(const std::array<Mapping, N>& table, std::string_view extension) {
  // A linear search, over small tables.
  const auto it = std::find_if(table.begin(), table.end(),
                               [&](const Mapping& m) { return m.first == extension; });
  return it == table.end() ? std::string_view{} : it->second;
}

std::string_view type_by_signature(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  // RIFF at offset 0 and WAVE at offset 8 mark a WAV file; other RIFF files fall through. The size
  // check keeps the substr within the bytes.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WAVE") {
    return "audio/x-wav";
  }
  return {};
}

}  // namespace

std::string_view content_type(std::string_view path, std::string_view bytes) {
  const std::string extension = extension_of(path);
  // Example: a.svg is image/svg+xml even if its bytes look like PNG. a.gif with JPEG bytes is
  // image/jpeg, and a.gif with no known signature falls through to the second table.
  if (const auto type = lookup(kTextTypes, extension); !type.empty()) return type;
  if (const auto type = type_by_signature(bytes); !type.empty()) return type;
  if (const auto type = lookup(kOtherTypes, extension); !type.empty()) return type;
  // Also reached for a file with no extension and no known signature.
  return "application/octet-stream";
}

}  // namespace tavu::host
