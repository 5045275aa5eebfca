#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tavu::host {

using Json = nlohmann::json;

// What a command answers: a JSON value or an error text.
using CommandResult = Result<Json>;

enum class JsonType { kString, kBoolean, kNumber, kObject, kArray };

struct ArgumentSpec {
  std::string name;
  JsonType type;
};

// Synchronous commands run one at a time on the event loop; others on a worker pool.
enum class RunsOn { kEventLoop, kWorker };

struct Command {
  std::string name;
  std::vector<ArgumentSpec> arguments;
  RunsOn runs_on = RunsOn::kEventLoop;
  std::function<CommandResult(const Json& arguments)> handler;
};

// A call whose name and arguments were checked; run() invokes the handler.
class PreparedCall final {
 public:
  PreparedCall(const Command& command, Json arguments)
      : command_(&command), arguments_(std::move(arguments)) {}

  [[nodiscard]] RunsOn runs_on() const { return command_->runs_on; }
  [[nodiscard]] const std::string& name() const { return command_->name; }
  [[nodiscard]] CommandResult run() const { return command_->handler(arguments_); }

 private:
  const Command* command_;
  Json arguments_;
};

// The page's calls by name. prepare() refuses unknown names and missing or mistyped
// arguments with a text naming the command and the argument, before any handler runs.
class CommandDispatcher final {
 public:
  void add(Command command);
  [[nodiscard]] Result<PreparedCall> prepare(std::string_view name,
                                             std::string_view arguments_json) const;
  [[nodiscard]] bool has(std::string_view name) const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace tavu::host
