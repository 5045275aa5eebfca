#pragma once

namespace tavu::host::platform {

// Assembles the host and runs its event loop; returns the process exit code.
int run(int argc, char** argv);

}  // namespace tavu::host::platform
