#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace tavu::service {

// An expected failure with the HTTP status and machine code the client reads.
struct Failure {
  int status = 400;
  std::string code;
  std::string message;
  std::int64_t retry_after = 0;
};

inline Failure bad_request(std::string message, std::string code = "invalid_request") {
  return {400, std::move(code), std::move(message)};
}

// Value or Failure; the stand-in for std::expected until the toolchain has it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Failure failure) : state_(std::move(failure)) {}

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  [[nodiscard]] const Failure& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

struct Done {};
using Status = Result<Done>;

}  // namespace tavu::service
