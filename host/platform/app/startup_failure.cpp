/*
 * Prints the start-up failure description to standard error and returns the fixed start-up exit
 * code.
 */
#include "app/startup_failure.h"

#include <iostream>

namespace tavu::host::platform {

int report_startup_failure(const std::string& description) {
  std::cerr << "Tavu masaüstü başlatılamadı: " << description << std::endl;
  return kStartupFailureExitCode;
}

}  // namespace tavu::host::platform
