// Media uploads and downloads through the built binary: resumable sessions, restarts, tickets,
// ranges, limits and how stored files are served.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "support/http_json.h"
#include "support/realtime_client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tavu::service::testing {
namespace {

using nlohmann::json;

// Chunk size that uploads send per PATCH; the service announces the same value as "chunk" when a
// session is created.
constexpr std::int64_t kChunk = 32 * 65552;

// Bytes that differ at every offset, so a misplaced chunk shows.
std::string pattern(std::size_t size, unsigned seed = 1) {
  std::string bytes(size, '\0');
  // Mixes the seed into the starting state so seeds 1, 2 and 3 give unrelated streams. The same
  // seed always gives the same bytes, so a test can rebuild what it sent.
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    // A linear congruential step per byte. The top eight bits are kept because the low bits of
    // such a generator repeat with short periods.
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Starts one service process per test over a fresh temporary data folder and talks to it over HTTP
// as signed-up accounts.
class MediaProtocolTest : public ::testing::Test {
 protected:
  // The service sits in an optional so a test can kill it and emplace a new process over the same
  // folder.
  MediaProtocolTest() { service.emplace(data.path()); }

  unsigned short port() const { return service->port(); }

  // Headers arrive by value, so the bearer joins the caller's headers without touching the
  // caller's map. Any Authorization the caller passed is overwritten.
  HttpAnswer call(const Account& who, const std::string& method, const std::string& target,
                  const std::string& body = "", std::map<std::string, std::string> headers = {}) {
    headers["Authorization"] = "Bearer " + who.access_token;
    return http_request(port(), method, target, body, headers);
  }

  // Expects the given status, 201 by default, and parses whatever body comes back, so refusal
  // tests read the error object from this helper too. The name sent is always "photo.png".
  json create(const Account& who, std::int64_t size, const std::string& mime = "image/png",
              int status = 201) {
    const auto answer = call(who, "POST", "/v1/media/uploads",
                             json{{"name", "photo.png"}, {"mime", mime}, {"size", size}}.dump());
    EXPECT_EQ(answer.status, status) << answer.body;
    return json::parse(answer.body);
  }

  // Upload-Offset is the byte position the chunk claims to start at; the service compares it with
  // the session's recorded offset.
  HttpAnswer append(const Account& who, const std::string& id, std::int64_t offset,
                    const std::string& bytes) {
    return call(
        who, "PATCH", "/v1/media/uploads/" + id, bytes,
        {{"Upload-Offset", std::to_string(offset)}, {"Content-Type", "application/octet-stream"}});
  }

  // Sends `bytes` chunk by chunk and completes; answers the completion.
  json upload(const Account& who, const std::string& bytes, const std::string& mime = "image/png") {
    // Declares the full size up front; every later PATCH must fit inside it.
    const auto id =
        create(who, static_cast<std::int64_t>(bytes.size()), mime)["id"].get<std::string>();
    // Steps by kChunk, and substr clips the last piece. So 2 * kChunk + 12345 bytes go out as
    // PATCHes at 0, kChunk and 2 * kChunk, the last one 12345 bytes long.
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
      const auto answer = append(who, id, static_cast<std::int64_t>(at), bytes.substr(at, kChunk));
      EXPECT_EQ(answer.status, 200) << answer.body;
    }
    // Completion is a bodiless POST, accepted only once the session holds every declared byte.
    const auto done = call(who, "POST", "/v1/media/uploads/" + id + "/complete");
    EXPECT_EQ(done.status, 200) << done.body;
    return json::parse(done.body);
  }

  // Calls a test-only endpoint without a bearer. ASSERT_EQ in a void helper returns from this
  // helper only, so the calling test goes on after a failure.
  void set_limits(const json& limits) {
    const auto answer = http_request(port(), "POST", "/__test/media-limits", limits.dump());
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  // Counts regular files directly inside the folder, not in subfolders; directory_iterator throws
  // if the folder is missing.
  std::size_t files_in(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file()) ++count;
    }
    return count;
  }

