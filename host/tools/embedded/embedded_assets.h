#pragma once

#include "assets/asset_table.h"

namespace tavu::host {

// The UI build embedded at build time (defined by the generated index).
[[nodiscard]] const AssetTable& embedded_assets();

}  // namespace tavu::host
