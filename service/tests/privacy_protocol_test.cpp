// Privacy choices as the service keeps and enforces them: who sees a user's presence, who may
// put the user in a group and who finds the user by name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/http_json.h"
#include "support/protocol_fixture.h"
#include "support/realtime_client.h"

namespace tavu::service::testing {
namespace {

using nlohmann::json;

// Helpers that wrap the privacy, friends, contacts and presence endpoints so each test reads as a
// run of account actions. Indexing the result of answer_of shows it yields a parsed JSON body,
// while call gives back the raw answer with its status and body for the refusal checks.
class PrivacyProtocolTest : public ProtocolTest {
 protected:
  // Returns only the "privacy" object of the GET answer, so comparisons of two reads ignore any
  // other fields of the body.
  json privacy(const Account& who) { return answer_of(who, "GET", "/v1/me/privacy")["privacy"]; }
  void choose(const Account& who, const json& change) {
    // The PATCH answer is dropped here; tests that need the stored result read it back with
    // privacy().
    answer_of(who, "PATCH", "/v1/me/privacy", change);
  }
  void befriend(const Account& a, const Account& b) {
    // A friendship takes two steps: a asks for b by user id, then b accepts on the path that
    // carries a's id, with an empty object as body.
    answer_of(a, "POST", "/v1/friends/request", {{"user_id", b.user_id}});
    answer_of(b, "POST", "/v1/friends/" + a.user_id + "/accept", json::object());
  }
  // The presence frame queued for the socket, if any, before the answer to a ping.
  static std::optional<::tavu::realtime::Presence> presence_heard(Socket& socket) {
    // The ping is a marker: frames queued before it arrive first, so reading up to the matching
    // pong collects every presence frame already pending, with no timer.
    socket.send(realtime::encode_frame("ping", "p-1"));
    std::optional<::tavu::realtime::Presence> heard;
    // At most ten frames are read; an empty result from next() or the pong ends the loop early.
    for (int i = 0; i < 10; ++i) {
      const auto frame = socket.next();
      if (!frame || frame->envelope.type() == "pong") break;
      if (frame->envelope.type() == "presence") {
        // A later presence frame overwrites an earlier one, so the last state heard before the
        // pong is what is returned.
        heard = payload_of<::tavu::realtime::Presence>(*frame);
      }
    }
    return heard;
  }
  // A new account made by phone sign-in, so that it has this number.
  Account phone_user(const std::string& phone) {
    // Phone sign-in takes two calls: send, whose answer in test mode carries the code as dev_code,
    // then verify, which is given that code.
    const auto sent = http_request(port, "POST", "/v1/auth/phone/send",
                                   json{{"phone", phone}, {"channel", "sms"}}.dump());
    EXPECT_EQ(sent.status, 200) << sent.body;
    const auto verified = http_request(port, "POST", "/v1/auth/phone/verify",
                                       json{{"phone", phone},
                                            {"code", json::parse(sent.body)["dev_code"]},
                                            {"display_name", ""},
                                            {"platform", "web"},
                                            {"device_name", "Chrome"}}
                                           .dump());
    EXPECT_EQ(verified.status, 200) << verified.body;
    const auto session = json::parse(verified.body);
    // The Account fields are filled in this order: user id, access token, refresh token, device
    // id, all taken from the verify answer.
    return {session["user"]["id"], session["access_token"], session["refresh_token"],
            session["device"]["id"]};
  }
  std::vector<std::string> looked_up(const Account& who, const json& phones) {
    std::vector<std::string> ids;
    // Only the ids of matched users are kept, in the order the service lists them; callers compare
    // them as sets.
    const auto answer = answer_of(who, "POST", "/v1/contacts/lookup", {{"phones", phones}});
    for (const auto& user : answer["users"]) {
      ids.push_back(user["id"]);
    }
    return ids;
  }
  json own_presence(const Account& who) {
    // Reads the user's own presence, which the choice-change test polls to learn when the service
    // has noticed the socket close.
    return answer_of(who, "GET", "/v1/users/" + who.user_id + "/presence")["presence"];
  }
};

// Checks the defaults, that a PATCH of some fields leaves the rest unchanged, and that each
// refused body answers 400 with its code and stores nothing.
TEST_F(PrivacyProtocolTest, ChoicesReadBackAndAWrongFieldChangesNothing) {
  const auto ada = sign_up(port, "ada");
  const auto defaults = privacy(ada);
  EXPECT_EQ(defaults["last_seen"], "everybody");
  EXPECT_EQ(defaults["calls"], "everybody");
  EXPECT_EQ(defaults["default_disappear_sec"], 0);
  // The field is absent from the defaults, yet the PATCH answer below shows it once it has been
  // set.
  EXPECT_FALSE(defaults.contains("default_secret_chats"));  // each device keeps its own

  const auto changed = answer_of(ada, "PATCH", "/v1/me/privacy",
                                 {{"last_seen", "contacts"}, {"default_secret_chats", false}});
  EXPECT_EQ(changed["privacy"]["last_seen"], "contacts");
  EXPECT_EQ(changed["privacy"]["default_secret_chats"], false);
  choose(ada, {{"typing", false}});  // one field leaves the others as they were
  EXPECT_EQ(privacy(ada)["last_seen"], "contacts");
  EXPECT_EQ(privacy(ada)["typing"], false);

  // Values are matched exactly: a capitalised word, a number where a word is expected, a disappear
  // time of 60 or one sent as a string are invalid_field, while a misspelled key name is
  // unknown_field.
  const std::vector<std::pair<json, std::string>> refused{
      {{{"last_seen", "Everybody"}}, "invalid_field"},
      {{{"calls", 2}}, "invalid_field"},
      {{{"default_disappear_sec", 60}}, "invalid_field"},
      {{{"default_disappear_sec", "3600"}}, "invalid_field"},
      {{{"read_receipts", "no"}}, "invalid_field"},
      {{{"lastSeen", "nobody"}}, "unknown_field"},
      // A good field beside a bad one is not stored either.
      {{{"typing", true}, {"group_invites", "friends"}}, "invalid_field"},
  };
  // The snapshot taken before the refused PATCHes is compared afterwards, which shows none of them
  // stored anything, the mixed good-and-bad body included.
  const auto before = privacy(ada);
  for (const auto& [body, code] : refused) {
    SCOPED_TRACE(body.dump());
    const auto answer = call(ada, "PATCH", "/v1/me/privacy", body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(json::parse(answer.body)["error"]["code"], code);
  }
  EXPECT_EQ(privacy(ada), before);
  // A JSON array as the whole body is refused too; its error code is not checked.
  EXPECT_EQ(call(ada, "PATCH", "/v1/me/privacy", json::array()).status, 400);
}

// For each last_seen choice, a friend and a direct-chat partner are checked twice: through pushed
// presence frames and through the presence endpoint.
TEST_F(PrivacyProtocolTest, PresenceFollowsTheLastSeenChoice) {
  struct Case {
    std::string last_seen;
    bool friend_sees;
    bool partner_sees;  // accepted through a chat, not a friend
  };
  const std::vector<Case> cases{
      {"everybody", true, true},
      {"contacts", true, false},
      {"nobody", false, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.last_seen);
    // Each turn signs up four new accounts, so limits are cleared so that the sign-ups of earlier
    // turns do not count against this one.
    clear_rate_limits();
    // The index keeps usernames apart across turns, e.g. subject0, subject1, subject2.
    const auto n = std::to_string(i);
    const auto subject = sign_up(port, "subject" + n);
    const auto pal = sign_up(port, "pal" + n);
    const auto partner = sign_up(port, "partner" + n);
    const auto stranger = sign_up(port, "stranger" + n);
    befriend(subject, pal);
    // open_direct relates the partner through a chat rather than the friend list, which is what
    // tells "contacts" apart from "everybody".
    open_direct(subject, partner);
    choose(subject, {{"last_seen", c.last_seen}});

    Socket pals, partners, subjects;
    connect(pals, pal);
    connect(partners, partner);
    // The subject connects after the watchers, so the online frame they hear comes from this
    // connect.
    connect(subjects, subject);
    for (auto [socket, sees] :
         {std::pair{&pals, c.friend_sees}, std::pair{&partners, c.partner_sees}}) {
      const auto heard = presence_heard(*socket);
      EXPECT_EQ(heard.has_value(), sees);
      if (heard) {
        EXPECT_EQ(heard->state(), "online");
        EXPECT_EQ(heard->platform(), "linux");
      }
    }
    for (auto [viewer, sees] :
         {std::pair{&pal, c.friend_sees}, std::pair{&partner, c.partner_sees}}) {
      const auto shown =
          answer_of(*viewer, "GET", "/v1/users/" + subject.user_id + "/presence")["presence"];
      // A hidden presence still answers, but as offline with no platform; last_seen never appears,
      // since the subject is online throughout.
      EXPECT_EQ(shown["state"], sees ? "online" : "offline");
      EXPECT_EQ(shown.contains("platform"), sees);
      EXPECT_FALSE(shown.contains("last_seen"));
    }
    // Someone the subject never accepted is not told the subject exists, whatever the choice.
    EXPECT_EQ(call(stranger, "GET", "/v1/users/" + subject.user_id + "/presence").status, 404);
  }
}

// Changes the subject's choice while a friend watches: hiding must push an offline frame at once,
// and showing again must push the stored last-seen time.
TEST_F(PrivacyProtocolTest, ChangingTheChoiceTellsFollowersAtOnce) {
  const auto subject = sign_up(port, "subject");
  const auto pal = sign_up(port, "pal");
  befriend(subject, pal);
  Socket pals;
  connect(pals, pal);
  {
    // This socket lives only inside the block, so leaving the block closes it.
    Socket subjects;
    connect(subjects, subject);
    // The friend first hears the online frame from the connect; it is drained here so the next
    // frame read is the one caused by the choice.
    ASSERT_TRUE(presence_heard(pals));

    choose(subject, {{"last_seen", "nobody"}});
    const auto hidden = presence_heard(pals);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->state(), "offline");
    EXPECT_FALSE(hidden->has_last_seen());
    EXPECT_FALSE(hidden->has_platform());
  }
  // The subject's own view shows when the service has seen the socket go.
  for (int i = 0; i < 100 && own_presence(subject)["state"] == "online"; ++i) {
    // Polls at most 100 times at 50 ms, about five seconds, because the service notices the socket
    // close asynchronously.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(own_presence(subject)["state"], "offline");
  EXPECT_FALSE(presence_heard(pals));  // going away is not told to whom the user hides from

  // Showing again while the subject is offline pushes an offline frame that now carries last_seen.
  choose(subject, {{"last_seen", "everybody"}});
  const auto shown = presence_heard(pals);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->state(), "offline");
  EXPECT_TRUE(shown->has_last_seen());
}

// In every case both a friend and a stranger try to create a group holding the invitee; 201 means
// allowed and 403 refused.
TEST_F(PrivacyProtocolTest, GroupInvitesFollowTheChoiceAndBlocks) {
  struct Case {
    std::string choice;
    bool blocked;
    int from_friend;
    int from_stranger;
  };
  // The last case shows that a block outweighs friendship even under "everybody", while a stranger
  // still gets through.
  const std::vector<Case> cases{
      {"everybody", false, 201, 201},
      {"contacts", false, 201, 403},
      {"nobody", false, 403, 403},
      {"everybody", true, 403, 201},  // the friend is blocked
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.choice + (c.blocked ? " blocked" : ""));
    clear_rate_limits();
    const auto n = std::to_string(i);
    const auto invitee = sign_up(port, "invitee" + n);
    const auto pal = sign_up(port, "pal" + n);
    const auto stranger = sign_up(port, "stranger" + n);
    befriend(invitee, pal);
    if (c.blocked)
      answer_of(invitee, "POST", "/v1/users/" + pal.user_id + "/block", json::object());
    choose(invitee, {{"group_invites", c.choice}});
    for (auto [maker, status] :
         {std::pair{&pal, c.from_friend}, std::pair{&stranger, c.from_stranger}}) {
      const auto answer = call(*maker, "POST", "/v1/conversations/group",
                               {{"title", "Group"}, {"user_ids", {invitee.user_id}}});
      EXPECT_EQ(answer.status, status) << answer.body;
    }
  }
}

// Both a friend and someone who only sent a friend request count as related, so both still find
// the hidden user.
TEST_F(PrivacyProtocolTest, OnlyThoseAlreadyRelatedFindAUserWhoTurnedNameSearchOff) {
  const auto hidden = sign_up(port, "hiddenhera");
  const auto pal = sign_up(port, "pal");
  const auto asker = sign_up(port, "asker");
  const auto stranger = sign_up(port, "stranger");
  befriend(hidden, pal);
  answer_of(asker, "POST", "/v1/friends/request", {{"user_id", hidden.user_id}});
  choose(hidden, {{"find_by_username", false}});

  const auto found = [&](const Account& viewer) {
    // "Found" means the search answer lists at least one user; the query is the exact username.
    return !answer_of(viewer, "GET", "/v1/users/search?q=hiddenhera")["users"].empty();
  };
  EXPECT_TRUE(found(pal));
  EXPECT_TRUE(found(asker));
  EXPECT_FALSE(found(stranger));
  // Asking by username gets 404 for the stranger, the same answer as for a name nobody has.
  EXPECT_EQ(call(stranger, "POST", "/v1/friends/request", {{"username", "hiddenhera"}}).status,
            404);

  choose(hidden, {{"find_by_username", true}});
  EXPECT_TRUE(found(stranger));
}

TEST_F(PrivacyProtocolTest, PhonebookLookupsMatchOnlyThoseWhoAllowItAndKeepNoNumber) {
  const auto hale = phone_user("+905551110001");
  const auto deniz = phone_user("+905551110002");  // hidden from phone lookups
  const auto eren = phone_user("+905551110003");   // blocks the asker
  const auto fatma = phone_user("+905551110004");  // hidden, but the asker already asked her
  const auto asker = sign_up(port, "asker");
  // Two of the four phone users hide from phone lookups; of those, only the one the asker has
  // already asked is matched below.
  for (const auto* hidden : {&deniz, &fatma}) choose(*hidden, {{"find_by_phone", false}});
  answer_of(eren, "POST", "/v1/users/" + asker.user_id + "/block", json::object());
  answer_of(asker, "POST", "/v1/friends/request", {{"user_id", fatma.user_id}});

  // Any spelling the sign-in screen takes; numbers nobody has and text that is no number match
  // nothing.
  const auto found = looked_up(asker, {"0555 111 00 01", "+90 555 111 00 02", "00905551110003",
                                       "05551110004", "+905559998877", "not a number"});
  // The first number is in national spelling and matches; the second is hidden, the third belongs
  // to a user who blocks the asker, and the fourth is hidden but already asked.
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
            (std::set<std::string>{hale.user_id, fatma.user_id}));
  // A lookup of one's own number matches nothing.
  EXPECT_TRUE(looked_up(hale, {"+905551110001"}).empty());  // oneself

