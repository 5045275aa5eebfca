/*
 * These tests check where a Mailbox sends codes, such as e-mail codes. Test hooks keep messages in
 * memory and write a drop file in the data folder. An operator may also set a drop file, or a
 * command that gets each message through environment variables. With none of these, the
 * constructor warns on stderr that codes cannot be delivered. Drop files must be readable by their
 * owner only, and a command that cannot run stops the constructor with an exception.
 */
#include "auth/mailbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace tavu::service {
namespace {

using testing::TempDir;

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts newline characters, which is the number of complete lines the delivery command has
// written.
std::size_t line_count(const std::filesystem::path& file) {
  const auto text = read_file(file);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// True only when the file exists and its permission bits are exactly 0600.
bool owner_only(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && (info.st_mode & 0777) == 0600;
}

const Mail kCode{"ada@example.com", "email_code", "123456", 1700000000};

TEST(Mailbox, CodesGoOnlyWhereTheModeAndTheOperatorSay) {
  struct Case {
    const char* why;
    bool test_hooks;
    bool operator_drop;
    bool kept;
    bool data_drop;
    bool warns;
  };
  // Test hooks alone keep the message and write the data-folder drop. The operator's file alone
  // writes only that file. Neither one gives the warning. Both together give all of these outputs.
  const std::vector<Case> cases = {
      {"test mode: hooks and the drop in the data folder", true, false, true, true, false},
      {"operator's file only", false, true, false, false, false},
      {"nowhere to deliver: said at start", false, false, false, false, true},
      {"test mode with the operator's file", true, true, true, true, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Options options;
    options.data_dir = dir.path();
    options.test_hooks = c.test_hooks;
    if (c.operator_drop) options.code_drop = dir.path() / "operator";
    ::testing::internal::CaptureStderr();
    Mailbox mailbox(options, "mail-drop.jsonl", "E-mail");
    const auto said = ::testing::internal::GetCapturedStderr();
    mailbox.deliver(kCode);

    EXPECT_EQ(said.find("E-mail codes cannot be delivered") != std::string::npos, c.warns)
        << c.why << ": " << said;
    EXPECT_EQ(mailbox.messages_to(kCode.to).size(), c.kept ? 1u : 0u) << c.why;
    const auto data_drop = dir.path() / "mail-drop.jsonl";
    EXPECT_EQ(std::filesystem::exists(data_drop), c.data_drop) << c.why;
    if (c.data_drop) EXPECT_TRUE(owner_only(data_drop)) << c.why;
    if (c.operator_drop) {
      EXPECT_TRUE(owner_only(*options.code_drop)) << c.why;
      // Each message is one JSON line whose keys appear in sorted order.
      EXPECT_EQ(
          read_file(*options.code_drop),
          R"({"code":"123456","kind":"email_code","sent_at":1700000000,"to":"ada@example.com"})"
          "\n")
          << c.why;
    }
  }
}

TEST(Mailbox, RunsTheOperatorsCommandWithTheMessageInItsEnvironment) {
  TempDir dir;
  const auto out = dir.path() / "out";
  const auto script = dir.path() / "deliver";
  // No shell ever sees the message, and the program gets no arguments.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s|%s|%s|%s\\n' \"$TAVU_CODE_TO\" "
                           "\"$TAVU_CODE_KIND\" \"$TAVU_CODE\" \"$TAVU_CODE_SENT_AT\" \"$#\" >> "
                        << out << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  Options options;
  options.data_dir = dir.path();
  options.code_command = script;
  // A command substitution placed in the address must reach the command as plain text; the "pwned"
  // file must not appear.
  const auto injection = "$(touch " + (dir.path() / "pwned").string() + ")";
  {
    Mailbox mailbox(options, "mail-drop.jsonl", "E-mail");
    mailbox.deliver(kCode);
    mailbox.deliver({injection, "password_changed", "", 1700000001});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Delivery may finish after deliver returns, so the test polls for up to ten seconds until two
    // lines exist.
    while (line_count(out) < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_EQ(read_file(out), "ada@example.com|email_code|123456|1700000000|0\n" + injection +
                                "|password_changed||1700000001|0\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
  // With a command and no test hooks, no drop file is written to the data folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "mail-drop.jsonl"));
}

TEST(Mailbox, RefusesToStartWithACommandThatCannotRun) {
  TempDir dir;
  const auto plain = dir.path() / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\n";
  // A file that is not executable, a missing path and a directory are each refused at
  // construction.
  for (const auto& program : {plain, dir.path() / "missing", dir.path()}) {
    Options options;
    options.data_dir = dir.path();
    options.code_command = program;
    EXPECT_THROW(Mailbox(options, "mail-drop.jsonl", "E-mail"), std::runtime_error) << program;
  }
}

}  // namespace
}  // namespace tavu::service
