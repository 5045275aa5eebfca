#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace tavu::service::calls {

// One side of a call.
enum class Side { caller, callee };

// A one-to-one call as the relay keeps it. Times are milliseconds since 1970.
struct Call {
  std::string id;
  std::string conversation_id;
  std::string media;  // "audio" or "video"
  std::string state;  // "ringing", "active" or "ended"
  std::string caller_id;
  std::string caller_device_id;
  std::string callee_id;
  std::optional<std::string> callee_device_id;  // the device that answered
  std::optional<std::int64_t> caller_lost_at;   // the bound socket closed then
  std::optional<std::int64_t> callee_lost_at;
  bool callee_reached = false;  // a callee socket had the invitation
  std::string offer_sdp;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> answered_at;

  [[nodiscard]] const std::string& user_of(Side side) const {
    return side == Side::caller ? caller_id : callee_id;
  }
};

// One call as one of its parties reads it in the history.
struct CallEntry {
  std::string id;
  std::string conversation_id;
  std::string media;
  std::string direction;  // "outgoing" or "incoming"
  std::string status;     // the reader's own
  std::string peer_status;
  std::string peer_id;
  std::string peer_username;
  std::string peer_display_name;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> answered_at;
  std::optional<std::int64_t> ended_at;
};

// The calls table: live calls and the history they become.
class CallStore {
 public:
  static constexpr std::size_t kHistoryLimit = 100;

  explicit CallStore(Database& database) : database_(database) {}

  // False when a call with this id exists already.
  bool begin(const Call& call, const std::string& caller_status, const std::string& callee_status);
  [[nodiscard]] std::optional<Call> find(const std::string& call_id);
  // Calls that ring or run.
  [[nodiscard]] std::vector<Call> live();
  // The user is in a running call, or rings someone, apart from `except`.
  [[nodiscard]] bool busy(const std::string& user_id, const std::string& except);

  void mark_reached(const std::string& call_id);
  // Ringing to active; the offer is dropped. False when the call no longer rings.
  bool answer(const std::string& call_id, const std::string& callee_device_id, std::int64_t now);
  // Any live state to ended, with each party's final status. False when it had ended already.
  bool end(const std::string& call_id, const std::string& caller_status,
           const std::string& callee_status, std::int64_t now);
  // The side's socket is gone since `at`, or (nothing) bound again.
  void set_lost(const std::string& call_id, Side side, std::optional<std::int64_t> at);
  // After a restart no socket is bound: every live call's parties count as lost from `now`.
  void lose_all(std::int64_t now);

  // The user's calls, newest first, at most kHistoryLimit.
  [[nodiscard]] std::vector<CallEntry> history(const std::string& user_id);

 private:
  Database& database_;
};

}  // namespace tavu::service::calls
