/*
 * Checks frame_codec against a shared JSON vector file. Each vector's hex is decoded and compared
 * field by field with its expected frame. Vectors marked encodable are also encoded and must give
 * the same bytes. Payloads of types with a schema are rebuilt from the JSON record through
 * protobuf reflection, while other payloads stay JSON text inside the envelope. Further tests
 * cover new_payload, a payload that breaks its schema, and text that is not UTF-8.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "realtime/frame_codec.h"

namespace tavu::service::realtime {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using json = nlohmann::ordered_json;

std::string from_hex(const std::string& hex) {
  std::string bytes;
  // Reads two digits at a time, so an odd last digit is dropped; "0aff" gives the bytes 0x0a and
  // 0xff.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string to_hex(const std::string& bytes) {
  // Writes the high four bits and then the low four as lowercase digits, so the byte 0x2a becomes
  // "2a", as in the vectors.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

// The client keeps time fields as ISO text; on the wire they are milliseconds.
std::uint64_t millis_of_iso(const std::string& text) {
  // std::tm counts years from 1900 and months from 0, hence the two corrections, and timegm reads
  // the fields as UTC. For example, "1970-01-01T00:00:01.250Z" gives 1 * 1000 + 250 = 1250.
  std::tm tm{};
  int millis = 0;
  std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
              &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &millis);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<std::uint64_t>(timegm(&tm)) * 1000 + static_cast<std::uint64_t>(millis);
}

std::uint64_t wire_integer(const json& value) {
  // Time fields in a vector may be ISO text; any other integer is taken as written.
  return value.is_string() ? millis_of_iso(value.get<std::string>()) : value.get<std::uint64_t>();
}

// The vector's payload record as this side's message, field by field.
void fill(Message& message, const json& record) {
  // Every key of the record must name a field of the message, and only string, bool and uint64
  // fields are filled. A failed assertion here ends fill() only, not the calling test.
  const auto* descriptor = message.GetDescriptor();
  const auto* reflection = message.GetReflection();
  for (const auto& [name, value] : record.items()) {
    const FieldDescriptor* field = descriptor->FindFieldByName(name);
    ASSERT_NE(field, nullptr) << name;
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING:
        reflection->SetString(&message, field, value.get<std::string>());
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        reflection->SetBool(&message, field, value.get<bool>());
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        reflection->SetUInt64(&message, field, wire_integer(value));
        break;
      default:
        FAIL() << "unexpected field type for " << name;
    }
  }
}

std::unique_ptr<Message> expected_payload(const std::string& type, const json& record) {
  // new_payload gives null for a type with no schema. That null is passed back so callers fall
  // back to JSON text.
  auto message = new_payload(type);
  if (message) fill(*message, record);
  return message;
}

std::vector<json> load_vectors(bool encodable_only) {
  // TAVU_FRAME_VECTORS_FILE names the shared vector file. When encodable_only is set, only vectors
  // whose encode flag is true are kept.
  std::ifstream in(TAVU_FRAME_VECTORS_FILE);
  if (!in) throw std::runtime_error("missing " + std::string(TAVU_FRAME_VECTORS_FILE));
  json file = json::parse(in);
  std::vector<json> vectors;
  for (auto& vector : file["frames"]) {
    if (!encodable_only || vector["encode"].get<bool>()) vectors.push_back(std::move(vector));
  }
  return vectors;
}

class FrameDecoding : public ::testing::TestWithParam<json> {};
class FrameEncoding : public ::testing::TestWithParam<json> {};

TEST_P(FrameDecoding, DecodesAsTheClientDoes) {
  const json& vector = GetParam();
  const json& expected = vector["frame"];
  const auto frame = decode_frame(from_hex(vector["hex"]));
  // A vector marked malformed must decode to nothing at all, never to a partial frame.
  if (vector.value("malformed", false)) {
    EXPECT_FALSE(frame.has_value()) << "a malformed frame is refused whole";
    return;
  }
  ASSERT_TRUE(frame.has_value());
  const Envelope& envelope = frame->envelope;
  EXPECT_EQ(envelope.v(), expected["v"].get<std::uint64_t>());
  EXPECT_EQ(envelope.type(), expected["type"].get<std::string>());
  // An absent id is compared as an empty string and an absent ts as 0.
  EXPECT_EQ(envelope.id(), expected.value("id", std::string()));
  EXPECT_EQ(envelope.ts(), expected.value("ts", std::uint64_t{0}));
  ASSERT_EQ(envelope.has_payload(), expected.contains("payload"));
  if (!expected.contains("payload")) return;
  // A decoded payload message exists only for types with a schema, and the two messages are
  // compared by their serialized bytes. A schema-less payload must be JSON text equal to the
  // vector's record.
  if (frame->payload) {
    const auto wanted = expected_payload(envelope.type(), expected["payload"]);
    EXPECT_EQ(frame->payload->SerializeAsString(), wanted->SerializeAsString())
        << frame->payload->ShortDebugString() << " vs " << wanted->ShortDebugString();
  } else {
    EXPECT_EQ(json::parse(envelope.payload()), expected["payload"]);
  }
}

TEST_P(FrameEncoding, EncodesToTheSameBytes) {
  const json& vector = GetParam();
  const json& expected = vector["frame"];
  const std::string type = expected["type"];
  const std::string id = expected.value("id", std::string());
  std::string bytes;
  if (!expected.contains("payload")) {
    bytes = encode_frame(type, id);
  } else if (auto payload = expected_payload(type, expected["payload"])) {
    bytes = encode_frame(type, id, payload.get());
  } else {
    // For a type with no schema, the envelope is built by hand with v set to 1 and the JSON as
    // payload text. ordered_json keeps the file's key order, so dump() can reproduce the vector's
    // bytes.
    Envelope envelope;
    envelope.set_v(1);
    envelope.set_type(type);
    envelope.set_payload(expected["payload"].dump());
    bytes = envelope.SerializeAsString();
  }
  // The time is added afterwards by parsing the encoded envelope, setting ts and serializing
  // again.
  if (expected.contains("ts")) {
    Envelope envelope;
    ASSERT_TRUE(envelope.ParseFromString(bytes));
    envelope.set_ts(expected["ts"].get<std::uint64_t>());
    bytes = envelope.SerializeAsString();
  }
  EXPECT_EQ(to_hex(bytes), vector["hex"].get<std::string>());
}

std::string vector_name(const ::testing::TestParamInfo<json>& info) {
  // Test names may hold only letters, digits and underscores, so "ping, no id" becomes
  // "ping__no_id".
  std::string name = info.param["name"];
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// The vectors are loaded as the suites are instantiated. Every vector is decoded, but only the
// encodable ones are encoded.
INSTANTIATE_TEST_SUITE_P(Shared, FrameDecoding, ::testing::ValuesIn(load_vectors(false)),
                         vector_name);
INSTANTIATE_TEST_SUITE_P(Shared, FrameEncoding, ::testing::ValuesIn(load_vectors(true)),
                         vector_name);

// msg.update and friend.event have no payload message, while call.busy has one.
TEST(FrameCodec, TypesWithoutSchemaHaveNoPayloadMessage) {
  EXPECT_EQ(new_payload("msg.update"), nullptr);
  EXPECT_EQ(new_payload("friend.event"), nullptr);
  EXPECT_NE(new_payload("call.busy"), nullptr);
}

TEST(FrameCodec, RefusesAPayloadThatIsNotItsSchema) {
  Envelope envelope;
  envelope.set_v(1);
  envelope.set_type("msg.read");
  envelope.set_payload(std::string("\x10", 1));  // field 2 with its varint cut off
  // A payload that fails to parse as its type's schema makes the whole frame undecodable.
  EXPECT_FALSE(decode_frame(envelope.SerializeAsString()).has_value());
}

TEST(FrameCodec, RefusesTextThatIsNotUtf8WithoutLoggingIt) {
  const std::string not_utf8("\xff\xfe", 2);
  const std::string payload = std::string("\x0a\x02", 2) + not_utf8;  // conversation_id
  const std::vector<std::pair<const char*, std::string>> cases{
      {"in the type", std::string("\x08\x01\x12\x02", 4) + not_utf8},
      {"in a payload field",
       std::string("\x08\x01\x12\x08", 4) + "msg.send" + std::string("\x2a\x04", 2) + payload},
  };
  for (const auto& [name, bytes] : cases) {
    ::testing::internal::CaptureStderr();
    // Standard error is captured around this call to show that the bad bytes are refused without
    // being logged.
    const auto decoded = decode_frame(bytes);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << name;
    EXPECT_FALSE(decoded.has_value()) << name;
  }
}

}  // namespace
}  // namespace tavu::service::realtime
