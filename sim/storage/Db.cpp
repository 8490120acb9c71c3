/*
 * Runs SQL over one SQLite connection and keeps its prepared statements for reuse. query does the
 * central work: it takes a statement for the SQL text, binds the values, reads the rows as text
 * and hands the statement back, even when a step throws. exec, one and scalar are thin layers over
 * it, while script goes straight to SQLite. The kept statements are shared between callers under
 * their own mutex; the connection itself is opened in SQLite's serialized mode.
 */
#include "sim/storage/Db.h"

#include <unistd.h>

#include <chrono>

namespace storagesim {

Db::Db(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        // SQLite can hand out a handle even when opening fails, and the destructor does not run
        // for a constructor that throws. So the handle is closed here, once its message is copied.
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError("cannot open " + file + ": " + msg);
    }
    sqlite3_busy_timeout(db_, 5000);
    opened_ = std::to_string(static_cast<long long>(getpid())) + "." +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;");
}

std::string Db::changeMark() {
    // The total counts this connection's own writes, which data_version leaves out; data_version
    // moves on commits by other connections.
    return opened_ + "." + std::to_string(sqlite3_total_changes64(db_)) + "." +
           std::to_string(scalar("PRAGMA data_version"));
}

Db::~Db() {
    // sqlite3_close refuses a connection that still has unfinalized statements, so they go first.
    for (auto& [sql, stmt] : kept_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

sqlite3_stmt* Db::take(const std::string& sql) {
    {
        std::lock_guard lk(keptMu_);
        auto it = kept_.find(sql);
        if (it != kept_.end()) {
            sqlite3_stmt* stmt = it->second;
            kept_.erase(it);
            return stmt;
        }
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw DbError(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    }
    return stmt;
}

void Db::giveBack(const std::string& sql, sqlite3_stmt* stmt) {
    // Texts made with their values in them would each be kept: the store stays bounded.
    constexpr size_t kMostKept = 512;
    // A statement left in the middle of its rows would hold its read transaction open while kept.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    {
        std::lock_guard lk(keptMu_);
        if (kept_.size() < kMostKept) {
            kept_.emplace(sql, stmt);
            return;
        }
    }
    sqlite3_finalize(stmt);
}

void Db::script(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw DbError(msg);
    }
}

namespace {

void bind(sqlite3_stmt* stmt, const std::vector<DbValue>& args) {
    int i = 1;
    for (const auto& a : args) {
        if (std::holds_alternative<std::nullptr_t>(a))
            sqlite3_bind_null(stmt, i);
        else if (auto* n = std::get_if<long long>(&a))
            sqlite3_bind_int64(stmt, i, *n);
        else {
            const auto& t = std::get<std::string>(a);
            sqlite3_bind_text(stmt, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        }
        ++i;
    }
}

}  // namespace

std::vector<DbRow> Db::query(const std::string& sql, const std::vector<DbValue>& args) {
    struct Taken {
        Db& db;
        const std::string& sql;
        sqlite3_stmt* s;
        // A failed prepare throws before st exists, so nothing is given back. When a step fails,
        // the error text is built before this destructor resets the statement.
        ~Taken() { db.giveBack(sql, s); }
    } st{*this, sql, take(sql)};
    bind(st.s, args);
    std::vector<DbRow> rows;
    for (;;) {
        int rc = sqlite3_step(st.s);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) throw DbError(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
        DbRow row;
        int n = sqlite3_column_count(st.s);
        for (int c = 0; c < n; ++c) {
            const unsigned char* t = sqlite3_column_text(st.s, c);
            row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void Db::exec(const std::string& sql, const std::vector<DbValue>& args) {
    query(sql, args);
}

std::optional<DbRow> Db::one(const std::string& sql, const std::vector<DbValue>& args) {
    auto rows = query(sql, args);
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

// No row, a NULL and an empty text all give dflt; a first column of "42" gives 42. Text that does
// not begin with a number makes std::stoll throw.
long long Db::scalar(const std::string& sql, const std::vector<DbValue>& args, long long dflt) {
    auto r = one(sql, args);
    if (!r || r->empty() || (*r)[0].empty()) return dflt;
    return std::stoll((*r)[0]);
}

}  // namespace storagesim
