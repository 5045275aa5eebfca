#pragma once

#include "api/services.h"
#include "conversations/conversation_settings.h"
#include "conversations/conversation_store.h"
#include "conversations/draft_store.h"
#include "conversations/people_directory.h"
#include "conversations/report_store.h"
#include "http/router.h"
#include "messages/message_store.h"
#include "realtime/message_relay.h"
#include "realtime/realtime_service.h"
#include "social/contact_codes.h"
#include "social/friend_store.h"
#include "social/privacy.h"

namespace tavu::service {

// /v1/conversations: opening one-to-one chats and the saved messages, making groups, the
// caller's list and one entry.
void add_conversation_routes(Router& router, Services& services, ConversationStore& conversations);
// /v1/conversations/{conv}/{mute,archive,pin,unread,theme,clear,disappear,request/accept}.
void add_conversation_settings_routes(Router& router, Services& services,
                                      ConversationSettings& settings);
// /v1/drafts and /v1/conversations/{conv}/draft.
void add_draft_routes(Router& router, Services& services, DraftStore& drafts);
// /v1/reports.
void add_report_routes(Router& router, Services& services, ReportStore& reports);
// /v1/users/search, /v1/users/{user}/presence and /block, /v1/friends (requests, answers,
// removal), /v1/blocks and the contact codes /v1/me/qr and /v1/me/qr/rotate; every change is told
// to both sides as "friend.event".
void add_people_routes(Router& router, Services& services, PeopleDirectory& directory,
                       FriendStore& friends, ContactCodes& codes,
                       realtime::RealtimeService& realtime);
// /v1/me/privacy: the caller's privacy choices, read and changed field by field.
void add_privacy_routes(Router& router, Services& services, PrivacyStore& privacy,
                        realtime::RealtimeService& realtime);
// /v1/conversations/{conv}/messages: pages and the REST send, fanned out like "msg.send";
// /v1/conversations/{conv}/shared: media, files and links.
void add_message_routes(Router& router, Services& services, MessageStore& messages,
                        realtime::MessageRelay& relay);

}  // namespace tavu::service
