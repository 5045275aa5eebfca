/*
 * Tests parse_form_data, which takes a Content-Type value and a body and returns either a list of
 * parts or nothing. Each part carries a name, an optional filename, a content_type and data. One
 * test walks a valid body that uses every tolerated variation, and the other runs a table of
 * malformed inputs that must each be refused as a whole.
 */
#include "http/multipart.h"

#include <gtest/gtest.h>

namespace tavu::service {
namespace {

using namespace std::string_literals;

// The boundary b0 makes delimiter lines "--b0" and the closing line "--b0--".
constexpr const char* kType = "multipart/form-data; boundary=b0";

TEST(FormData, ReadsNamesFileNamesTypesAndBytes) {
  // The s suffix keeps the embedded NUL in the string. The body tests several things at once: a
  // preamble and an epilogue are skipped, a delimiter may carry trailing spaces, header names
  // match in any case, a name may be unquoted, and a filename may escape quotes with backslashes.
  const std::string body =
      "preamble\r\n--b0\r\nContent-Disposition: form-data; name=\"enc\"\r\n\r\ntmv1\r\n"
      "--b0  \r\ncontent-disposition: form-data; name=file; filename=\"a \\\"b\\\".bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n\r\n--b\0x\r\n--b0--\r\nepilogue"s;
  const auto parts = parse_form_data(kType, body);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "enc");
  EXPECT_EQ((*parts)[0].data, "tmv1");
  // A part with no filename yields an empty optional, not an empty string.
  EXPECT_FALSE((*parts)[0].filename);
  EXPECT_EQ((*parts)[1].name, "file");
  EXPECT_EQ((*parts)[1].filename, "a \"b\".bin");
  EXPECT_EQ((*parts)[1].content_type, "application/octet-stream");
  // A body may hold line breaks and text that only resembles the delimiter.
  EXPECT_EQ((*parts)[1].data, std::string_view("\r\n--b\0x", 7));
}

TEST(FormData, RefusesMalformedBodies) {
  const std::string part = "Content-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n";
  struct Case {
    const char* label;
    std::string type;
    std::string body;
  };
  std::string many;
  // Seventeen well-formed parts, which the parser must refuse as too many.
  for (int i = 0; i < 17; ++i) many += "--b0\r\n" + part;
  // Each case breaks one rule. Trailing spaces after a delimiter are tolerated in the test above,
  // but other text there is refused.
  const Case cases[] = {
      {"not a form", "application/json", "--b0\r\n" + part + "--b0--"},
      {"no boundary", "multipart/form-data", "--b0\r\n" + part + "--b0--"},
      {"empty boundary", "multipart/form-data; boundary=\"\"", "--\r\n" + part + "----"},
      {"no closing delimiter", kType, "--b0\r\n" + part},
      {"no parts", kType, "--b0--\r\n"},
      {"no delimiter at all", kType, part},
      {"part without name", kType, "--b0\r\nContent-Disposition: form-data\r\n\r\nx\r\n--b0--"},
      {"not form-data", kType,
       "--b0\r\nContent-Disposition: attachment; name=\"f\"\r\n\r\nx\r\n--b0--"},
      {"no disposition", kType, "--b0\r\nContent-Type: text/plain\r\n\r\nx\r\n--b0--"},
      {"header line without colon", kType, "--b0\r\nbroken\r\n\r\nx\r\n--b0--"},
      {"unterminated quote", kType,
       "--b0\r\nContent-Disposition: form-data; name=\"f\r\n\r\nx\r\n--b0--"},
      {"header too long", kType,
       "--b0\r\nContent-Disposition: form-data; name=\"f\"\r\nX: " + std::string(9000, 'a') +
           "\r\n\r\nx\r\n--b0--"},
      {"too many parts", kType, many + "--b0--"},
      {"garbage after delimiter", kType, "--b0junk\r\n" + part + "--b0--"},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_form_data(c.type, c.body)) << c.label;
}

}  // namespace
}  // namespace tavu::service
