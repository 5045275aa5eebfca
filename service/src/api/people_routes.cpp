/*
 * Serves the people routes: search, lookup by username or by phonebook numbers, presence, friend
 * requests and their answers, the friend, request and block lists, blocking, and the caller's
 * contact code. Every handler first resolves the caller from the request and refuses without one.
 * The stores the handlers need travel in a People value that holds only references and is copied
 * into each route's lambda. When a relation between two users changes, both are sent a friend
 * event frame through the realtime connections.
 */
#include <tuple>

#include "api/conversation_routes.h"
#include "api/replies.h"
#include "messages/times.h"
#include "realtime/server_frames.h"

namespace tavu::service {
namespace {

constexpr RateLimit kRequestLimit{30, 60};  // friend requests per user and minute
constexpr RateLimit kLookupLimit{10, 60};   // phonebook lookups per user and minute
// At most 1000 numbers per lookup, each at most 64 bytes of text.
constexpr std::size_t kMaxLookupPhones = 1000;
constexpr std::size_t kMaxPhoneBytes = 64;

// identity_pubkey is JSON null when the person has none, and relation is sent as its name.
nlohmann::json person_json(const Person& person) {
  return {{"id", person.id},
          {"username", person.username},
          {"display_name", person.display_name},
          {"identity_pubkey",
           person.identity_pubkey ? nlohmann::json(*person.identity_pubkey) : nlohmann::json()},
          {"relation", relation_name(person.relation)}};
}

nlohmann::json people_json(const std::vector<Person>& people) {
  auto out = nlohmann::json::array();
  for (const auto& person : people) out.push_back(person_json(person));
  return out;
}

// What the people routes reach besides the services.
struct People {
  // References only: each copy of People, as the route lambdas hold, reaches the same stores,
  // which must outlive the router.
  PeopleDirectory& directory;
  FriendStore& friends;
  ContactCodes& codes;
  realtime::RealtimeService& realtime;

