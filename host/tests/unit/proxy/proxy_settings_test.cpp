#include "proxy/proxy_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "identity.h"
#include "proxy/proxy_argument.h"
#include "support/fake_key_store.h"
#include "support/temp_dir.h"

namespace tavu::host {
namespace {

namespace fs = std::filesystem;
using testing::FakeKeyStore;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

class ProxySettingsTest : public ::testing::Test {
 protected:
  ProxyStorage storage() { return ProxyStorage{root.path(), keys}; }
  fs::path folder() const { return root.path() / "app.calandra.desktop"; }
  fs::path file() const { return folder() / "proxy.json"; }
  fs::path temporary() const { return folder() / "proxy.json.tmp"; }
  std::optional<std::string> stored_password() const {
    return keys.get(identity::kIdentifier, "proxy-password");
  }
  void write_file(const std::string& text) {
    fs::create_directories(folder());
    write_text(file(), text);
  }

  testing::TempDir root;
  FakeKeyStore keys;
};

TEST_F(ProxySettingsTest, SaveWritesTheNormalizedRecordAndKeepsThePasswordInTheStore) {
  const ProxyConfig sent{true, " SOCKS ", "  proxy.example ", 1080, "ali", "p:w@d"};
  const auto saved = set_proxy_settings(storage(), sent);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), (ProxyConfig{true, "socks5", "proxy.example", 1080, "ali", "p:w@d"}));

  EXPECT_EQ(read_text(file()),
            "{\n"
            "  \"enabled\": true,\n"
            "  \"scheme\": \"socks5\",\n"
            "  \"host\": \"proxy.example\",\n"
            "  \"port\": 1080,\n"
            "  \"username\": \"ali\",\n"
            "  \"password\": \"\"\n"
            "}\n");
  EXPECT_EQ(stored_password(), "p:w@d");
  EXPECT_FALSE(fs::exists(temporary()));

  EXPECT_EQ(load_config(storage()), saved.value());
  EXPECT_EQ(load_proxy_url(storage()), "socks5://ali:p%3Aw%40d@proxy.example:1080");
}

TEST_F(ProxySettingsTest, EnabledHttpsIsRefusedAndNothingIsWritten) {
  const auto saved = set_proxy_settings(storage(), {true, "https", "h", 443, "", "x"});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Proxy türü yalnızca SOCKS5 veya HTTP olabilir");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(stored_password(), std::nullopt);
}

TEST_F(ProxySettingsTest, DisabledRecordIsSavedWhateverItHolds) {
  const auto saved = set_proxy_settings(storage(), {false, "HTTPS", "a b", 0, "", ""});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value().scheme, "https");
  EXPECT_EQ(load_config(storage()), (ProxyConfig{false, "https", "a b", 0, "", ""}));
  EXPECT_EQ(load_proxy_url(storage()), std::nullopt);
}

TEST_F(ProxySettingsTest, InvalidHostsAreRefused) {
  for (const char* host : {"a/b", "a b", "u@h"}) {
    const auto saved = set_proxy_settings(storage(), {true, "http", host, 80, "", ""});
    ASSERT_FALSE(saved.ok()) << host;
    EXPECT_EQ(saved.error(), "Proxy sunucu adresi geçersiz");
  }
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ProxySettingsTest, EmptyPasswordRemovesTheStoredOne) {
  ASSERT_TRUE(set_proxy_settings(storage(), {true, "http", "h", 80, "u", "old"}).ok());
  ASSERT_TRUE(set_proxy_settings(storage(), {true, "http", "h", 80, "u", ""}).ok());
  EXPECT_EQ(stored_password(), std::nullopt);
  EXPECT_EQ(load_config(storage()).password, "");
}

TEST_F(ProxySettingsTest, KeyStoreFailureFailsTheSaveBeforeAnyFileIsWritten) {
  write_file("{\"enabled\": false}");
  keys.write_error = "Secret Service yanıt vermiyor";
  const auto saved = set_proxy_settings(storage(), {true, "http", "h", 80, "u", "p"});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Proxy parolası kaydedilemedi: Secret Service yanıt vermiyor");
  EXPECT_EQ(read_text(file()), "{\"enabled\": false}");
  EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(ProxySettingsTest, FailedWriteLeavesTheOldFile) {
  write_file("{\"enabled\": false}");
  fs::create_directories(temporary());  // the temporary file cannot be created
  const auto saved = set_proxy_settings(storage(), {true, "http", "h", 80, "", ""});
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("Proxy ayarı yazılamadı: ")) << saved.error();
  EXPECT_EQ(read_text(file()), "{\"enabled\": false}");
}

TEST_F(ProxySettingsTest, FailedRenameLeavesTheTemporaryFileAndTheOldOne) {
  // A non-empty folder named "proxy.json" cannot be replaced by a rename.
  fs::create_directories(file());
  write_text(file() / "old", "old");
  const auto saved = set_proxy_settings(storage(), {true, "http", "h", 80, "", ""});
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("Proxy ayarı kaydedilemedi: ")) << saved.error();
  EXPECT_GT(saved.error().size(), std::string("Proxy ayarı kaydedilemedi: ").size());
  EXPECT_NE(read_text(temporary()).find("\"host\": \"h\""), std::string::npos);
  EXPECT_EQ(read_text(file() / "old"), "old");
}

