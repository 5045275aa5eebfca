// Frames encoded and decoded per second by the service's codec: a small "msg.send" and a
// 110 KB "msg.new". Bounded by a fixed number of rounds each.
#include <chrono>
#include <cstdio>
#include <string>

#include "realtime/frame_codec.h"

namespace {

using tavu::service::realtime::decode_frame;
using tavu::service::realtime::encode_frame;

template <typename Work>
double per_second(int rounds, Work work) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) work();
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return rounds / spent.count();
}

void measure(const char* name, const google::protobuf::Message& payload, const char* type,
             int rounds) {
  const std::string bytes = encode_frame(type, "3f2b8a4e-1c6d-4e7f-9a0b-2c3d4e5f6a7b", &payload);
  std::size_t sink = 0;
  const double encoded =
      per_second(rounds, [&] { sink += encode_frame(type, "id", &payload).size(); });
  const double decoded = per_second(rounds, [&] { sink += decode_frame(bytes).has_value(); });
  std::printf("%-22s %8zu bytes  encode %10.0f/s  decode %10.0f/s  (%zu)\n", name, bytes.size(),
              encoded, decoded, sink % 10);
}

}  // namespace

int main() {
  tavu::realtime::MsgSend small;
  small.set_conversation_id("c-0123456789");
  small.set_kind("text");
  small.set_body("See you at eight.");
  measure("msg.send small", small, "msg.send", 200000);

  tavu::realtime::MsgNew large;
  large.set_id("m-1");
  large.set_conversation_id("c-0123456789");
  large.set_sender_id("u-1");
  large.set_seq(123456);
  large.set_kind("text");
  large.set_ciphertext(std::string(110 * 1024, 'A'));
  large.set_created_at(1765800000000);
  measure("msg.new 110 KB", large, "msg.new", 2000);
  return 0;
}
