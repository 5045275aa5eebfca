#include "proxy/proxy_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "identity.h"

namespace tavu::host {
namespace {

namespace fs = std::filesystem;

Status write_all(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error{std::strerror(errno)};
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const Error error{std::strerror(errno)};
      ::close(fd);
      return error;
    }
    done += static_cast<std::size_t>(n);
  }
  // The rename must never put a file in place whose bytes are not on disk yet.
  if (::fsync(fd) != 0 || ::close(fd) != 0) return Error{std::strerror(errno)};
  return ok_status();
}

// The file's text: the record without its password.
Result<std::string> file_text(const ProxyConfig& config) {
  ProxyConfig stored = config;
  stored.password.clear();
  try {
    return proxy_config_to_json(stored).dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {
    return Error{std::string("Proxy ayarı serileştirilemedi: ") + e.what()};
  }
}

// Replaces "proxy.json" whole; a failure leaves the old file and possibly the temporary one.
Status replace_file(const fs::path& path, std::string_view text) {
  const fs::path temporary = fs::path(path).concat(".tmp");
  if (const Status written = write_all(temporary, text); !written.ok()) {
    return Error{"Proxy ayarı yazılamadı: " + written.error()};
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) return Error{"Proxy ayarı kaydedilemedi: " + error.message()};
  return ok_status();
}

Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot open " + path.string()};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Error{"cannot read " + path.string()};
  return text.str();
}

Result<ProxyConfig> read_proxy_file(const fs::path& path) {
  auto text = read_file(path);
  if (!text.ok()) return Error{text.error()};
  const auto json = nlohmann::json::parse(text.value(), nullptr, /*allow_exceptions=*/false);
  auto config = proxy_config_from_json(json);
  if (!config.ok()) return Error{config.error()};
  return normalized(config.value());
}

// An older version kept the password in the file: move it to the credential store, then
// rewrite the file without it. If either step fails the file stays as it was.
void move_password_to_store(const ProxyStorage& storage, const fs::path& path,
                            const ProxyConfig& config) {
  const auto text = file_text(config);
  if (!text.ok()) return;
  if (!storage.keys.write(identity::kIdentifier, kProxyPasswordAccount, config.password).ok()) {
    return;
  }
  (void)replace_file(path, text.value());
}

Status store_password(KeyStore& keys, const std::string& password) {
  const Status stored = password.empty()
                            ? keys.remove(identity::kIdentifier, kProxyPasswordAccount)
                            : keys.write(identity::kIdentifier, kProxyPasswordAccount, password);
  if (!stored.ok()) return Error{"Proxy parolası kaydedilemedi: " + stored.error()};
  return ok_status();
}

}  // namespace

Result<fs::path> config_root() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    return fs::path(xdg);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return fs::path(home) / ".config";
  }
  return Error{"neither XDG_CONFIG_HOME nor HOME is set"};
}

Result<fs::path> config_folder(const Result<fs::path>& root) {
  if (!root.ok()) return Error{"Yapılandırma dizini bulunamadı: " + root.error()};
  const fs::path folder = root.value() / identity::kIdentifier;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return Error{"Yapılandırma dizini oluşturulamadı: " + error.message()};
  return folder;
}

Result<fs::path> config_path(const Result<fs::path>& root) {
  auto folder = config_folder(root);
  if (!folder.ok()) return Error{folder.error()};
  return folder.value() / "proxy.json";
}

ProxyConfig load_config(const ProxyStorage& storage) {
  const auto path = config_path(storage.config_root);
  if (!path.ok()) return {};
  auto loaded = read_proxy_file(path.value());
  if (!loaded.ok()) return {};
  ProxyConfig config = std::move(loaded).value();

  if (!config.password.empty()) {
    move_password_to_store(storage, path.value(), config);
    return config;
  }
  auto password = storage.keys.read(identity::kIdentifier, kProxyPasswordAccount);
  if (password.ok() && password.value()) config.password = *password.value();
  return config;
}

std::optional<std::string> load_proxy_url(const ProxyStorage& storage) {
  const ProxyConfig config = load_config(storage);
  if (validate(config)) return std::nullopt;
  auto url = to_url(config);
  if (!url.ok()) return std::nullopt;
  return url.value();
}

Result<ProxyConfig> set_proxy_settings(const ProxyStorage& storage, const ProxyConfig& received) {
  const ProxyConfig config = normalized(received);
  if (const auto invalid = validate(config)) return Error{*invalid};
  const auto path = config_path(storage.config_root);
  if (!path.ok()) return Error{path.error()};

  const auto text = file_text(config);
  if (!text.ok()) return Error{text.error()};
  // The password goes first: if the store refuses it, nothing is written.
  if (const Status stored = store_password(storage.keys, config.password); !stored.ok()) {
    return Error{stored.error()};
  }
  if (const Status replaced = replace_file(path.value(), text.value()); !replaced.ok()) {
    return Error{replaced.error()};
  }
  return config;
}

}  // namespace tavu::host
