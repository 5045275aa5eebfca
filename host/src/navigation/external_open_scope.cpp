#include "navigation/external_open_scope.h"

#include <regex>
#include <string>

namespace tavu::host {

bool in_external_open_scope(std::string_view url) {
  static const std::regex scope(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)",
                                std::regex::ECMAScript);
  // The outcome depends only on the first few characters ("https://" plus two); matching a
  // bounded prefix keeps the recursive matcher off very long page-supplied URLs.
  const std::string_view head = url.substr(0, 64);
  return std::regex_search(head.begin(), head.end(), scope);
}

}  // namespace tavu::host
