// The per-member conversation state, drafts, reports, shared items and people search.
#include "conversations/conversation_settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "conversations/conversation_store.h"
#include "conversations/draft_store.h"
#include "conversations/message_preview.h"
#include "conversations/people_directory.h"
#include "conversations/report_store.h"
#include "messages/message_store.h"
#include "support/conversation_fixture.h"

namespace tavu::service {
namespace {

class ConversationSettingsTest : public testing::ConversationFixture {
 protected:
  // alice and bob are the members in most chats, and carol stays an outsider for the membership
  // checks. Every store works on the fixture's database, and the stores given the clock use the
  // test clock.
  ConversationSettingsTest()
      : alice(sign_up("alice")),
        bob(sign_up("bob")),
        carol(sign_up("carol")),
        drafts(*database, clock),
        reports(*database, clock),
        people(*database) {}

  // Reads the newest page (no cursor, largest page size) and keeps only the seqs, which come
  // newest first, for example {3, 2, 1}.
  std::vector<std::int64_t> seqs(const SignIn& who, const std::string& conversation) {
    auto page = messages.page(who.user.id, conversation, std::nullopt, MessageStore::kMaxPage);
    EXPECT_TRUE(page.ok());
    std::vector<std::int64_t> out;
    for (const auto& message : page->messages) out.push_back(message.seq);
    return out;
  }

