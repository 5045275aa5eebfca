#include "proxy/proxy_config.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cctype>

namespace tavu::host {
namespace {

constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

std::string trim_ascii(std::string_view text) {
  const auto first = text.find_first_not_of(kAsciiSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kAsciiSpace);
  return std::string(text.substr(first, last - first + 1));
}

// Trims Unicode white space too, as the page does.
std::string trim_unicode(const std::string& text) {
  return QString::fromStdString(text).trimmed().toStdString();
}

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool is_valid_host(const std::string& host) {
  if (host.empty()) return false;
  for (const char32_t c : QString::fromStdString(host).toStdU32String()) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
    if (c == '#' || c == '/' || c == '?' || c == '@' || c == '\\') return false;
    if (c <= 0xFFFF && QChar(static_cast<char16_t>(c)).isSpace()) return false;
  }
  return true;
}

// URL user information is percent-encoded with the WHATWG userinfo set.
std::string percent_encode_userinfo(std::string_view text) {
  constexpr std::string_view kEncoded = " \"#<>?`{}/:;=@[\\]^|%";
  constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                         '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x1F || byte >= 0x7F || kEncoded.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string default_scheme() { return "socks5"; }

ProxyConfig normalized(ProxyConfig config) {
  config.scheme = lower_ascii(trim_ascii(config.scheme));
  if (config.scheme.empty() || config.scheme == "socks") config.scheme = default_scheme();
  config.host = trim_unicode(config.host);
  return config;
}

std::optional<std::string> validate(const ProxyConfig& input) {
  const ProxyConfig config = normalized(input);
  if (!config.enabled) return std::nullopt;
  if (config.scheme != "http" && config.scheme != "socks5") {
    return "Proxy türü yalnızca SOCKS5 veya HTTP olabilir";
  }
  if (!is_valid_host(config.host)) return "Proxy sunucu adresi geçersiz";
  if (config.port == 0) return "Proxy portu 1-65535 arasında olmalıdır";
  auto url = to_url(config);
  if (!url.ok()) return url.error();
  return std::nullopt;
}

Result<std::optional<std::string>> to_url(const ProxyConfig& input) {
  const ProxyConfig config = normalized(input);
  if (!config.enabled) return std::optional<std::string>{};
  if (config.scheme != "http" && config.scheme != "socks5") {
    return Error{"Desteklenmeyen proxy türü"};
  }
  if (config.host.empty() || config.port == 0) return Error{"Sunucu ve port gerekli"};

  std::string host = config.host;
  if (host.find(':') != std::string::npos && !host.starts_with('[')) host = "[" + host + "]";
  QUrl url(QString::fromStdString(config.scheme + "://" + host + ":" + std::to_string(config.port)),
           QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return Error{"Proxy adresi ayrıştırılamadı"};

  if (!config.username.empty()) {
    url.setUserName(QString::fromStdString(percent_encode_userinfo(config.username)),
                    QUrl::StrictMode);
    if (!url.isValid()) return Error{"Proxy kullanıcı adı geçersiz"};
    if (!config.password.empty()) {
      url.setPassword(QString::fromStdString(percent_encode_userinfo(config.password)),
                      QUrl::StrictMode);
      if (!url.isValid()) return Error{"Proxy parolası geçersiz"};
    }
  }
  return std::optional<std::string>{url.toString(QUrl::FullyEncoded).toStdString()};
}

Result<ProxyConfig> proxy_config_from_json(const nlohmann::json& json) {
  if (!json.is_object()) return Error{"not a JSON object"};
  const auto enabled = json.find("enabled");
  if (enabled == json.end() || !enabled->is_boolean()) {
    return Error{"\"enabled\" must be a boolean"};
  }
  ProxyConfig config{.enabled = enabled->get<bool>(), .scheme = default_scheme()};

  for (auto [name, target] :
       {std::pair{"scheme", &config.scheme}, std::pair{"host", &config.host},
        std::pair{"username", &config.username}, std::pair{"password", &config.password}}) {
    const auto member = json.find(name);
    if (member == json.end()) continue;
    if (!member->is_string()) return Error{std::string("\"") + name + "\" must be a string"};
    *target = member->get<std::string>();
  }
  if (const auto port = json.find("port"); port != json.end()) {
    if (!port->is_number_unsigned() || port->get<std::uint64_t>() > 65535) {
      return Error{"\"port\" must be an integer from 0 to 65535"};
    }
    config.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
  }
  return config;
}

nlohmann::ordered_json proxy_config_to_json(const ProxyConfig& config) {
  nlohmann::ordered_json json;
  json["enabled"] = config.enabled;
  json["scheme"] = config.scheme;
  json["host"] = config.host;
  json["port"] = config.port;
  json["username"] = config.username;
  json["password"] = config.password;
  return json;
}

}  // namespace tavu::host
