#include "bridge/core_commands.h"

#include <gtest/gtest.h>

#include "keychain/file_lock.h"
#include "support/fake_key_store.h"
#include "support/temp_dir.h"

namespace tavu::host {
namespace {

class CoreCommandsTest : public ::testing::Test {
 protected:
  CoreCommandsTest()
      : services{keys, lock, [](std::size_t n) { return Result<std::string>(std::string(n, 'k')); },
                 root.path()},
        commands(make_host_commands(
            services,
            PlatformActions{
                .notify = [this](const std::string& title, const std::string& body) -> Status {
                  notified.emplace_back(title, body);
                  if (notify_error) return Error{*notify_error};
                  return ok_status();
                },
                .open_url =
                    [this](const std::string& url) {
                      opened.push_back(url);
                      return ok_status();
                    },
                .restart = [this] { ++restarts; },
            })) {}

  CommandResult call(std::string_view name, std::string_view arguments) {
    const auto prepared = commands.prepare(name, arguments);
    if (!prepared.ok()) return Error{"refused: " + prepared.error()};
    return prepared.value().run();
  }

  testing::TempDir root;
  testing::FakeKeyStore keys;
  FileLock lock{root.path() / "vault.lock"};
  CoreServices services;
  CommandDispatcher commands;
  std::vector<std::pair<std::string, std::string>> notified;
  std::optional<std::string> notify_error;
  std::vector<std::string> opened;
  int restarts = 0;
};

TEST_F(CoreCommandsTest, EveryCommandRunsWhereItShould) {
  const std::vector<std::pair<const char*, RunsOn>> expected = {
      {"vault_secret", RunsOn::kEventLoop},       {"notify_incoming_call", RunsOn::kWorker},
      {"get_proxy_settings", RunsOn::kEventLoop}, {"set_proxy_settings", RunsOn::kEventLoop},
      {"restart_for_proxy", RunsOn::kEventLoop},  {"open_external", RunsOn::kEventLoop}};
  const std::map<std::string, std::string> arguments = {
      {"notify_incoming_call", R"({"title":"","body":""})"},
      {"set_proxy_settings", R"({"config":{}})"},
      {"open_external", R"({"url":""})"}};
  for (const auto& [name, runs_on] : expected) {
    const auto it = arguments.find(name);
    const auto prepared = commands.prepare(name, it == arguments.end() ? "{}" : it->second);
    ASSERT_TRUE(prepared.ok()) << name << ": " << prepared.error();
    EXPECT_EQ(prepared.value().runs_on(), runs_on) << name;
  }
}

TEST_F(CoreCommandsTest, VaultSecretAnswersTheSameTextTwice) {
  const CommandResult first = call("vault_secret", "{}");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), Json("a2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2s="));
  EXPECT_EQ(call("vault_secret", "{}").value(), first.value());
}

TEST_F(CoreCommandsTest, NotifyPassesTitleAndBodyAndAnswersNullOrTheError) {
  const CommandResult shown = call("notify_incoming_call", R"({"title":"Ali","body":""})");
  ASSERT_TRUE(shown.ok());
  EXPECT_TRUE(shown.value().is_null());
  notify_error = "bildirim sunucusu yok";
  const CommandResult failed = call("notify_incoming_call", R"({"title":"<b>","body":"&"})");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "bildirim sunucusu yok");
  EXPECT_EQ(notified,
            (std::vector<std::pair<std::string, std::string>>{{"Ali", ""}, {"<b>", "&"}}));
}

TEST_F(CoreCommandsTest, ProxyCommandsSaveAndReadTheRecord) {
  const CommandResult saved = call(
      "set_proxy_settings",
      R"({"config":{"enabled":true,"scheme":" SOCKS ","host":" h ","port":1080,"username":"","password":"p"}})");
  ASSERT_TRUE(saved.ok()) << saved.error();
  const Json expected = Json::parse(
      R"({"enabled":true,"scheme":"socks5","host":"h","port":1080,"username":"","password":"p"})");
  EXPECT_EQ(saved.value(), expected);
  EXPECT_EQ(call("get_proxy_settings", "{}").value(), expected);
}

TEST_F(CoreCommandsTest, SetProxySettingsRefusals) {
  EXPECT_EQ(call("set_proxy_settings", "{}").error(),
            "refused: command \"set_proxy_settings\": argument \"config\" is missing");
  EXPECT_EQ(call("set_proxy_settings", R"({"config":{"host":"h"}})").error(),
            "Proxy ayarı okunamadı: \"enabled\" must be a boolean");
  EXPECT_EQ(call("set_proxy_settings", R"({"config":{"enabled":true,"scheme":"https"}})").error(),
            "Proxy türü yalnızca SOCKS5 veya HTTP olabilir");
  EXPECT_FALSE(std::filesystem::exists(root.path() / "app.calandra.desktop" / "proxy.json"));
}

TEST_F(CoreCommandsTest, RestartAsksThePlatform) {
  EXPECT_TRUE(call("restart_for_proxy", "{}").ok());
  EXPECT_EQ(restarts, 1);
}

TEST_F(CoreCommandsTest, ExternalOpenChecksTheScopeFirst) {
  EXPECT_TRUE(call("open_external", R"({"url":"https://tavu.example/admin/"})").ok());
  EXPECT_TRUE(call("open_external", R"({"url":"mailto:ali@example.com"})").ok());
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "/relative", "https://"}) {
    const CommandResult refused = call("open_external", Json{{"url", url}}.dump());
    ASSERT_FALSE(refused.ok()) << url;
    EXPECT_EQ(refused.error(), kExternalOpenRefused);
  }
  EXPECT_EQ(opened,
            (std::vector<std::string>{"https://tavu.example/admin/", "mailto:ali@example.com"}));
}

}  // namespace
}  // namespace tavu::host
