#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "auth/mailbox.h"

namespace tavu::service {

// The operator's program that passes codes and notices on (to an SMS or mail gateway, say). It
// is run without a shell and without arguments, once per message, with the message in its
// environment: TAVU_CODE_TO, TAVU_CODE_KIND, TAVU_CODE (empty for notices) and
// TAVU_CODE_SENT_AT (seconds since 1970); its output goes to the service's standard error. One
// worker runs the program for one message at a time, so a slow program delays messages, never
// requests.
class CodeCommand {
 public:
  static constexpr std::size_t kQueueLimit = 1000;
  static constexpr std::chrono::seconds kTimeout{30};

  // Throws, a start-up failure, when `program` is not an executable file.
  explicit CodeCommand(std::filesystem::path program);
  CodeCommand(const CodeCommand&) = delete;
  CodeCommand& operator=(const CodeCommand&) = delete;
  // Waits for the message being passed on (at most the timeout); later ones are dropped.
  ~CodeCommand();

  void deliver(const Mail& mail);

 private:
  void work();
  void run(const Mail& mail) const;

  std::filesystem::path program_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Mail> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace tavu::service