  // Declared before service, so it is built first and destroyed last: the process stops before its
  // data folder is removed.
  TempDir data;
  std::optional<ServiceProcess> service;
};

TEST_F(MediaProtocolTest, ResumableUploadRoundTripsAcrossChunks) {
  const auto alice = sign_up(port(), "alice");
  // Two full chunks plus a short tail, so the last PATCH is smaller than the others.
  const auto bytes = pattern(2 * kChunk + 12345);
  const auto done = upload(alice, bytes);
  EXPECT_EQ(done["kind"], "image");
  const std::string url = done["media"]["url"];
  EXPECT_EQ(url, "/v1/media/" + done["media"]["id"].get<std::string>());
  // Fetches with the owner's bearer; a chunk stored at the wrong place would change these bytes.
  const auto fetched = call(alice, "GET", url);
  ASSERT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.body, bytes);
  EXPECT_EQ(fetched.headers.at("Content-Type"), "image/png");
  // The upload's own bytes are gone once it is an object.
  EXPECT_EQ(files_in(data.path() / "media" / "uploads"), 0u);
}

TEST_F(MediaProtocolTest, AppendsAreCheckedAgainstTheSession) {
  const auto alice = sign_up(port(), "alice");
  const auto mallory = sign_up(port(), "mallory");
  // Declares 100 bytes; the first append moves the recorded offset to 40.
  const std::string id = create(alice, 100)["id"];
  ASSERT_EQ(append(alice, id, 0, pattern(40)).status, 200);

  // A wrong offset is a conflict that names the right one.
  for (const std::int64_t offset : {0, 39, 41, 1000}) {
    // Each wrong offset, whether before, behind or far past 40, gets 409 with the current offset,
    // so a client knows where to resume.
    const auto conflict = append(alice, id, offset, pattern(10));
    EXPECT_EQ(conflict.status, 409) << offset;
    EXPECT_EQ(parse(conflict)["offset"], 40) << offset;
  }
  struct Case {
    const char* label;
    std::map<std::string, std::string> headers;
    std::string body;
    int status;
    std::string code;
  };
  // The first case starts at the right offset 40 but sends 61 bytes, reaching byte 101 of 100, so
  // it is 413 rather than 409. Hex and negative offsets are refused just like a missing header.
  const std::vector<Case> cases = {
      {"past the declared size",
       {{"Upload-Offset", "40"}},
       pattern(61),
       413,
       "beyond_declared_size"},
      {"no offset", {}, pattern(10), 400, "invalid_offset"},
      {"offset not decimal", {{"Upload-Offset", "0x28"}}, pattern(10), 400, "invalid_offset"},
      {"negative offset", {{"Upload-Offset", "-1"}}, pattern(10), 400, "invalid_offset"},
      {"empty chunk", {{"Upload-Offset", "40"}}, "", 400, "empty_body"},
  };
  for (const auto& c : cases) {
    // Uses call directly so a case can leave out the Upload-Offset header.
    const auto answer = call(alice, "PATCH", "/v1/media/uploads/" + id, c.body, c.headers);
    EXPECT_EQ(answer.status, c.status) << c.label << ": " << answer.body;
    EXPECT_EQ(error_code(answer), c.code) << c.label;
  }
  // Another account sees no such upload, whatever it asks.
  EXPECT_EQ(append(mallory, id, 40, pattern(10)).status, 404);
  // Every verb gets 404 rather than 403, the same answer a deleted session gets below.
  EXPECT_EQ(call(mallory, "GET", "/v1/media/uploads/" + id).status, 404);
  EXPECT_EQ(call(mallory, "POST", "/v1/media/uploads/" + id + "/complete").status, 404);
  EXPECT_EQ(call(mallory, "DELETE", "/v1/media/uploads/" + id).status, 404);
  // Nothing of the refused requests was kept.
  EXPECT_EQ(parse(call(alice, "GET", "/v1/media/uploads/" + id))["offset"], 40);

  // Completing at 40 of 100 bytes is a conflict, not a validation error.
  const auto early = call(alice, "POST", "/v1/media/uploads/" + id + "/complete");
  EXPECT_EQ(early.status, 409);
  EXPECT_EQ(error_code(early), "upload_incomplete");

  // Deleting the session also removes its part bytes, which the folder count then confirms.
  ASSERT_EQ(call(alice, "DELETE", "/v1/media/uploads/" + id).status, 200);
  EXPECT_EQ(call(alice, "GET", "/v1/media/uploads/" + id).status, 404);
  EXPECT_EQ(files_in(data.path() / "media" / "uploads"), 0u);
}

