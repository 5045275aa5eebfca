/*
 * Holds test faults in insertion order under a mutex. `take` returns a copy of the first fault
 * that matches and counts down its uses, dropping it once they run out.
 */
#include "http/faults.h"

namespace tavu::service {
namespace {

bool matches(const Fault& fault, const std::string& method, const std::string& path) {
  if (!fault.method.empty() && fault.method != method) return false;
  if (!fault.path.empty() && fault.path.back() == '*') {
    return path.starts_with(std::string_view(fault.path).substr(0, fault.path.size() - 1));
  }
  return fault.path == path;
}

}  // namespace

void FaultInjector::add(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

void FaultInjector::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::optional<Fault> FaultInjector::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!matches(*it, method, path)) continue;
    // The copy is taken before the count goes down, so the caller sees the count as it was before
    // this use.
    Fault fault = *it;
    // A fault added with count 3 is served three times. A count of 0 or less is still served once.
    // Erasing invalidates `it`, but the loop returns at once.
    if (--it->count <= 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

}  // namespace tavu::service
