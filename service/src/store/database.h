#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavu::service {

// One prepared statement borrowed from the database's cache; reset when the borrower is done.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind_blob(int index, std::span<const std::uint8_t> value);
  Statement& bind_null(int index);
  Statement& bind_optional(int index, const std::optional<std::string>& value);

  // True while a row is available.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  [[nodiscard]] std::int64_t integer(int column) const;
  [[nodiscard]] std::string text(int column) const;
  [[nodiscard]] std::optional<std::string> optional_text(int column) const;
  [[nodiscard]] std::optional<std::int64_t> optional_integer(int column) const;
  [[nodiscard]] std::string blob(int column) const;
  [[nodiscard]] bool is_null(int column) const;

 private:
  sqlite3_stmt* statement_;
};

class Transaction;

// A single SQLite connection in WAL mode. Every access goes through a Transaction, which
// holds the connection's lock, so the connection is shared safely by the server's threads.
class Database {
 public:
  explicit Database(const std::filesystem::path& file);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

 private:
  friend class Transaction;
  Statement prepare(std::string_view sql);
  void exec(const char* sql);

  sqlite3* handle_ = nullptr;
  std::mutex mutex_;
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
};

// BEGIN IMMEDIATE .. COMMIT; rolled back when destroyed without commit().
class Transaction {
 public:
  explicit Transaction(Database& database);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Statement prepare(std::string_view sql) { return database_.prepare(sql); }
  void exec(const char* sql) { database_.exec(sql); }
  [[nodiscard]] std::int64_t changes() const;
  void commit();

 private:
  Database& database_;
  std::unique_lock<std::mutex> lock_;
  bool open_ = true;
};

// The text as the inside of a LIKE pattern, its wildcards taken literally (ESCAPE '\').
[[nodiscard]] std::string like_literal(std::string_view text);

}  // namespace tavu::service