TEST_F(MediaProtocolTest, ChunksLargerThanTheAnnouncedSizeAreRefusedUnread) {
  const auto alice = sign_up(port(), "alice");
  const auto created = create(alice, 4 * kChunk);
  EXPECT_EQ(created["chunk"], kChunk);
  // One byte over the announced chunk gets its own code, distinct from beyond_declared_size,
  // though it fits within the declared size.
  const auto answer = append(alice, created["id"], 0, pattern(kChunk + 1));
  EXPECT_EQ(answer.status, 413);
  EXPECT_EQ(error_code(answer), "payload_too_large");
}

TEST_F(MediaProtocolTest, AKilledServiceResumesAtTheAcknowledgedOffset) {
  const auto alice = sign_up(port(), "alice");
  // Three full chunks plus 7 bytes; seed 3 keeps these bytes apart from other tests.
  const auto bytes = pattern(3 * kChunk + 7, 3);
  const std::string id = create(alice, static_cast<std::int64_t>(bytes.size()))["id"];
  ASSERT_EQ(append(alice, id, 0, bytes.substr(0, kChunk)).status, 200);
  // Stops the process without a clean shutdown, after one acknowledged chunk.
  service->kill_hard();
  // A write the service never acknowledged: bytes past the recorded offset.
  {
    // Appends junk to the session's part file, as if a write had landed past the last acknowledged
    // offset.
    std::ofstream part(data.path() / "media" / "uploads" / (id + ".part"),
                       std::ios::binary | std::ios::app);
    part << "never acknowledged";
  }
  service.emplace(data.path());

  // After the restart the offset is the acknowledged kChunk, and the part file is cut back to that
  // length, dropping the junk.
  EXPECT_EQ(parse(call(alice, "GET", "/v1/media/uploads/" + id))["offset"], kChunk);
  EXPECT_EQ(std::filesystem::file_size(data.path() / "media" / "uploads" / (id + ".part")),
            static_cast<std::uintmax_t>(kChunk));
  // Resumes from kChunk: PATCHes at kChunk, 2 * kChunk and 3 * kChunk, the last one carrying 7
  // bytes.
  for (std::int64_t at = kChunk; at < static_cast<std::int64_t>(bytes.size()); at += kChunk) {
    ASSERT_EQ(append(alice, id, at, bytes.substr(at, kChunk)).status, 200);
  }
  const auto done = call(alice, "POST", "/v1/media/uploads/" + id + "/complete");
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(call(alice, "GET", parse(done)["media"]["url"]).body, bytes);
}