  // Every device of both reloads its lists.
  void changed(const std::string& a, const std::string& b) const {
    realtime.connections().deliver({a, b}, realtime::friend_event_frame());
  }
};

Response search(Services& services, const People& people, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // A missing q reaches the directory as an empty query.
  const auto query = request.query.find("q");
  auto found =
      people.directory.search(caller->user_id, query == request.query.end() ? "" : query->second);
  if (!found) return failure_reply(found.failure());
  return json_reply({{"users", people_json(*found)}});
}

// A username as typed: blanks around it and leading "@" dropped.
std::string typed_username(std::string_view text) {
  // Leading spaces, tabs and @ signs are skipped, but only spaces and tabs are trimmed at the end.
  // So "\t@@bob " gives "bob", "bob@" stays "bob@", and text made only of those characters gives
  // "".
  const auto first = text.find_first_not_of(" \t@");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

Response by_username(Services& services, const People& people, const Request& request,
                     const PathParams& params) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  const auto name = typed_username(params.at("name"));
  // An empty name is never looked up and, like an unknown one, gets 404 user_not_found.
  auto person = name.empty() ? std::nullopt : people.directory.by_username(caller->user_id, name);
  if (!person) return failure_reply({404, "user_not_found", "No such user."});
  return json_reply({{"user", person_json(*person)}});
}

// The phonebook's numbers are matched and forgotten: neither kept nor logged.
Response lookup_phones(Services& services, const People& people, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // The limit is checked before the body is parsed, so malformed lookups face it too.
  if (auto limit = within_limit(services, "contact-lookup|" + caller->user_id, kLookupLimit);
      !limit) {
    return failure_reply(limit.failure());
  }
  auto body = json_object(request);
  if (!body) return failure_reply(body.failure());
  const auto listed = body->find("phones");
  if (listed == body->end() || !listed->is_array()) {
    return failure_reply(bad_request("Field 'phones' must be a list of numbers.", "invalid_field"));
  }
  // The message spells out 1000, so it must follow kMaxLookupPhones if that changes.
  if (listed->size() > kMaxLookupPhones) {
    return failure_reply(
        bad_request("At most 1000 numbers can be looked up at once.", "too_many_phones"));
  }
  std::vector<std::string> phones;
  // One entry that is not a string, or is longer than 64 bytes, refuses the whole list; valid
  // numbers go to by_phones as sent.
  for (const auto& phone : *listed) {
    if (!phone.is_string() || phone.get_ref<const std::string&>().size() > kMaxPhoneBytes) {
      return failure_reply(
          bad_request("Every entry of 'phones' must be a number as text.", "invalid_field"));
    }
    phones.push_back(phone.get<std::string>());
  }
  return json_reply({{"users", people_json(people.directory.by_phones(caller->user_id, phones))}});
}

Response presence(Services& services, const People& people, const Request& request,
                  const PathParams& params) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // Asking about oneself skips the sees_presence check.
  const auto& user_id = params.at("user");
  // Presence is for those the user accepted; to anyone else the user is not revealed to exist.
  if (user_id != caller->user_id && !people.directory.sees_presence(caller->user_id, user_id)) {
    return failure_reply({404, "user_not_found", "No such user."});
  }
  // A second rule gates the live state: without sees_last_seen, the reply is built from a
  // default-constructed ShownPresence, and last_seen and platform are added only when it holds
  // them.
  const auto shown = people.directory.sees_last_seen(caller->user_id, user_id)
                         ? people.realtime.presence_of(user_id)
                         : realtime::ShownPresence{};
  nlohmann::json out{{"state", shown.online ? "online" : "offline"}};
  if (shown.last_seen) out["last_seen"] = iso8601_millis(*shown.last_seen);
  if (shown.platform) out["platform"] = *shown.platform;
  return json_reply({{"presence", out}});
}

// The person a request body names; a contact code stands for its owner.
Result<RequestTarget> request_target(const People& people, const Caller& caller,
                                     const Request& request) {
  // A non-empty qr_token wins: the code's owner, as resolved for this caller, becomes the target,
  // and all other fields are ignored.
  auto body = json_object(request);
  if (!body) return body.failure();
  RequestTarget target;
  auto token = optional_text(*body, "qr_token", 256);
  if (!token) return token.failure();
  if (*token && !(*token)->empty()) {
    auto owner = people.codes.owner(**token, caller.user_id);
    if (!owner) return owner.failure();
    target.user_id = *owner;
    return target;
  }
  // Otherwise each of user_id, username, email and phone is copied when present and non-empty.
  // Several may be set at once, an empty string counts as absent, and FriendStore::request decides
  // what the combination means.
  for (auto [name, field] :
       {std::pair{"user_id", &target.user_id}, std::pair{"username", &target.username},
        std::pair{"email", &target.email}, std::pair{"phone", &target.phone}}) {
    auto value = optional_text(*body, name, 256);
    if (!value) return value.failure();
    if (*value && !(*value)->empty()) *field = **value;
  }
  return target;
}

Response send_request(Services& services, const People& people, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  if (auto limit = within_limit(services, "friend-request|" + caller->user_id, kRequestLimit);
      !limit) {
    return failure_reply(limit.failure());
  }
  auto target = request_target(people, *caller, request);
  if (!target) return failure_reply(target.failure());
  // Only when the store reports a change are both users notified, and by the resolved user's id
  // rather than by the fields sent.
  auto outcome = people.friends.request(caller->user_id, *target);
  if (!outcome) return failure_reply(outcome.failure());
  if (outcome->changed) people.changed(caller->user_id, outcome->user.id);
  return json_reply(
      {{"relation", relation_name(outcome->relation)}, {"user", person_json(outcome->user)}});
}

Response list_friends(Services& services, const People& people, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  return json_reply({{"friends", people_json(people.friends.friends(caller->user_id))}});
}

Response list_requests(Services& services, const People& people, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // incoming and outgoing both come from a single requests call for the caller.
  const auto pending = people.friends.requests(caller->user_id);
  return json_reply(
      {{"incoming", people_json(pending.incoming)}, {"outgoing", people_json(pending.outgoing)}});
}

Response list_blocks(Services& services, const People& people, const Request& request) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  return json_reply({{"blocks", people_json(people.friends.blocked(caller->user_id))}});
}