  SignIn alice, bob, carol;
  DraftStore drafts;
  ReportStore reports;
  PeopleDirectory people;
};

TEST_F(ConversationSettingsTest, PinningUnarchivesAndArchivingUnpins) {
  enum class Step { kPin, kUnpin, kArchive, kUnarchive };
  struct Case {
    std::vector<Step> steps;
    bool pinned;
    bool archived;
  };
  // The later of pin and archive wins, because pinning clears archived and archiving clears the
  // pin, while unpin and unarchive only clear their own flag. For example, {kPin, kArchive} ends
  // unpinned and archived, and {kArchive, kPin} ends pinned and unarchived.
  const std::vector<Case> cases{
      {{Step::kPin}, true, false},
      {{Step::kArchive}, false, true},
      {{Step::kArchive, Step::kPin}, true, false},
      {{Step::kPin, Step::kArchive}, false, true},
      {{Step::kPin, Step::kUnarchive}, true, false},
      {{Step::kArchive, Step::kUnpin}, false, true},
      {{Step::kPin, Step::kUnpin}, false, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each case gets a new group, so the state left by earlier cases cannot leak into it.
    const auto conversation = group(alice, {bob.user.id});
    for (const auto step : cases[i].steps) {
      const auto& me = alice.user.id;
      // Each step maps to one call; any step that is not kPin, kUnpin or kArchive falls through to
      // unarchive.
      const auto done = step == Step::kPin       ? settings.set_pinned(me, conversation, true)
                        : step == Step::kUnpin   ? settings.set_pinned(me, conversation, false)
                        : step == Step::kArchive ? settings.set_archived(me, conversation, true)
                                                 : settings.set_archived(me, conversation, false);
      ASSERT_TRUE(done.ok());
    }
    const auto mine = seen_by(alice, conversation).settings;
    // Pinned is read from whether pinned_at holds a value, since the setting keeps a time rather
    // than a flag.
    EXPECT_EQ(mine.pinned_at.has_value(), cases[i].pinned) << "case " << i;
    EXPECT_EQ(mine.archived, cases[i].archived) << "case " << i;
    // Bob's view of the same conversation is untouched.
    const auto his = seen_by(bob, conversation).settings;
    EXPECT_FALSE(his.pinned_at.has_value() || his.archived) << "case " << i;
  }
}

TEST_F(ConversationSettingsTest, SettingsAreRefusedToNonMembersAndThemesAreChecked) {
  const auto conversation = direct(alice, bob);
  // carol is not a member, so mute, pin and clear all answer 404, the same status as an unknown
  // conversation id.
  EXPECT_EQ(settings.set_muted(carol.user.id, conversation, true).failure().status, 404);
  EXPECT_EQ(settings.set_pinned(carol.user.id, "no-such-id", true).failure().status, 404);
  EXPECT_EQ(settings.clear(carol.user.id, conversation).failure().status, 404);

  struct Case {
    std::string theme;
    bool accepted;
  };
  // Only the eight lowercase names are accepted. A capitalised name, an empty string and an
  // unknown name all fail with code "invalid_theme".
  const std::vector<Case> cases{{"default", true}, {"ocean", true},  {"forest", true},
                                {"ember", true},   {"night", true},  {"dots", true},
                                {"grid", true},    {"aurora", true}, {"Ocean", false},
                                {"", false},       {"sunset", false}};
  for (const auto& c : cases) {
    const auto set = settings.set_theme(alice.user.id, conversation, c.theme);
    EXPECT_EQ(set.ok(), c.accepted) << c.theme;
    if (!c.accepted) EXPECT_EQ(set.failure().code, "invalid_theme");
  }
  // Failed sets leave the last accepted theme, "aurora", in place. Themes are kept per member, so
  // bob still has "default".
  EXPECT_EQ(seen_by(alice, conversation).settings.theme, "aurora");
  EXPECT_EQ(seen_by(bob, conversation).settings.theme, "default");

  ASSERT_TRUE(settings.set_muted(alice.user.id, conversation, true).ok());
  EXPECT_TRUE(seen_by(alice, conversation).settings.muted);
  EXPECT_FALSE(seen_by(bob, conversation).settings.muted);
}

TEST_F(ConversationSettingsTest, ClearingHidesMessagesFromTheCallerOnly) {
  const auto conversation = direct(alice, bob);
  for (const auto* body : {"one", "two", "three"}) send(bob, conversation, body);
  // Three messages from bob count as three unread for alice.
  ASSERT_EQ(seen_by(alice, conversation).unread, 3);

  // Clearing hides alice's copy of the history: her page is empty, her unread count is 0 and she
  // has no preview, while bob still sees all three messages.
  ASSERT_TRUE(settings.clear(alice.user.id, conversation).ok());
  EXPECT_TRUE(seqs(alice, conversation).empty());
  const auto cleared = seen_by(alice, conversation);
  EXPECT_EQ(cleared.unread, 0);
  EXPECT_FALSE(cleared.last_message_preview.has_value());
  EXPECT_EQ(seqs(bob, conversation), (std::vector<std::int64_t>{3, 2, 1}));
  EXPECT_EQ(seen_by(bob, conversation).last_message_preview, "three");

  // A message sent after the clear is shown to alice again under its own seq (4), not renumbered
  // from 1.
  send(bob, conversation, "four");
  EXPECT_EQ(seqs(alice, conversation), std::vector<std::int64_t>{4});
  EXPECT_EQ(seen_by(alice, conversation).unread, 1);
  EXPECT_EQ(seen_by(alice, conversation).last_message_preview, "four");
}

TEST_F(ConversationSettingsTest, TheUnreadMarkLastsUntilTheMemberReads) {
  const auto conversation = direct(alice, bob);
  const auto first = send(bob, conversation, "hi");
  // Reading through seq 1, the only message, leaves nothing unread.
  ASSERT_TRUE(messages.mark_read(alice.user.id, conversation, 1).ok());
  ASSERT_EQ(seen_by(alice, conversation).unread, 0);

  // By marking, by reading through "msg.read" (even without new messages), by opening.
  ASSERT_TRUE(settings.mark_unread(alice.user.id, conversation).ok());
  // A mark with no unread messages shows as a count of 1, and only for alice.
  EXPECT_EQ(seen_by(alice, conversation).unread, 1);
  EXPECT_EQ(seen_by(bob, conversation).unread, 0);
  ASSERT_TRUE(messages.mark_read(alice.user.id, conversation, first.seq).ok());
  EXPECT_EQ(seen_by(alice, conversation).unread, 0);

  ASSERT_TRUE(settings.mark_unread(alice.user.id, conversation).ok());
  // A page asked for with a cursor (5) counts as an older page and leaves the mark. Only the
  // newest page, asked for with no cursor, counts as opening and clears it.
  ASSERT_TRUE(messages.page(alice.user.id, conversation, 5, 10).ok());  // an older page
  EXPECT_EQ(seen_by(alice, conversation).unread, 1);
  ASSERT_TRUE(messages.page(alice.user.id, conversation, std::nullopt, 10).ok());
  EXPECT_EQ(seen_by(alice, conversation).unread, 0);

  // A marked conversation with more unread messages shows their number.
  send(bob, conversation, "again");
  send(bob, conversation, "and again");
  ASSERT_TRUE(settings.mark_unread(alice.user.id, conversation).ok());
  // With two real unread messages, the mark shows their number, 2, rather than 1.
  EXPECT_EQ(seen_by(alice, conversation).unread, 2);
}

TEST_F(ConversationSettingsTest, DisappearingTimerRightsValuesAndExpiry) {
  const auto one_to_one = direct(alice, bob);
  const auto team = group(alice, {bob.user.id});
  struct Case {
    const SignIn* who;
    std::string conversation;
    std::int64_t seconds;
    int status;  // 0: accepted
  };
  // In the one-to-one chat either member may set the timer, but in the group alice made bob gets
  // 403, and carol gets 404 as a non-member. Values 31 and -30 are refused with 400, while 0 is
  // accepted and turns the group's timer off.
  const std::vector<Case> cases{
      {&bob, one_to_one, 30, 0},      {&alice, one_to_one, 604800, 0},
      {&alice, team, 86400, 0},       {&bob, team, 3600, 403},
      {&carol, one_to_one, 30, 404},  {&alice, one_to_one, 31, 400},
      {&alice, one_to_one, -30, 400}, {&alice, team, 0, 0},
  };
  for (const auto& c : cases) {
    const auto set = settings.set_disappear(c.who->user.id, c.conversation, c.seconds);
    if (c.status == 0) {
      EXPECT_TRUE(set.ok()) << c.seconds;
    } else {
      ASSERT_FALSE(set.ok()) << c.seconds;
      EXPECT_EQ(set.failure().status, c.status) << c.seconds;
    }
  }
  // The last accepted value for each chat stands: 604800 for the one-to-one chat and 0 for the
  // group.
  EXPECT_EQ(seen_by(bob, one_to_one).disappear_sec, 604800);
  EXPECT_EQ(seen_by(bob, team).disappear_sec, 0);

  ASSERT_TRUE(settings.set_disappear(alice.user.id, one_to_one, 30).ok());
  const auto lasting = send(alice, team, "stays");
  const auto fleeting = send(alice, one_to_one, "goes");
  EXPECT_FALSE(lasting.expires_at.has_value());
  ASSERT_TRUE(fleeting.expires_at.has_value());
  // expires_at is in milliseconds while the timer is in seconds, so 30 seconds becomes created_at
  // + 30000.
  EXPECT_EQ(*fleeting.expires_at, fleeting.created_at + 30 * 1000);
  EXPECT_EQ(seqs(bob, one_to_one), std::vector<std::int64_t>{1});
  EXPECT_EQ(seen_by(bob, one_to_one).unread, 1);

  // 31 seconds passes the 30-second expiry, so the message leaves bob's page, unread count and
  // preview, while the group message without a timer stays.
  clock.advance(31);
  EXPECT_TRUE(seqs(bob, one_to_one).empty());
  EXPECT_EQ(seen_by(bob, one_to_one).unread, 0);
  EXPECT_FALSE(seen_by(bob, one_to_one).last_message_preview.has_value());
  EXPECT_EQ(seqs(bob, team), std::vector<std::int64_t>{1});
}

TEST_F(ConversationSettingsTest, AOneToOneChatFromAStrangerIsARequestUntilAnswered) {
  // Each case: a stranger opens a chat with the recipient; `before` runs with both and the
  // chat; the stranger never sees the chat as a request.
  using Before =
      std::function<void(const SignIn& stranger, const SignIn& recipient, const std::string& chat)>;
  struct Case {
    std::string name;
    Before before;
    bool request;
  };
  const std::vector<Case> cases{
      {"untouched", [](const SignIn&, const SignIn&, const std::string&) {}, true},
      {"accepted",
       [&](const SignIn&, const SignIn& to, const std::string& chat) {
         ASSERT_TRUE(settings.accept_request(to.user.id, chat).ok());
       },
       false},
      {"answered",
       [&](const SignIn&, const SignIn& to, const std::string& chat) { send(to, chat, "hi"); },
       false},
      {"only the opener wrote",
       [&](const SignIn& from, const SignIn&, const std::string& chat) { send(from, chat, "hi"); },
       true},
      {"in a group the recipient accepted",
       [&](const SignIn& from, const SignIn& to, const std::string&) {
         // Accepting a group made by carol that holds the stranger is enough to end the request in
         // the separate one-to-one chat.
         ASSERT_TRUE(
             settings.accept_request(to.user.id, group(carol, {from.user.id, to.user.id})).ok());
       },
       false},
      {"in a group from someone the recipient never accepted",
       [&](const SignIn& from, const SignIn& to, const std::string&) {
         // If the recipient never accepted that shared group, it does not end the request.
         group(carol, {from.user.id, to.user.id});
       },
       true},
      {"the other type opened by the same stranger",
       [&](const SignIn& from, const SignIn& to, const std::string&) { direct(from, to, true); },
       true},
      {"the other type opened by the recipient",
       [&](const SignIn& from, const SignIn& to, const std::string&) { direct(to, from, true); },
       false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Fresh accounts per case, named by the case index, keep the chats, groups and acceptances of
    // earlier cases out of each other.
    const auto stranger = sign_up("stranger" + std::to_string(i));
    const auto recipient = sign_up("recipient" + std::to_string(i));
    const auto chat = direct(stranger, recipient);
    // before runs after the chat is opened, so the check sees the chat together with whatever the
    // case added.
    cases[i].before(stranger, recipient, chat);
    EXPECT_EQ(seen_by(recipient, chat).is_request, cases[i].request) << cases[i].name;
    EXPECT_FALSE(seen_by(stranger, chat).is_request) << cases[i].name;
  }
}

TEST_F(ConversationSettingsTest, TheSavedConversationIsMadeOnceWithTheCallerAlone) {
  // Calling open_saved twice returns the same id, so the saved conversation is made only on first
  // use.
  const auto first = conversations.open_saved(alice.user.id);
  const auto again = conversations.open_saved(alice.user.id);
  EXPECT_EQ(first.id, again.id);
  EXPECT_TRUE(first.saved);
  EXPECT_EQ(first.kind, "direct");
  ASSERT_EQ(first.members.size(), 1u);
  EXPECT_EQ(first.members[0].user_id, alice.user.id);
  EXPECT_FALSE(first.is_request);
  EXPECT_NE(conversations.open_saved(bob.user.id).id, first.id);
  EXPECT_FALSE(seen_by(alice, direct(alice, bob)).saved);
  // bob cannot open alice's saved conversation and gets 404, as a non-member would.
  EXPECT_EQ(conversations.get(bob.user.id, first.id).failure().status, 404);
}

TEST_F(ConversationSettingsTest, DraftsAreCutPerUserAndNeverKeptForEncryptedChats) {
  const auto conversation = direct(alice, bob);
  const auto other = group(alice, {bob.user.id});
  // Two-byte characters: the cut counts characters, not bytes, and never splits one.
  std::string long_body;
  // 5000 two-byte characters make 10000 bytes, so the cut length is checked as 2 × kMaxCharacters
  // bytes.
  for (int i = 0; i < 5000; ++i) long_body += "é";
  struct Case {
    const SignIn* who;
    std::string conversation;
    std::string body;
    int status;  // 0: accepted
  };
  const std::vector<Case> cases{
      {&alice, conversation, long_body, 0},
      {&bob, conversation, "his own", 0},
      {&alice, other, "short", 0},
      {&carol, conversation, "not a member", 404},
      {&alice, direct(alice, bob, true), "secret", 400},
      {&alice, group(alice, {bob.user.id}, true), "encrypted group", 400},
  };
  for (const auto& c : cases) {
    // Drafts in encrypted chats are refused with 400 rather than stored, and a non-member gets
    // 404.
    const auto put = drafts.put(c.who->user.id, c.conversation, c.body);
    if (c.status == 0) {
      EXPECT_TRUE(put.ok()) << c.body.substr(0, 20);
    } else {
      ASSERT_FALSE(put.ok()) << c.body;
      EXPECT_EQ(put.failure().status, c.status) << c.body;
    }
  }
  auto mine = drafts.list(alice.user.id);
  ASSERT_EQ(mine.size(), 2u);
  // The test does not rely on list order; the cut draft is picked out by its conversation id.
  const auto& cut = mine[0].conversation_id == conversation ? mine[0] : mine[1];
  EXPECT_EQ(cut.body.size(), 2u * DraftStore::kMaxCharacters);
  EXPECT_EQ(cut.body, long_body.substr(0, 2 * DraftStore::kMaxCharacters));
  const auto his = drafts.list(bob.user.id);
  ASSERT_EQ(his.size(), 1u);
  EXPECT_EQ(his[0].body, "his own");

  // Putting an empty body deletes the draft, so only the one for the group is left.
  ASSERT_TRUE(drafts.put(alice.user.id, conversation, "").ok());
  mine = drafts.list(alice.user.id);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].conversation_id, other);
}

TEST_F(ConversationSettingsTest, SharedItemsListMediaFilesAndLinksNewestFirst) {
  const auto conversation = direct(alice, bob);
  send(alice, conversation, "{\"url\":\"m1\"}", "image");
  send(bob, conversation, "see https://example.com");
  send(alice, conversation, "no link here");
  send(bob, conversation, "{\"url\":\"f1\"}", "file");
  send(alice, conversation, "{\"url\":\"v1\"}", "video");
  const auto removed = send(alice, conversation, "http://gone.example", "text");
  // The removed message at seq 6 holds a link but must not show up in any tab.
  ASSERT_TRUE(messages.remove(caller(alice), conversation, removed.id).ok());

  struct Case {
    std::string tab;
    std::vector<std::int64_t> seqs;
  };
  // Media gathers the image and the video (seqs 5 and 1), files the file message (4), and links
  // the text with a URL (2). The text without a link (3) is in no tab, and each list runs newest
  // first.
  for (const auto& c : std::vector<Case>{{"media", {5, 1}}, {"files", {4}}, {"links", {2}}}) {
    auto page = messages.shared(bob.user.id, conversation, c.tab, std::nullopt);
    ASSERT_TRUE(page.ok()) << c.tab;
    std::vector<std::int64_t> got;
    for (const auto& message : page->messages) got.push_back(message.seq);
    EXPECT_EQ(got, c.seqs) << c.tab;
  }
  // An unknown tab answers 400, and a non-member asking for a real tab answers 404.
  EXPECT_EQ(messages.shared(bob.user.id, conversation, "stickers", std::nullopt).failure().status,
            400);
  EXPECT_EQ(messages.shared(carol.user.id, conversation, "media", std::nullopt).failure().status,
            404);

  // Pages of 50, continued below the last seq.
  const auto busy = group(alice, {bob.user.id});
  for (int i = 0; i < 55; ++i) send(alice, busy, "{}", "image");
  auto first = messages.shared(alice.user.id, busy, "media", std::nullopt);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->messages.size(), 50u);
  EXPECT_TRUE(first->has_more);
  // The last seq of the first page is passed as the cursor, and the next page holds the 5 left of
  // the 55.
  auto rest = messages.shared(alice.user.id, busy, "media", first->messages.back().seq);
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(rest->messages.size(), 5u);
  EXPECT_FALSE(rest->has_more);

