/*
 * Wraps one SQLite connection: Database opens and tunes it and owns a cache of prepared statements
 * keyed by SQL text, Transaction is the only way in and holds the connection's mutex from BEGIN to
 * COMMIT or ROLLBACK, and Statement borrows one cached statement to bind, step and read. SQLite
 * errors become std::runtime_error carrying the connection's message.
 */
#include "store/database.h"

#include <stdexcept>

namespace tavu::service {
namespace {

[[noreturn]] void fail(sqlite3* handle, std::string_view what) {
  throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(handle));
}

void check(sqlite3* handle, int code, std::string_view what) {
  if (code != SQLITE_OK) fail(handle, what);
}

}  // namespace

// The cache keeps ownership of the statement; resetting it and clearing its bindings hands it back
// ready for the next borrower.
Statement::~Statement() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

Statement& Statement::bind(int index, std::int64_t value) {
  check(sqlite3_db_handle(statement_), sqlite3_bind_int64(statement_, index, value), "bind");
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes now, so the caller's buffer need not live until
  // step().
  check(sqlite3_db_handle(statement_),
        sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8),
        "bind");
  return *this;
}

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> value) {
  check(sqlite3_db_handle(statement_),
        sqlite3_bind_blob64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT),
        "bind");
  return *this;
}

Statement& Statement::bind_null(int index) {
  check(sqlite3_db_handle(statement_), sqlite3_bind_null(statement_, index), "bind");
  return *this;
}

Statement& Statement::bind_optional(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

bool Statement::step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // Any other code, such as busy after the timeout or a constraint error, throws through fail,
  // which never returns.
  fail(sqlite3_db_handle(statement_), "step");
}

void Statement::run() {
  while (step()) {
  }
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string Statement::text(int column) const {
  // The text pointer is fetched before the byte count; a NULL column reads as an empty string, so
  // optional_text is what tells NULL from empty.
  const auto* data = sqlite3_column_text(statement_, column);
  if (data == nullptr) return {};
  return {reinterpret_cast<const char*>(data),
          static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::optional<std::int64_t> Statement::optional_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  return integer(column);
}

std::string Statement::blob(int column) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
  if (data == nullptr) return {};
  return {data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

Database::Database(const std::filesystem::path& file) {
  // A failed open usually still sets a handle holding the error, and that handle must be closed;
  // only a null handle means memory ran out.
  if (sqlite3_open_v2(file.c_str(), &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    const std::string message = handle_ ? sqlite3_errmsg(handle_) : "out of memory";
    sqlite3_close(handle_);
    throw std::runtime_error("cannot open " + file.string() + ": " + message);
  }
  sqlite3_busy_timeout(handle_, 5000);
  exec("PRAGMA journal_mode=WAL");
  // FULL: an answered write survives a crash of the process and of the machine.
  exec("PRAGMA synchronous=FULL");
  exec("PRAGMA foreign_keys=ON");
}

Database::~Database() {
  // sqlite3_close refuses while statements remain unfinalized, so the whole cache is finalized
  // first.
  for (auto& [sql, statement] : cache_) sqlite3_finalize(statement);
  sqlite3_close(handle_);
}

Statement Database::prepare(std::string_view sql) {
  auto found = cache_.find(sql);
  if (found == cache_.end()) {
    sqlite3_stmt* statement = nullptr;
    check(handle_,
          sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()),
                             SQLITE_PREPARE_PERSISTENT, &statement, nullptr),
          "prepare");
    found = cache_.emplace(std::string(sql), statement).first;
  }
  // Borrowers of the same SQL text share one sqlite3_stmt, so one Statement must be finished
  // before the next binds or steps it.
  return Statement(found->second);
}

void Database::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(handle_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error(std::string("exec: ") + message);
  }
}

// lock_ is initialized before the body, so BEGIN runs under the mutex; IMMEDIATE takes the write
// lock at once, so later writes in this transaction cannot hit a busy lock upgrade.
Transaction::Transaction(Database& database) : database_(database), lock_(database.mutex_) {
  database_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    database_.exec("ROLLBACK");
  } catch (...) {
    // A failed rollback leaves SQLite's own automatic rollback in place.
  }
}

std::int64_t Transaction::changes() const { return sqlite3_changes64(database_.handle_); }

void Transaction::commit() {
  // If COMMIT throws, open_ stays true and the destructor rolls back.
  database_.exec("COMMIT");
  open_ = false;
}

// Example: 50%_off becomes 50\%\_off, and every other character passes unchanged.
std::string like_literal(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace tavu::service
