#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavu::host::asset_gen {

// Scripts an HTML page carries inline, which the page's policy would block: <script>
// elements without "src" that have content, and on...= event-handler attributes.
// Each finding is described with its line, e.g. "line 4: inline <script> element".
[[nodiscard]] std::vector<std::string> find_inline_scripts(std::string_view html);

}  // namespace tavu::host::asset_gen
