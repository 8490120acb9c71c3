// A small SQLite wrapper: every statement is prepared with bound parameters, never pasted text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace storagesim {

using DbValue = std::variant<std::nullptr_t, long long, std::string>;
using DbRow = std::vector<std::string>;  // NULL reads as the empty text

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Db {
  public:
    explicit Db(const std::string& file);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void exec(const std::string& sql, const std::vector<DbValue>& args = {});
    std::vector<DbRow> query(const std::string& sql, const std::vector<DbValue>& args = {});
    std::optional<DbRow> one(const std::string& sql, const std::vector<DbValue>& args = {});
    long long scalar(const std::string& sql, const std::vector<DbValue>& args = {},
                     long long dflt = 0);
    long long changes() const { return sqlite3_changes(db_); }
    // Moves whenever a row of the database changes, through this connection (rows written,
    // whether or not their transaction stays) or another one (a commit): equal values read
    // twice mean nothing changed between them. It names the connection's opening too, so
    // that a mark of an earlier opening never matches.
    std::string changeMark();
    void script(const std::string& sql);

    // Runs fn inside one transaction; rolls back when it throws.
    template <class Fn>
    void transaction(Fn&& fn) {
        exec("BEGIN IMMEDIATE");
        try {
            fn();
        } catch (...) {
            exec("ROLLBACK");
            throw;
        }
        exec("COMMIT");
    }

  private:
    // A prepared statement of the text, taken out of the kept ones (or made), and put back
    // reset once its rows are read: a call runs the same few queries again and again, and
    // preparing them anew cost more than running them. A statement is used by one caller at a
    // time; two at once each get their own.
    sqlite3_stmt* take(const std::string& sql);
    void giveBack(const std::string& sql, sqlite3_stmt* stmt);

    sqlite3* db_ = nullptr;
    std::string opened_;
    std::mutex keptMu_;
    std::unordered_multimap<std::string, sqlite3_stmt*> kept_;
};

}  // namespace storagesim
