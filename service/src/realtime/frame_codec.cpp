/*
 * Maps frame type names to protobuf payload factories and uses them to decode client frames and to
 * encode server frames around the shared Envelope. decode_frame first parses the envelope, then
 * parses a binary payload with the message that new_payload gives for its type. Payloads given as
 * JSON text, and types without a factory, are left unparsed for payload_as. encode_frame always
 * writes version 1.
 */
#include "realtime/frame_codec.h"

#include <google/protobuf/stubs/logging.h>

#include <functional>
#include <map>

namespace tavu::service::realtime {
namespace {

using namespace ::tavu::realtime;

using Factory = std::function<std::unique_ptr<google::protobuf::Message>()>;

template <typename Payload>
Factory factory() {
  return [] { return std::make_unique<Payload>(); };
}

// The table is built once, on first use, as a function-local static, whose initialization the
// language makes thread-safe. The std::less<> comparator lets find take a string_view without
// building a string. call.reject, call.busy and call.ringing share the CallRef schema.
const std::map<std::string, Factory, std::less<>>& payload_types() {
  static const std::map<std::string, Factory, std::less<>> types{
      {"hello.ok", factory<HelloOk>()},
      {"msg.send", factory<MsgSend>()},
      {"msg.ok", factory<MsgOk>()},
      {"msg.new", factory<MsgNew>()},
      {"msg.delivered", factory<MsgDelivered>()},
      {"msg.read", factory<MsgRead>()},
      {"msg.delete", factory<MsgDelete>()},
      {"msg.deleted", factory<MsgDeleted>()},
      {"typing", factory<Typing>()},
      {"presence", factory<Presence>()},
      {"sync", factory<Sync>()},
      {"error", factory<Error>()},
      {"flood.wait", factory<FloodWait>()},
      {"call.invite", factory<CallInvite>()},
      {"call.answer", factory<CallAnswer>()},
      {"call.ice", factory<CallIce>()},
      {"call.hangup", factory<CallHangup>()},
      {"call.reject", factory<CallRef>()},
      {"call.busy", factory<CallRef>()},
      {"call.ringing", factory<CallRef>()},
  };
  return types;
}

}  // namespace

std::unique_ptr<google::protobuf::Message> new_payload(std::string_view type) {
  const auto& types = payload_types();
  const auto found = types.find(type);
  // A type not in the table yields null, which decode_frame treats as having no schema rather than
  // as an error.
  return found == types.end() ? nullptr : found->second();
}

std::optional<DecodedFrame> decode_frame(std::string_view bytes) {
  // The library would log every malformed frame (bad UTF-8, say); the sender is answered instead.
  const google::protobuf::LogSilencer quiet;
  DecodedFrame frame;
  if (!frame.envelope.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return std::nullopt;
  }
  const std::string& payload = frame.envelope.payload();
  // A payload starting with '{' is taken as JSON and left as text, and so is a missing payload. A
  // present but empty payload goes on to binary parsing, which reads it as all fields empty.
  if (!frame.envelope.has_payload() || (!payload.empty() && payload.front() == '{')) {
    return frame;
  }
  frame.payload = new_payload(frame.envelope.type());
  // When bytes fail to parse for a type that has a schema, the whole frame is rejected. For an
  // unknown type, frame.payload stays null and the raw payload is kept.
  if (frame.payload && !frame.payload->ParseFromString(payload)) return std::nullopt;
  // Fields outside the type's schema are not read.
  if (frame.payload) frame.payload->DiscardUnknownFields();
  return frame;
}

std::string encode_frame(std::string_view type, std::string_view id,
                         const google::protobuf::Message* payload) {
  Envelope envelope;
  envelope.set_v(1);
  envelope.set_type(std::string(type));
  if (!id.empty()) envelope.set_id(std::string(id));
  if (payload != nullptr) envelope.set_payload(payload->SerializeAsString());
  return envelope.SerializeAsString();
}

}  // namespace tavu::service::realtime
