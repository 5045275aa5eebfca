/*
 * Routes each message to an optional external command, to drop files as appended JSON lines, and,
 * when keeping is on, to a bounded in-memory list that messages_to filters by recipient. A mutex
 * guards the drop files and the list.
 */
#include "auth/mailbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "auth/code_command.h"

namespace tavu::service {
namespace {

// One JSON line per message, appended to a file only its owner can read.
void append_line(const std::filesystem::path& file, const Mail& mail) {
  // The file is opened for each message with O_APPEND so every line lands at the end; the 0600
  // mode only applies when the file is created.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "tavu-service: cannot open the drop file %s\n", file.c_str());
    return;
  }
  const std::string line =
      nlohmann::json{
          {"to", mail.to}, {"kind", mail.kind}, {"code", mail.code}, {"sent_at", mail.sent_at}}
          .dump() +
      "\n";
  // A short or failed write is only logged, and delivery to the other targets goes on.
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::fprintf(stderr, "tavu-service: cannot write the drop file %s\n", file.c_str());
  }
  ::close(fd);
}

}  // namespace

Mailbox::Mailbox() = default;

Mailbox::Mailbox(const Options& options, const std::string& test_drop, const std::string& what)
    : keep_(options.test_hooks) {
  if (options.test_hooks) drop_files_.push_back(options.data_dir / test_drop);
  if (options.code_drop) drop_files_.push_back(*options.code_drop);
  if (options.code_command) command_ = std::make_unique<CodeCommand>(*options.code_command);
  if (drop_files_.empty() && !command_) {
    std::fprintf(stderr,
                 "tavu-service: %s codes cannot be delivered; start with --code-command CMD or "
                 "--code-drop FILE\n",
                 what.c_str());
  }
}

Mailbox::~Mailbox() = default;

void Mailbox::deliver(Mail mail) {
  // The command runs before the lock is taken.
  if (command_) command_->deliver(mail);
  std::lock_guard lock(mutex_);
  for (const auto& file : drop_files_) append_line(file, mail);
  if (!keep_) return;
  // At kKept messages the oldest is dropped first, so the list never holds more than 1000.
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