  const auto secret = direct(alice, bob, true);
  ASSERT_TRUE(
      messages.send(caller(alice), {secret, "s1", "image", "", "TSv2.sealed", "", ""}).ok());
  auto hidden = messages.shared(alice.user.id, secret, "media", std::nullopt);
  ASSERT_TRUE(hidden.ok());
  EXPECT_TRUE(hidden->messages.empty());
}

TEST_F(ConversationSettingsTest, PreviewsOnlyForReadableConversations) {
  const auto plain = direct(alice, bob);
  send(alice, plain, "  hello \n\n  there  ");
  // The preview folds runs of spaces and newlines into one space and trims both ends.
  EXPECT_EQ(seen_by(bob, plain).last_message_preview, "hello there");
  // The reaction is sent after the text, yet the preview still shows the text.
  send(alice, plain, "{\"id\":\"x\"}", "reaction");  // meta kinds are never previewed
  EXPECT_EQ(seen_by(bob, plain).last_message_preview, "hello there");

  const auto secret = direct(alice, bob, true);
  ASSERT_TRUE(messages.send(caller(alice), {secret, "s1", "text", "", "TSv2.sealed", "", ""}).ok());
  // An encrypted chat gives no preview at all.
  EXPECT_FALSE(seen_by(bob, secret).last_message_preview.has_value());

  struct Case {
    std::string kind;
    std::string body;
    bool deleted;
    std::string preview;
  };
  // These cases call message_preview directly with a kind, a body and a deleted flag. A body of
  // exactly 80 characters is kept whole, while 81 is cut to 80 and ends with "…".
  const std::vector<Case> cases{
      {"text", "hi", true, "Bu mesaj silindi"},
      {"image", "{}", false, "Fotoğraf"},
      {"voice_note", "{}", false, "Sesli mesaj"},
      {"text", "   ", false, "Mesaj"},
      {"text", "TSv1.abc", false, "Şifreli mesaj"},
      {"text", std::string(80, 'a'), false, std::string(80, 'a')},
      {"text", std::string(81, 'a'), false, std::string(80, 'a') + "…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_preview(c.kind, c.body, c.deleted), c.preview) << c.kind << c.body;
  }
}

TEST_F(ConversationSettingsTest, ReportsNeedMembershipAndBoundedFields) {
  const auto conversation = direct(alice, bob);
  struct Case {
    const SignIn* who;
    Report report;
    int status;  // 0: accepted
  };
  // An empty reported id or one of 129 characters is refused, as is a blank reason or one of 257
  // characters, while a reason of 256 characters passes. carol, not a member, gets 404.
  const std::vector<Case> cases{
      {&alice, {bob.user.id, conversation, "kullanici_sikayeti"}, 0},
      {&carol, {bob.user.id, conversation, "kullanici_sikayeti"}, 404},
      {&alice, {"", conversation, "kullanici_sikayeti"}, 400},
      {&alice, {std::string(129, 'x'), conversation, "spam"}, 400},
      {&alice, {bob.user.id, conversation, "   "}, 400},
      {&alice, {bob.user.id, conversation, std::string(257, 'x')}, 400},
      {&alice, {bob.user.id, conversation, std::string(256, 'x')}, 0},
  };
  for (const auto& c : cases) {
    const auto added = reports.add(c.who->user.id, c.report);
    if (c.status == 0) {
      EXPECT_TRUE(added.ok()) << c.report.reason;
    } else {
      ASSERT_FALSE(added.ok()) << c.report.reason;
      EXPECT_EQ(added.failure().status, c.status) << c.report.reason;
    }
  }
}

TEST_F(ConversationSettingsTest, PeopleSearchMatchesNamesLiterallyWithoutTheCaller) {
  sign_up("ali_veli");
  sign_up("alix");
  // Twenty-five accounts match "many", so the cap on results shows: the search returns only 20.
  for (int i = 0; i < 25; ++i) sign_up("many" + std::to_string(i));
  const auto names = [&](const std::string& query) {
    auto found = people.search(alice.user.id, query);
    EXPECT_TRUE(found.ok()) << query;
    std::vector<std::string> out;
    for (const auto& person : *found) out.push_back(person.username);
    return out;
  };
  EXPECT_EQ(names("ali"), (std::vector<std::string>{"ali_veli", "alix"}));  // not alice
  // A leading "@" is dropped, and matching ignores letter case.
  EXPECT_EQ(names("@ALIX"), std::vector<std::string>{"alix"});
  EXPECT_EQ(names("i_v"), std::vector<std::string>{"ali_veli"});  // "_" is literal
  EXPECT_TRUE(names("a%").empty());                               // "%" is literal
  EXPECT_TRUE(names("b").empty());                                // too short
  EXPECT_EQ(names("many").size(), 20u);
  EXPECT_EQ(names("bob"), std::vector<std::string>{"bob"});
  // A 65-character query is refused with 400.
  EXPECT_EQ(people.search(alice.user.id, std::string(65, 'x')).failure().status, 400);

  // Before any chat exists, bob does not see alice's presence.
  EXPECT_FALSE(people.sees_presence(bob.user.id, alice.user.id));
  direct(alice, bob);
  EXPECT_TRUE(people.sees_presence(bob.user.id, alice.user.id));   // alice opened the chat
  EXPECT_FALSE(people.sees_presence(alice.user.id, bob.user.id));  // bob has not answered
}

}  // namespace
}  // namespace tavu::service