// The caller's contact code as an add link, fresh or after voiding the earlier ones.
Response contact_code(Services& services, const People& people, const Request& request,
                      bool rotate) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  // The account is read for its username, which the add link needs. A missing account fails the
  // request before any code is issued or rotated.
  auto user = services.accounts.user(caller->user_id);
  if (!user) return failure_reply(user.failure());
  const auto code =
      rotate ? people.codes.rotate(caller->user_id) : people.codes.issue(caller->user_id);
  return json_reply({{"payload", add_link(user->username, caller->user_id, code.token)},
                     {"expires_in", code.expires_in}});
}

// A change between the caller and the user in the path, told to both.
using Change = Status (FriendStore::*)(const std::string&, const std::string&);

// what is a FriendStore member taking the caller's id and the path user's id. On success both
// users are notified even if nothing changed, unlike in send_request.
Response change(Services& services, const People& people, const Request& request,
                const PathParams& params, Change what) {
  auto caller = require_caller(services, request);
  if (!caller) return failure_reply(caller.failure());
  const auto& other = params.at("user");
  if (auto done = (people.friends.*what)(caller->user_id, other); !done) {
    return failure_reply(done.failure());
  }
  people.changed(caller->user_id, other);
  return json_reply({{"ok", true}});
}

}  // namespace

void add_people_routes(Router& router, Services& services, PeopleDirectory& directory,
                       FriendStore& friends, ContactCodes& codes,
                       realtime::RealtimeService& realtime) {
  auto& s = services;
  const People p{directory, friends, codes, realtime};
  // plain adapts handlers that ignore path parameters, and changing binds a FriendStore member
  // into change for the {user} routes.
  const auto plain = [&s, p](Response (*handler)(Services&, const People&, const Request&)) {
    return [&s, p, handler](const Request& request, const PathParams&) {
      return handler(s, p, request);
    };
  };
  const auto changing = [&s, p](Change what) {
    return [&s, p, what](const Request& request, const PathParams& params) {
      return change(s, p, request, params, what);
    };
  };
  router.add("GET", "/v1/users/search", plain(search));
  // by_username and presence read path parameters, so each gets its own lambda.
  router.add("GET", "/v1/users/by-username/{name}",
             [&s, p](const Request& request, const PathParams& params) {
               return by_username(s, p, request, params);
             });
  router.add("POST", "/v1/contacts/lookup", plain(lookup_phones));
  router.add("GET", "/v1/users/{user}/presence",
             [&s, p](const Request& request, const PathParams& params) {
               return presence(s, p, request, params);
             });
  router.add("GET", "/v1/friends", plain(list_friends));
  router.add("GET", "/v1/friends/requests", plain(list_requests));
  router.add("POST", "/v1/friends/request", plain(send_request));
  router.add("POST", "/v1/friends/{user}/accept", changing(&FriendStore::accept));
  router.add("POST", "/v1/friends/{user}/decline", changing(&FriendStore::decline));
  router.add("DELETE", "/v1/friends/{user}", changing(&FriendStore::remove));
  router.add("GET", "/v1/blocks", plain(list_blocks));
  // One handler serves both routes: GET issues a code, and POST rotate voids the earlier codes
  // first.
  for (const auto& [method, path, rotate] :
       {std::tuple{"GET", "/v1/me/qr", false}, std::tuple{"POST", "/v1/me/qr/rotate", true}}) {
    // A copy: structured bindings cannot be captured by every compiler we build with.
    const bool rotating = rotate;
    router.add(method, path, [&s, p, rotating](const Request& request, const PathParams&) {
      return contact_code(s, p, request, rotating);
    });
  }
  // Blocking sits under /v1/users rather than /v1/friends, yet goes through change like accept and
  // decline, so both users are notified.
  router.add("POST", "/v1/users/{user}/block", changing(&FriendStore::block));
  router.add("DELETE", "/v1/users/{user}/block", changing(&FriendStore::unblock));
}

}  // namespace tavu::service
