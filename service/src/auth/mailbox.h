#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavu::service {

struct Mail {
  std::string to;
  std::string kind;  // "email_code", "recovery_code"
  std::string code;
  std::int64_t sent_at = 0;
};

// The local stand-in for e-mail delivery: messages are kept for the test hooks and, when a
// drop file is given, appended to it (owner-only) so a person running the service can read them.
class Mailbox {
 public:
  explicit Mailbox(std::optional<std::filesystem::path> drop_file = std::nullopt);

  void deliver(Mail mail);
  [[nodiscard]] std::vector<Mail> messages_to(const std::string& address) const;

 private:
  static constexpr std::size_t kKept = 1000;
  std::optional<std::filesystem::path> drop_file_;
  mutable std::mutex mutex_;
  std::vector<Mail> mails_;
};

}  // namespace tavu::service
