#include "auth/mailbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace tavu::service {

Mailbox::Mailbox(std::optional<std::filesystem::path> drop_file)
    : drop_file_(std::move(drop_file)) {}

void Mailbox::deliver(Mail mail) {
  std::lock_guard lock(mutex_);
  if (drop_file_) {
    const int fd = ::open(drop_file_->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const std::string line =
          nlohmann::json{
              {"to", mail.to}, {"kind", mail.kind}, {"code", mail.code}, {"sent_at", mail.sent_at}}
              .dump() +
          "\n";
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
  if (mails_.size() == kKept) mails_.erase(mails_.begin());
  mails_.push_back(std::move(mail));
}

std::vector<Mail> Mailbox::messages_to(const std::string& address) const {
  std::lock_guard lock(mutex_);
  std::vector<Mail> found;
  for (const auto& mail : mails_) {
    if (mail.to == address) found.push_back(mail);
  }
  return found;
}

}  // namespace tavu::service