TEST_F(MediaProtocolTest, RangesServeTheAskedBytes) {
  const auto alice = sign_up(port(), "alice");
  const auto bytes = pattern(1000);
  const std::string url = upload(alice, bytes)["media"]["url"];
  struct Case {
    std::string range;
    int status;
    std::string body;
    std::string content_range;
  };
  const std::vector<Case> cases = {
      {"bytes=0-9", 206, bytes.substr(0, 10), "bytes 0-9/1000"},
      {"bytes=990-", 206, bytes.substr(990), "bytes 990-999/1000"},
      {"bytes=-5", 206, bytes.substr(995), "bytes 995-999/1000"},
      {"bytes=900-5000", 206, bytes.substr(900), "bytes 900-999/1000"},
      {"bytes=1000-", 416, "", "bytes */1000"},
      {"bytes=0-1,5-6", 200, bytes, ""},
      {"items=0-1", 200, bytes, ""},
  };
  for (const auto& c : cases) {
    const auto answer = call(alice, "GET", url, "", {{"Range", c.range}});
    EXPECT_EQ(answer.status, c.status) << c.range;
    // A 416 has no body to compare; only its Content-Range is checked.
    if (c.status == 416) {
      EXPECT_EQ(answer.headers.at("Content-Range"), c.content_range);
      continue;
    }
    EXPECT_EQ(answer.body, c.body) << c.range;
    // The 200 fallbacks expect no Content-Range, so the header is not looked up for them.
    if (!c.content_range.empty()) EXPECT_EQ(answer.headers.at("Content-Range"), c.content_range);
  }
  const auto head = call(alice, "HEAD", url);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.at("Content-Length"), "1000");
  EXPECT_EQ(head.headers.at("Accept-Ranges"), "bytes");
}

TEST_F(MediaProtocolTest, ActiveContentIsNeverServedInline) {
  const auto alice = sign_up(port(), "alice");
  struct Case {
    std::string mime;
    std::string content_type;
    std::string disposition;
  };
  // Script-capable types become octet-stream attachments. Plain media keep their type and stay
  // inline, with parameters such as codecs dropped.
  const std::vector<Case> cases = {
      {"text/html", "application/octet-stream", "attachment"},
      {"image/svg+xml", "application/octet-stream", "attachment"},
      {"application/xhtml+xml", "application/octet-stream", "attachment"},
      {"image/jpeg", "image/jpeg", "inline"},
      {"video/mp4", "video/mp4", "inline"},
      {"audio/webm; codecs=opus", "audio/webm", "inline"},
  };
  for (const auto& c : cases) {
    // Every case uploads the same script text, so only the declared type decides how it is served.
    const std::string url = upload(alice, "<script>alert(1)</script>", c.mime)["media"]["url"];
    const auto answer = call(alice, "GET", url);
    EXPECT_EQ(answer.headers.at("Content-Type"), c.content_type) << c.mime;
    EXPECT_TRUE(answer.headers.at("Content-Disposition").starts_with(c.disposition)) << c.mime;
    // nosniff and a sandboxing Content-Security-Policy are expected on every answer, whether
    // attachment or inline.
    EXPECT_EQ(answer.headers.at("X-Content-Type-Options"), "nosniff") << c.mime;
    EXPECT_NE(answer.headers.at("Content-Security-Policy").find("sandbox"), std::string::npos);
  }
}

TEST_F(MediaProtocolTest, TicketsOpenOneObjectUntilTheyExpire) {
  const auto alice = sign_up(port(), "alice");
  const auto bob = sign_up(port(), "bob");
  const auto bytes = pattern(500);
  const std::string id = upload(alice, bytes)["media"]["id"];
  const std::string other = upload(alice, pattern(10, 2))["media"]["id"];
  // Bob asks with his own bearer for a ticket to alice's object; exp is read from the same answer.
  const auto ticket = parse(call(bob, "GET", "/v1/media/" + id + "/ticket"));
  const std::string url = ticket["url"];
  ASSERT_TRUE(url.starts_with("/v1/media/" + id + "?"));

  // The ticket alone opens the object: no bearer.
  const auto opened = http_request(port(), "GET", url);
  EXPECT_EQ(opened.status, 200);
  EXPECT_EQ(opened.body, bytes);

  // The query keeps its leading '?', so it can be glued onto another object's path.
  const auto query = url.substr(url.find('?'));
  auto tampered = url;
  // Changes the third-to-last character of the url to a different letter, whatever it was.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  // An expiry one hour later, spliced in with the original signature.
  const auto later = std::to_string(ticket["exp"].get<std::int64_t>() + 3600);
  // All four are refused with 401: an altered url, the ticket moved to another object, a stretched
  // expiry and no ticket at all.
  for (const auto& target : {
           tampered,
           "/v1/media/" + other + query,
           std::string("/v1/media/") + id + "?exp=" + later + url.substr(url.find("&sig")),
           std::string("/v1/media/") + id,
       }) {
    EXPECT_EQ(http_request(port(), "GET", target).status, 401) << target;
  }
  EXPECT_EQ(call(bob, "GET", "/v1/media/00000000-0000-4000-8000-000000000000/ticket").status, 404);

  // Moves the service clock 16 minutes ahead, after which the url that opened the object is
  // refused.
  ASSERT_EQ(
      http_request(port(), "POST", "/__test/clock", json{{"advance_sec", 16 * 60}}.dump()).status,
      200);
  EXPECT_EQ(http_request(port(), "GET", url).status, 401);
}

