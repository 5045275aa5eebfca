// Frames encoded and decoded per second by the service's codec: a small "msg.send" and a
// 110 KB "msg.new", the same frames as the page's workloads.ts. Bounded by a fixed number of
// rounds each. Prints one JSON record for bench/realtime/run.mjs.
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

// {"bytes": N, "encode": R, "decode": R}
std::string measure(const google::protobuf::Message& payload, const char* type, const char* id,
                    int rounds) {
  const std::string bytes = encode_frame(type, id, &payload);
  std::size_t sink = 0;
  const double encoded =
      per_second(rounds, [&] { sink += encode_frame(type, id, &payload).size(); });
  const double decoded = per_second(rounds, [&] { sink += decode_frame(bytes).has_value(); });
  if (sink == 0) std::fprintf(stderr, "the codec produced nothing\n");
  char record[128];
  std::snprintf(record, sizeof record, R"({"bytes": %zu, "encode": %.1f, "decode": %.1f})",
                bytes.size(), encoded, decoded);
  return record;
}

}  // namespace

int main() {
  tavu::realtime::MsgSend small;
  small.set_conversation_id("c-0123456789");
  small.set_kind("text");
  small.set_body("See you at eight.");
  const auto small_rate =
      measure(small, "msg.send", "3f2b8a4e-1c6d-4e7f-9a0b-2c3d4e5f6a7b", 200000);

  tavu::realtime::MsgNew large;
  large.set_id("m-1");
  large.set_conversation_id("c-0123456789");
  large.set_sender_id("u-1");
  large.set_seq(123456);
  large.set_kind("text");
  large.set_ciphertext(std::string(110 * 1024, 'A'));
  large.set_created_at(1765800000000);
  const auto large_rate = measure(large, "msg.new", "", 2000);

  std::printf("{\"small\": %s, \"large\": %s}\n", small_rate.c_str(), large_rate.c_str());
  return 0;
}
