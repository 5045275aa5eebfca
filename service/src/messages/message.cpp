/*
 * Tells whether a message kind is a meta kind, and builds the SQL list of those kinds once for
 * queries.
 */
#include "messages/message.h"

#include <algorithm>

namespace tavu::service {

bool is_meta_kind(std::string_view kind) {
  return std::ranges::find(kMetaKinds, kind) != kMetaKinds.end();
}

const std::string& meta_kinds_sql() {
  static const std::string sql = [] {
    std::string list = "(";
    for (const auto kind : kMetaKinds) {
      // A comma goes in only after the opening parenthesis, giving "('reaction', 'edit', ...)".
      if (list.size() > 1) list += ", ";
      list += "'" + std::string(kind) + "'";
    }
    return list + ")";
  }();
  return sql;
}

}  // namespace tavu::service
