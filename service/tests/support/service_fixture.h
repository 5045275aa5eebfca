#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "auth/accounts.h"
#include "keys/key_directory.h"
#include "kt/key_log.h"
#include "store/schema.h"
#include "support/temp_dir.h"

namespace tavu::service::testing {

// The domain objects over a fresh data folder, without any transport.
class ServiceFixture : public ::testing::Test {
 protected:
  ServiceFixture() { open(); }

  // Drops the objects and opens the same folder again, as a restarted service would.
  void reopen() {
    keys.reset();
    log.reset();
    accounts.reset();
    database.reset();
    open();
  }

  // Registers a user through the e-mail code path and returns the new device's session.
  SignIn sign_up(const std::string& username) {
    const auto email = username + "@example.com";
    auto code = accounts->send_email_code(email);
    EXPECT_TRUE(code.ok());
    Registration registration{username, "correct horse",
                              username, email,
                              *code,    DeviceInfo{"linux", "Linux Tavu", std::nullopt}};
    auto session = accounts->register_account(registration);
    EXPECT_TRUE(session.ok()) << (session.ok() ? "" : session.failure().message);
    return *session;
  }

  TempDir dir;
  Clock clock;
  PasswordHasher passwords{true};
  Mailbox mailbox;
  OneTimeCodes codes = OneTimeCodes::load(dir.path() / "code-mac.key");
  std::unique_ptr<ServiceDatabase> database;
  std::unique_ptr<Accounts> accounts;
  std::unique_ptr<KeyLog> log;
  std::unique_ptr<KeyDirectory> keys;

 private:
  void open() {
    database = std::make_unique<ServiceDatabase>(dir.path() / "tavu.db");
    accounts = std::make_unique<Accounts>(*database, clock, passwords, mailbox, codes);
    log = std::make_unique<KeyLog>(
        *database, LogKey::load(dir.path() / "kt-log.key", !KeyLog::has_signed_head(*database)),
        clock);
    keys = std::make_unique<KeyDirectory>(*database, *log, clock);
  }
};

}  // namespace tavu::service::testing