  // A request by phone follows the same rule.
  const auto by_phone = [&](const std::string& phone) {
    return call(asker, "POST", "/v1/friends/request", {{"phone", phone}}).status;
  };
  // A phone friend request follows the lookup rule: 200 for the visible number, 404 for the hidden
  // one and for the one that blocks.
  EXPECT_EQ(by_phone("0555 111 00 01"), 200);
  EXPECT_EQ(by_phone("05551110002"), 404);
  EXPECT_EQ(by_phone("05551110003"), 404);

  // Refused: phones given as a string rather than an array, a number as an element, a 65-character
  // element, and 1001 entries, which has its own code.
  const std::vector<std::pair<json, std::string>> refused{
      {json{{"phones", "05551110001"}}, "invalid_field"},
      {json{{"phones", {5551110001LL}}}, "invalid_field"},
      {json{{"phones", json::array({std::string(65, '5')})}}, "invalid_field"},
      {json{{"phones", std::vector<std::string>(1001, "05551110001")}}, "too_many_phones"},
  };
  for (const auto& [body, code] : refused) {
    // The trace is cut to 60 characters because the 1001-entry body is long.
    SCOPED_TRACE(body.dump().substr(0, 60));
    const auto answer = call(asker, "POST", "/v1/contacts/lookup", body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(json::parse(answer.body)["error"]["code"], code);
  }
  // Limits are cleared so the ten lookups below start from zero; the eleventh is answered 429.
  clear_rate_limits();
  for (int i = 0; i < 10; ++i) looked_up(asker, {"+905559998877"});
  EXPECT_EQ(call(asker, "POST", "/v1/contacts/lookup", {{"phones", {"+905559998877"}}}).status,
            429);

  // The number nobody has was only matched: no file of the service holds it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data.path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(bytes.find("5559998877"), std::string::npos) << entry.path();
  }
}

