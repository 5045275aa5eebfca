#pragma once

class QWebEngineScriptCollection;

namespace tavu::host::platform {

// Adds the bridge and link-interception scripts, which run before page scripts
// in the top frame only. Throws StartupFailure when a script resource is missing.
void install_injected_scripts(QWebEngineScriptCollection& scripts);

}  // namespace tavu::host::platform