TEST_F(ProxySettingsTest, UnserializableRecordIsRefusedBeforeTheStoreIsTouched) {
  const auto saved = set_proxy_settings(storage(), {false, "http", "h", 80, "bad\xFF", "p"});
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("Proxy ayarı serileştirilemedi: ")) << saved.error();
  EXPECT_EQ(stored_password(), std::nullopt);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ProxySettingsTest, ConfigFolderFailures) {
  const ProxyStorage unknown{Error{"HOME yok"}, keys};
  const auto saved = set_proxy_settings(unknown, {false, "", "", 0, "", ""});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Yapılandırma dizini bulunamadı: HOME yok");
  EXPECT_EQ(load_config(unknown), ProxyConfig{});

  write_text(root.path() / "not-a-folder", "x");
  const auto blocked = config_path(root.path() / "not-a-folder");
  ASSERT_FALSE(blocked.ok());
  EXPECT_TRUE(blocked.error().starts_with("Yapılandırma dizini oluşturulamadı: "))
      << blocked.error();
}

TEST_F(ProxySettingsTest, ConfigPathCreatesTheFolder) {
  const auto path = config_path(root.path() / "deep" / "er");
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path.value(), root.path() / "deep" / "er" / "app.calandra.desktop" / "proxy.json");
  EXPECT_TRUE(fs::is_directory(path.value().parent_path()));
}

struct LoadCase {
  const char* name;
  const char* file;
  ProxyConfig expected;
};

class LoadConfigTest : public ProxySettingsTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadConfigTest, ReadsOrFallsBackToTheDefault) {
  write_file(GetParam().file);
  EXPECT_EQ(load_config(storage()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadConfigTest,
    ::testing::Values(LoadCase{"Normalized",
                               R"({"enabled":true,"scheme":" SOCKS ","host":" h ","port":1080})",
                               {true, "socks5", "h", 1080, "", ""}},
                      LoadCase{"WithoutEnabled", R"({"scheme":"http","host":"h","port":80})", {}},
                      LoadCase{"Malformed", R"({"enabled":true,)", {}}, LoadCase{"Empty", "", {}},
                      LoadCase{"PortOutOfRange", R"({"enabled":true,"port":70000})", {}},
                      LoadCase{"WrongType", R"({"enabled":true,"host":["h"]})", {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(ProxySettingsTest, MissingFileGivesTheDefault) {
  EXPECT_EQ(load_config(storage()), ProxyConfig{});
  EXPECT_EQ(load_proxy_url(storage()), std::nullopt);
}

TEST_F(ProxySettingsTest, LegacyPasswordMovesToTheStoreOnFirstLoad) {
  write_file(
      R"({"enabled":true,"scheme":"http","host":"h","port":80,"username":"u","password":"eski"})");
  const ProxyConfig expected{true, "http", "h", 80, "u", "eski"};
  EXPECT_EQ(load_config(storage()), expected);
  EXPECT_EQ(stored_password(), "eski");
  EXPECT_EQ(read_text(file()).find("eski"), std::string::npos) << read_text(file());
  EXPECT_EQ(load_config(storage()), expected);
}

TEST_F(ProxySettingsTest, LegacyPasswordStaysInTheFileWhenTheStoreFails) {
  const std::string legacy =
      R"({"enabled":true,"scheme":"http","host":"h","port":80,"password":"eski"})";
  write_file(legacy);
  keys.write_error = "kilitli";
  EXPECT_EQ(load_config(storage()).password, "eski");
  EXPECT_EQ(read_text(file()), legacy);
}

TEST_F(ProxySettingsTest, StartupAddressAndEngineSwitch) {
  write_file(R"({"enabled":true,"scheme":"http","host":"::1","port":8080})");
  EXPECT_EQ(load_proxy_url(storage()), "http://[::1]:8080");
  EXPECT_EQ(proxy_engine_switch(storage()), "--proxy-server=http://[::1]:8080");

  // Enabled but invalid (edited by hand): no proxy, no message.
  write_file(R"({"enabled":true,"scheme":"http","host":"a b","port":8080})");
  EXPECT_EQ(load_proxy_url(storage()), std::nullopt);
  EXPECT_EQ(proxy_engine_switch(storage()), std::nullopt);
}

// Sets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(ConfigRoot, FollowsTheXdgRules) {
  ScopedEnvironment environment;
  environment.set("HOME", "/home/ali");
  environment.set("XDG_CONFIG_HOME", "/xdg/config");
  EXPECT_EQ(config_root().value(), fs::path("/xdg/config"));

  environment.set("XDG_CONFIG_HOME", "relative/ignored");
  EXPECT_EQ(config_root().value(), fs::path("/home/ali/.config"));

  environment.set("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(config_root().value(), fs::path("/home/ali/.config"));

  environment.set("HOME", nullptr);
  EXPECT_FALSE(config_root().ok());
}

}  // namespace
}  // namespace tavu::host
