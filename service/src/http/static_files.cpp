/*
 * Serves the built web app from one root folder. serve strips the mount prefix, resolve decodes
 * the rest and keeps it inside the canonical root, and the file is read whole into a Response
 * whose type follows its extension. Directories, the bare mount points and extensionless names
 * that match no regular file fall back to the root's index.html, while a missing name with an
 * extension yields nothing.
 */
#include "http/static_files.h"

#include <array>
#include <fstream>
#include <iterator>
#include <utility>

namespace tavu::service {
namespace {

// Matches the extension exactly and case-sensitively, so "logo.PNG" gets application/octet-stream,
// as does a name with no extension.
const char* content_type_for(const std::filesystem::path& file) {
  static const std::array<std::pair<const char*, const char*>, 19> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  const auto extension = file.extension().string();
  for (const auto& [suffix, type] : kTypes) {
    if (extension == suffix) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

StaticFiles::StaticFiles(std::filesystem::path root)
    : root_(std::filesystem::weakly_canonical(std::move(root))) {}

std::optional<std::filesystem::path> StaticFiles::resolve(const std::string& relative) const {
  std::string decoded;
  if (!percent_decode(relative, decoded, false) || decoded.find('\0') != std::string::npos ||
      decoded.find('\\') != std::string::npos) {
    return std::nullopt;
  }
  const std::filesystem::path wanted(decoded);
  // Any "." or ".." part is refused, so even "a/../b" fails although it would stay inside the
  // root.
  for (const auto& part : wanted) {
    if (part == ".." || part == ".") return std::nullopt;
  }
  // relative_path drops a leading root, so a decoded "/etc/x" still lands under root_;
  // weakly_canonical then follows any existing symbolic links.
  auto file = std::filesystem::weakly_canonical(root_ / wanted.relative_path());
  // Symbolic links must not lead out of the app folder either.
  const auto [root_end, unused] =
      std::mismatch(root_.begin(), root_.end(), file.begin(), file.end());
  // The test is per component, so a file under a sibling folder such as "/srv/app2" does not pass
  // for a root of "/srv/app".
  if (root_end != root_.end()) return std::nullopt;
  return file;
}

std::optional<Response> StaticFiles::serve(const std::string& path) const {
  std::string relative;
  // Longer prefixes come first: "/web/app.js" gives "app.js", while "/web" only matches "/" and
  // gives "web", which the next line clears.
  for (const char* prefix : {"/web/", "/admin/", "/"}) {
    if (path.starts_with(prefix)) {
      relative = path.substr(std::string_view(prefix).size());
      break;
    }
  }
  if (path == "/web" || path == "/admin") relative.clear();
  auto file = resolve(relative);
  if (!file) return std::nullopt;
  std::error_code error;
  if (relative.empty() || std::filesystem::is_directory(*file, error)) {
    file = root_ / "index.html";
  } else if (!std::filesystem::is_regular_file(*file, error)) {
    // An extensionless miss such as "/admin/users" is an app route and gets the start page;
    // "/x/missing.png" is a real miss and gets nothing.
    if (file->has_extension()) return std::nullopt;
    file = root_ / "index.html";
  }
  auto content = read_file(*file);
  if (!content) return std::nullopt;
  Response response;
  response.content_type = content_type_for(*file);
  // The start page must be revalidated each time; every other file may be cached for an hour.
  response.headers.emplace_back("Cache-Control",
                                file->filename() == "index.html" ? "no-cache" : "max-age=3600");
  response.body = std::move(*content);
  return response;
}

}  // namespace tavu::service
