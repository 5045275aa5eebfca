#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "http/message.h"

namespace tavu::service {

// The built web app, served at "/", "/web/" and "/admin/". Paths without a file extension
// that name no file get the start page, so the app's own routes load it.
class StaticFiles {
 public:
  explicit StaticFiles(std::filesystem::path root);

  // Nothing when the path is not the app's (then the caller answers 404).
  [[nodiscard]] std::optional<Response> serve(const std::string& path) const;

 private:
  std::optional<std::filesystem::path> resolve(const std::string& relative) const;
  std::filesystem::path root_;
};

}  // namespace tavu::service
