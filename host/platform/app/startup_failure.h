#pragma once

#include <stdexcept>
#include <string>

namespace tavu::host::platform {

inline constexpr int kStartupFailureExitCode = 101;

// Thrown while assembling the host; `run` turns it into the start-up message and exit code.
class StartupFailure final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes "Tavu masaüstü başlatılamadı: <description>" to stderr and returns the exit code.
int report_startup_failure(const std::string& description);

}  // namespace tavu::host::platform
