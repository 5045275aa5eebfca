/*
 * Checks page calls against registered commands before any handler runs. Commands are stored by
 * name. prepare() looks up the name, parses the argument text as JSON and checks each declared
 * argument for presence and JSON type. It then returns a PreparedCall that points into the map and
 * carries the parsed arguments.
 */
#include "bridge/command_dispatcher.h"

#include <stdexcept>

namespace tavu::host {
namespace {

std::string_view type_name(JsonType type) {
  switch (type) {
    case JsonType::kString:
      return "a string";
    case JsonType::kBoolean:
      return "a boolean";
    case JsonType::kNumber:
      return "a number";
    case JsonType::kObject:
      return "an object";
    case JsonType::kArray:
      return "an array";
  }
  return "?";
}

bool has_type(const Json& value, JsonType type) {
  switch (type) {
    case JsonType::kString:
      return value.is_string();
    case JsonType::kBoolean:
      return value.is_boolean();
    case JsonType::kNumber:
      return value.is_number();
    case JsonType::kObject:
      return value.is_object();
    case JsonType::kArray:
      return value.is_array();
  }
  return false;
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Page-supplied text as a JSON string literal: escaped, invalid UTF-8 replaced.
std::string shown(std::string_view text) {
  // Names from the page are dumped as a compact JSON string with non-ASCII kept and invalid UTF-8
  // replaced, so the error text never carries raw bytes. Registered names use in_quotes instead.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void CommandDispatcher::add(Command command) {
  // The name is copied first because the command itself is moved into the map. emplace never
  // overwrites, so a second registration of the same name throws.
  const std::string name = command.name;
  if (!commands_.emplace(name, std::move(command)).second) {
    throw std::logic_error("command registered twice: " + name);
  }
}

bool CommandDispatcher::has(std::string_view name) const { return commands_.contains(name); }

Result<PreparedCall> CommandDispatcher::prepare(std::string_view name,
                                                std::string_view arguments_json) const {
  const auto it = commands_.find(name);
  if (it == commands_.end()) return Error{"unknown command " + shown(name)};
  const Command& command = it->second;

  // Parse errors do not throw here: the result is a discarded value. Malformed text therefore
  // fails the object check just as "[1]" or "3" would.
  Json arguments = Json::parse(arguments_json, nullptr, /*allow_exceptions=*/false);
  if (!arguments.is_object()) {
    return Error{"command " + in_quotes(command.name) + ": arguments must be a JSON object"};
  }
  // Declared arguments are checked in order and only the first failure is reported. Keys that are
  // not declared are not rejected and reach the handler unchanged.
  for (const ArgumentSpec& spec : command.arguments) {
    const auto value = arguments.find(spec.name);
    if (value == arguments.end()) {
      return Error{"command " + in_quotes(command.name) + ": argument " + in_quotes(spec.name) +
                   " is missing"};
    }
    if (!has_type(*value, spec.type)) {
      return Error{"command " + in_quotes(command.name) + ": argument " + in_quotes(spec.name) +
                   " must be " + std::string(type_name(spec.type))};
    }
  }
  return PreparedCall(command, std::move(arguments));
}

}  // namespace tavu::host
