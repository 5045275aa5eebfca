/*
 * Passes codes and notices to the operator's program on one background thread. deliver copies the
 * message into a queue under the mutex and wakes the worker. work takes one message at a time and
 * calls run without the lock held. run spawns the program with an environment from environment_for
 * and waits for it through wait_for, which kills it at the deadline. Failures are only written to
 * standard error and never reach the caller of deliver.
 */
#include "auth/code_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavu::service {
namespace {

constexpr std::chrono::milliseconds kPoll{20};

// The service's environment with the message's variables in place of any inherited ones.
std::vector<std::string> environment_for(const Mail& mail) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Inherited variables starting with TAVU_CODE are left out, so the program sees only this
    // message's values.
    if (!std::string_view(*entry).starts_with("TAVU_CODE")) variables.emplace_back(*entry);
  }
  variables.push_back("TAVU_CODE_TO=" + mail.to);
  variables.push_back("TAVU_CODE_KIND=" + mail.kind);
  variables.push_back("TAVU_CODE=" + mail.code);
  variables.push_back("TAVU_CODE_SENT_AT=" + std::to_string(mail.sent_at));
  return variables;
}

// The child's wait status; nothing when it ran past `timeout` and was killed.
std::optional<int> wait_for(pid_t child, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  // waitpid is polled without blocking so the deadline can be kept. Past the deadline the child is
  // killed, then reaped with a blocking waitpid so no zombie is left.
  while (std::chrono::steady_clock::now() < deadline) {
    const auto done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return status;
    if (done < 0 && errno != EINTR) return -1;  // reads as a failure
    std::this_thread::sleep_for(kPoll);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return std::nullopt;
}

}  // namespace

CodeCommand::CodeCommand(std::filesystem::path program) : program_(std::move(program)) {
  std::error_code error;
  // The error_code form of is_regular_file does not throw, so a path that cannot be checked fails
  // the same way as one that is not executable.
  if (!std::filesystem::is_regular_file(program_, error) || ::access(program_.c_str(), X_OK) != 0) {
    throw std::runtime_error("--code-command " + program_.string() + " is not an executable file");
  }
  // The worker starts only after program_ is set, because run reads it.
  worker_ = std::thread([this] { work(); });
}

CodeCommand::~CodeCommand() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void CodeCommand::deliver(const Mail& mail) {
  {
    std::lock_guard lock(mutex_);
    // A message past the limit is dropped with a note on standard error; deliver's caller is not
    // told.
    if (queue_.size() == kQueueLimit) {
      std::fprintf(stderr, "tavu-service: the code command is behind; a %s was dropped\n",
                   mail.kind.c_str());
      return;
    }
    queue_.push_back(mail);
  }
  wake_.notify_one();
}

void CodeCommand::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Stopping is checked before the queue, so messages still queued at shutdown are counted
    // below, not run.
    if (stopping_) break;
    const auto mail = std::move(queue_.front());
    queue_.pop_front();
    // The lock is released while the program runs, so deliver can keep queuing during a run that
    // may last up to kTimeout.
    lock.unlock();
    run(mail);
    lock.lock();
  }
  if (!queue_.empty()) {
    std::fprintf(stderr, "tavu-service: %zu messages were not passed to the code command\n",
                 queue_.size());
  }
}

void CodeCommand::run(const Mail& mail) const {
  auto variables = environment_for(mail);
  std::vector<char*> envp;
  // envp points into the strings held by variables, so variables must outlive the posix_spawn
  // call.
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string path = program_.string();
  char* argv[] = {path.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Standard output stays the service's own: its first line is the listening address.
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t child = 0;
  // posix_spawn returns its error number rather than setting errno, which is why started is passed
  // to strerror.
  const int started = ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    std::fprintf(stderr, "tavu-service: cannot run the code command: %s\n", std::strerror(started));
    return;
  }
  const auto status = wait_for(child, kTimeout);
  if (!status) {
    std::fprintf(stderr, "tavu-service: the code command did not finish a %s in time\n",
                 mail.kind.c_str());
  } else if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    std::fprintf(stderr, "tavu-service: the code command failed on a %s (status %d)\n",
                 mail.kind.c_str(), *status);
  }
}

}  // namespace tavu::service