TEST_F(MediaProtocolTest, LimitsAreRefusedWithTheirOwnReasons) {
  const auto alice = sign_up(port(), "alice");
  // Limits for alice only: 1000 bytes per file, 1500 in total and two open sessions.
  set_limits({{"user_id", alice.user_id},
              {"file_bytes", 1000},
              {"quota_bytes", 1500},
              {"open_uploads", 2}});
  EXPECT_EQ(parse(call(alice, "GET", "/v1/me"))["plus"]["file_bytes"], 1000);

  // 1001 is one byte over the file limit; the message states the limit in whole GB, so 1000 bytes
  // reads as 0.
  const auto too_large = create(alice, 1001, "image/png", 413);
  EXPECT_EQ(too_large["error"]["code"], "file_too_large");
  EXPECT_EQ(too_large["error"]["message"], "Files may be at most 0 GB on this account.");

  // A completed 900-byte object counts toward the quota but is no longer an open session.
  upload(alice, pattern(900));
  // 900 stored plus 700 declared is 1600, over the 1500 quota.
  const auto over_quota = create(alice, 700, "image/png", 413);
  EXPECT_EQ(over_quota["error"]["code"], "quota_exceeded");

  // 900 + 100 + 100 = 1100 stays under the quota, so the third create fails on the count of open
  // sessions alone, with 429.
  create(alice, 100);
  create(alice, 100);
  const auto capped = create(alice, 100, "image/png", 429);
  EXPECT_EQ(capped["error"]["code"], "too_many_uploads");

  const auto bob = sign_up(port(), "bob");
  // Bob's session exists before free space is limited, so the append below shows open sessions are
  // refused too.
  const std::string id = create(bob, 100)["id"];
  // Names no user_id, yet bob's requests are refused with 507 afterwards.
  set_limits({{"available_bytes", 1024}});
  const auto full = create(bob, 100, "image/png", 507);
  EXPECT_EQ(full["error"]["code"], "insufficient_storage");
  EXPECT_EQ(append(bob, id, 0, pattern(100)).status, 507);
  // A null value lifts the limit. The same append at offset 0 then succeeds, so the refused one
  // left nothing behind.
  set_limits({{"available_bytes", nullptr}});
  EXPECT_EQ(append(bob, id, 0, pattern(100)).status, 200);
}

