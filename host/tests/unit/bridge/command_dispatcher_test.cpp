#include "bridge/command_dispatcher.h"

#include <gtest/gtest.h>

namespace tavu::host {
namespace {

class CommandDispatcherTest : public ::testing::Test {
 protected:
  CommandDispatcherTest() {
    auto record = [this](const char* name) {
      return [this, name](const Json& args) {
        ran.push_back(name);
        return CommandResult(args);
      };
    };
    dispatcher.add({"vault_secret", {}, RunsOn::kEventLoop, record("vault_secret")});
    dispatcher.add({"notify_incoming_call",
                    {{"title", JsonType::kString}, {"body", JsonType::kString}},
                    RunsOn::kWorker,
                    record("notify_incoming_call")});
    dispatcher.add({"set_proxy_settings",
                    {{"config", JsonType::kObject}},
                    RunsOn::kEventLoop,
                    record("set_proxy_settings")});
    dispatcher.add(
        {"typed",
         {{"flag", JsonType::kBoolean}, {"count", JsonType::kNumber}, {"items", JsonType::kArray}},
         RunsOn::kEventLoop,
         record("typed")});
  }

  CommandDispatcher dispatcher;
  std::vector<std::string> ran;
};

struct RefusalCase {
  const char* name;
  const char* arguments;
  const char* error;
};

class CommandRefusalTest : public CommandDispatcherTest,
                           public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CommandRefusalTest, RefusesBeforeAnyHandlerRuns) {
  const auto& c = GetParam();
  const auto prepared = dispatcher.prepare(c.name, c.arguments);
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error(), c.error);
  EXPECT_TRUE(ran.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CommandRefusalTest,
    ::testing::Values(
        RefusalCase{"open_sesame", "{}", "unknown command \"open_sesame\""},
        RefusalCase{"Vault_Secret", "{}", "unknown command \"Vault_Secret\""},
        RefusalCase{"", "{}", "unknown command \"\""},
        RefusalCase{"bad\xFFname", "{}", "unknown command \"bad\xEF\xBF\xBDname\""},
        RefusalCase{"vault_secret", "[]",
                    "command \"vault_secret\": arguments must be a JSON object"},
        RefusalCase{"vault_secret", "null",
                    "command \"vault_secret\": arguments must be a JSON object"},
        RefusalCase{"vault_secret", "{",
                    "command \"vault_secret\": arguments must be a JSON object"},
        RefusalCase{"vault_secret", "",
                    "command \"vault_secret\": arguments must be a JSON object"},
        RefusalCase{"notify_incoming_call", "{\"title\":\"Ali\"}",
                    "command \"notify_incoming_call\": argument \"body\" is missing"},
        RefusalCase{"notify_incoming_call", "{}",
                    "command \"notify_incoming_call\": argument \"title\" is missing"},
        RefusalCase{"notify_incoming_call", "{\"title\":1,\"body\":\"x\"}",
                    "command \"notify_incoming_call\": argument \"title\" must be a string"},
        RefusalCase{"notify_incoming_call", "{\"title\":\"x\",\"body\":null}",
                    "command \"notify_incoming_call\": argument \"body\" must be a string"},
        RefusalCase{"set_proxy_settings", "{}",
                    "command \"set_proxy_settings\": argument \"config\" is missing"},
        RefusalCase{"set_proxy_settings", "{\"config\":\"{}\"}",
                    "command \"set_proxy_settings\": argument \"config\" must be an object"},
        RefusalCase{"set_proxy_settings", "{\"config\":[]}",
                    "command \"set_proxy_settings\": argument \"config\" must be an object"},
        RefusalCase{"typed", "{\"flag\":1,\"count\":1,\"items\":[]}",
                    "command \"typed\": argument \"flag\" must be a boolean"},
        RefusalCase{"typed", "{\"flag\":true,\"count\":\"1\",\"items\":[]}",
                    "command \"typed\": argument \"count\" must be a number"},
        RefusalCase{"typed", "{\"flag\":true,\"count\":1.5,\"items\":{}}",
                    "command \"typed\": argument \"items\" must be an array"}));

TEST_F(CommandDispatcherTest, AcceptedCallRunsItsHandlerWithTheArguments) {
  const auto prepared =
      dispatcher.prepare("notify_incoming_call", R"({"title":"Ali","body":"","extra":1})");
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  EXPECT_EQ(prepared.value().runs_on(), RunsOn::kWorker);
  EXPECT_TRUE(ran.empty());
  const CommandResult result = prepared.value().run();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), Json::parse(R"({"title":"Ali","body":"","extra":1})"));
  EXPECT_EQ(ran, std::vector<std::string>{"notify_incoming_call"});
}

TEST_F(CommandDispatcherTest, CommandWithoutArgumentsIgnoresExtraMembers) {
  const auto prepared = dispatcher.prepare("vault_secret", R"({"anything":true})");
  ASSERT_TRUE(prepared.ok());
  EXPECT_EQ(prepared.value().runs_on(), RunsOn::kEventLoop);
}

TEST_F(CommandDispatcherTest, RegisteringANameTwiceIsABug) {
  EXPECT_THROW(dispatcher.add({"vault_secret", {}, RunsOn::kEventLoop, nullptr}), std::logic_error);
}

}  // namespace
}  // namespace tavu::host
