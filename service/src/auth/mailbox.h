#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/options.h"

namespace tavu::service {

struct Mail {
  std::string to;
  // Codes: "email_code", "recovery_code", "sms_code", "call_code"; notices, with no code:
  // "password_changed", "email_changed".
  std::string kind;
  std::string code;
  std::int64_t sent_at = 0;
};

class CodeCommand;

// The service's way out to people, which has no mail or SMS gateway of its own. In test mode
// messages are kept for the test hooks and appended to a plaintext drop in the data folder.
// Otherwise they go only where the operator chose: a command (--code-command) and a file
// (--code-drop); with neither, the service says at start that codes cannot be delivered.
class Mailbox {
 public:
  // Keeps messages in memory only, for the unit tests.
  Mailbox();
  // `test_drop` is the drop's file name in the data folder; `what` names the messages in the
  // start-up warning.
  Mailbox(const Options& options, const std::string& test_drop, const std::string& what);
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;
  ~Mailbox();

  void deliver(Mail mail);
  // What was delivered to an address (test mode and unit tests only; empty otherwise).
  [[nodiscard]] std::vector<Mail> messages_to(const std::string& address) const;

 private:
  static constexpr std::size_t kKept = 1000;
  bool keep_ = true;
  std::vector<std::filesystem::path> drop_files_;
  std::unique_ptr<CodeCommand> command_;
  mutable std::mutex mutex_;
  std::vector<Mail> mails_;
};

}  // namespace tavu::service
