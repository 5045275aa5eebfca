// Whose presence a user follows, and when a group arrives as a message request.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/protocol_fixture.h"

namespace tavu::service::testing {
namespace {

using nlohmann::json;

class RelationsProtocolTest : public ProtocolTest {
 protected:
  std::string make_group(const Account& maker, const std::vector<std::string>& members) {
    // Creates a group titled Group with the given members, expects 201 and returns the new
    // conversation's id.
    return answer_of(maker, "POST", "/v1/conversations/group",
                     {{"title", "Group"}, {"user_ids", members}}, 201)["conversation"]["id"];
  }

  void accept(const Account& who, const std::string& conversation) {
    // Accepts the conversation's message request on the given user's behalf.
    answer_of(who, "POST", "/v1/conversations/" + conversation + "/request/accept", json::object());
  }

  void write(const Account& who, const std::string& conversation) {
    // The client_id is built from the conversation id, so each conversation gets its own. The post
    // must be answered with 201.
    answer_of(who, "POST", "/v1/conversations/" + conversation + "/messages",
              {{"client_id", "w-" + conversation}, {"body", "hi"}}, 201);
  }
};

TEST_F(RelationsProtocolTest, PresenceOnlyForThoseAcceptedAndStrangersGroupsAreRequests) {
  // `relate` sets up what the subject shares with the viewer (a third user may help) and
  // answers the group it made, if any; `request` is how the subject sees that group.
  using Relate = std::function<std::optional<std::string>(
      const Account& subject, const Account& viewer, const Account& third)>;
  struct Case {
    std::string name;
    Relate relate;
    bool viewer_sees_presence;
    std::optional<bool> request;
  };
  // Each case gives whether the viewer may see the subject's presence. For cases that make a
  // group, it also gives whether the subject sees that group as a request.
  const std::vector<Case> cases{
      {"nothing shared",
       [&](const Account&, const Account&, const Account&) { return std::nullopt; }, false,
       std::nullopt},
      {"a chat the viewer opened and the subject left alone",
       [&](const Account& subject, const Account& viewer, const Account&) {
         // The viewer opening a chat is not enough, because the subject has not accepted it.
         open_direct(viewer, subject);
         return std::nullopt;
       },
       false, std::nullopt},
      {"a chat the subject opened",
       [&](const Account& subject, const Account& viewer, const Account&) {
         open_direct(subject, viewer, true);
         return std::nullopt;
       },
       true, std::nullopt},
      {"the viewer's chat, accepted",
       [&](const Account& subject, const Account& viewer, const Account&) {
         // Accepting the viewer's chat, or answering it as in the next case, counts as the
         // subject's consent.
         accept(subject, open_direct(viewer, subject));
         return std::nullopt;
       },
       true, std::nullopt},
      {"the viewer's chat, answered",
       [&](const Account& subject, const Account& viewer, const Account&) {
         write(subject, open_direct(viewer, subject));
         return std::nullopt;
       },
       true, std::nullopt},
      {"a group the subject made",
       [&](const Account& subject, const Account& viewer, const Account&) {
         // A group the subject made is not a request to the subject, and its member sees the
         // subject's presence.
         return make_group(subject, {viewer.user_id});
       },
       true, false},
      {"a stranger's group",
       [&](const Account& subject, const Account& viewer, const Account&) {
         // A group from someone the subject shares nothing with arrives as a request. Presence
         // stays hidden until the subject accepts it.
         return make_group(viewer, {subject.user_id});
       },
       false, true},
      {"a stranger's group, accepted",
       [&](const Account& subject, const Account& viewer, const Account&) {
         const auto group = make_group(viewer, {subject.user_id});
         accept(subject, group);
         return group;
       },
       true, false},
      {"a group from someone the subject opened a chat with",
       [&](const Account& subject, const Account& viewer, const Account& third) {
         // Because the subject opened a chat with the group's maker, the group is not a request,
         // and the viewer, a fellow member, sees presence.
         open_direct(subject, third);
         return make_group(third, {subject.user_id, viewer.user_id});
       },
       true, false},
      {"a group from someone whose chat the subject never answered",
       [&](const Account& subject, const Account& viewer, const Account& third) {
         // A chat from the maker that the subject never answered does not help, so the group is a
         // request.
         open_direct(third, subject);
         return make_group(third, {subject.user_id, viewer.user_id});
       },
       false, true},
      {"a second group from someone whose first one still waits",
       [&](const Account& subject, const Account& viewer, const Account& third) {
         // While the maker's first group still waits, a second group from the same maker is a
         // request too.
         make_group(third, {subject.user_id});
         return make_group(third, {subject.user_id, viewer.user_id});
       },
       false, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    clear_rate_limits();  // many sign-ups from one address
    // Names carry the case number, so each case has its own three users.
    const auto n = std::to_string(i);
    const auto subject = sign_up(port, "subject" + n);
    const auto viewer = sign_up(port, "viewer" + n);
    const auto third = sign_up(port, "third" + n);
    const auto group = c.relate(subject, viewer, third);

    Socket viewers, subjects;
    connect(viewers, viewer);
    connect(subjects, subject);  // announced to whoever the subject accepted
    // The viewer connects first, so any presence frame sent when the subject connects is among the
    // frames the viewer hears before its pong.
    const auto heard = frames_before_pong(viewers);
    EXPECT_EQ(heard, c.viewer_sees_presence ? std::vector<std::string>{"presence"}
                                            : std::vector<std::string>{});
    const auto read = call(viewer, "GET", "/v1/users/" + subject.user_id + "/presence");
    // Reading presence answers 404 whenever the viewer may not see it.
    EXPECT_EQ(read.status, c.viewer_sees_presence ? 200 : 404) << read.body;
    if (group) {
      // request is set in exactly the cases that return a group.
      const auto seen = answer_of(subject, "GET", "/v1/conversations/" + *group);
      EXPECT_EQ(seen["conversation"]["is_request"], *c.request);
    }
  }
}

}  // namespace
}  // namespace tavu::service::testing