TEST_F(MediaProtocolTest, StaleUploadsExpireWithTheirBytes) {
  const auto alice = sign_up(port(), "alice");
  const std::string id = create(alice, 100)["id"];
  ASSERT_EQ(append(alice, id, 0, pattern(50)).status, 200);
  // Moves the clock 25 hours past the last append.
  ASSERT_EQ(
      http_request(port(), "POST", "/__test/clock", json{{"advance_sec", 25 * 3600}}.dump()).status,
      200);
  // The sweep runs every second in test mode.
  const auto uploads = data.path() / "media" / "uploads";
  // Polls up to 50 times at 100 ms, about five seconds, for the sweep to remove the part file.
  for (int tries = 0; tries < 50 && files_in(uploads) > 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(files_in(uploads), 0u);
  // The access token ran out with the clock: a new sign-in asks about the upload.
  const auto again = sign_in(port(), "alice");
  // The session itself is gone, not just its bytes.
  EXPECT_EQ(call(again, "GET", "/v1/media/uploads/" + id).status, 404);
}

// Builds a multipart/form-data body with boundary XyZ from parts of name, filename, type and data.
// An empty filename or type leaves that header out, and the body ends with the closing --XyZ--
// line.
std::string form(const std::vector<std::array<std::string, 4>>& parts) {
  std::string body;
  for (const auto& [name, filename, type, data] : parts) {
    body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (!filename.empty()) body += "; filename=\"" + filename + "\"";
    body += "\r\n";
    if (!type.empty()) body += "Content-Type: " + type + "\r\n";
    body += "\r\n" + data + "\r\n";
  }
  return body + "--XyZ--\r\n";
}

TEST_F(MediaProtocolTest, SimpleUploadsTakeOneForm) {
  const auto alice = sign_up(port(), "alice");
  const std::map<std::string, std::string> form_type = {
      {"Content-Type", "multipart/form-data; boundary=XyZ"}};
  const auto bytes = pattern(3000);

  // A single file part is enough, and its type becomes the type the object is served with.
  const auto plain =
      call(alice, "POST", "/v1/media", form({{"file", "cat.jpg", "image/jpeg", bytes}}), form_type);
  ASSERT_EQ(plain.status, 201) << plain.body;
  EXPECT_EQ(parse(plain)["kind"], "image");
  const auto fetched = call(alice, "GET", parse(plain)["media"]["url"]);
  EXPECT_EQ(fetched.body, bytes);
  EXPECT_EQ(fetched.headers.at("Content-Type"), "image/jpeg");

  // With an enc part of value "tmv1" before the file, the answer reports kind "file" and the
  // object is served as octet-stream.
  const auto sealed = call(
      alice, "POST", "/v1/media",
      form({{"enc", "", "", "tmv1"}, {"file", "encrypted.bin", "application/octet-stream", bytes}}),
      form_type);
  ASSERT_EQ(sealed.status, 201) << sealed.body;
  EXPECT_EQ(parse(sealed)["kind"], "file");
  EXPECT_EQ(call(alice, "GET", parse(sealed)["media"]["url"]).headers.at("Content-Type"),
            "application/octet-stream");

  struct Case {
    const char* label;
    std::string body;
    std::map<std::string, std::string> headers;
    std::string code;
  };
  // "no closing line" keeps only the first 60 characters, which end inside the Content-Disposition
  // header, before any data or boundary. "not a form" sends raw bytes under a non-multipart type.
  const std::vector<Case> cases = {
      {"no file", form({{"enc", "", "", "tmv1"}}), form_type, "missing_field"},
      {"unknown marker", form({{"enc", "", "", "v9"}, {"file", "a", "", "x"}}), form_type,
       "invalid_field"},
      {"empty file", form({{"file", "a.txt", "text/plain", ""}}), form_type, "empty_file"},
      {"not a form", bytes, {{"Content-Type", "application/octet-stream"}}, "invalid_form"},
      {"no closing line", form({{"file", "a", "", "x"}}).substr(0, 60), form_type, "invalid_form"},
  };
  for (const auto& c : cases) {
    const auto answer = call(alice, "POST", "/v1/media", c.body, c.headers);
    // Every malformed form is a 400, told apart only by its error code.
    EXPECT_EQ(answer.status, 400) << c.label << ": " << answer.body;
    EXPECT_EQ(error_code(answer), c.code) << c.label;
  }
}

TEST_F(MediaProtocolTest, EverythingNeedsASignedInCaller) {
  // No request carries Authorization, and the 401 comes even for ids that name nothing, so the
  // caller is checked before any lookup.
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/v1/media"},
           {"POST", "/v1/media/uploads"},
           {"GET", "/v1/media/uploads/00000000-0000-4000-8000-000000000000"},
           {"GET", "/v1/media/00000000-0000-4000-8000-000000000000/ticket"},
       }) {
    EXPECT_EQ(http_request(port(), method, target).status, 401) << method << " " << target;
  }
}

}  // namespace
}  // namespace tavu::service::testing