TEST_F(PrivacyProtocolTest, ByUsernameFindsOnlyThoseWhoMayBeFound) {
  const auto ada = sign_up(port, "ada");
  const auto hidden = sign_up(port, "hidden");
  const auto blocker = sign_up(port, "blocker");
  const auto asker = sign_up(port, "asker");
  choose(hidden, {{"find_by_username", false}});
  answer_of(blocker, "POST", "/v1/users/" + asker.user_id + "/block", json::object());
  // "%40%40ADA%20" decodes to "@@ADA ", which still finds ada, so leading @ signs, letter case and
  // a trailing space are ignored; "%40" alone, a bare @, finds nothing.
  const std::vector<std::pair<std::string, int>> cases{
      {"ada", 200},     {"%40%40ADA%20", 200}, {"hidden", 404},
      {"blocker", 404}, {"nobody", 404},       {"%40", 404},
  };
  for (const auto& [name, status] : cases) {
    SCOPED_TRACE(name);
    const auto answer = call(asker, "GET", "/v1/users/by-username/" + name);
    EXPECT_EQ(answer.status, status) << answer.body;
    if (status == 200) EXPECT_EQ(json::parse(answer.body)["user"]["id"], ada.user_id);
  }
}

}  // namespace
}  // namespace tavu::service::testing
