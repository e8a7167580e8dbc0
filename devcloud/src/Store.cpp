/*
 * Keeps token digests, object metadata and file registrations in one SQLite database, cloud.db,
 * inside the data folder. Open creates the folder, the database and the tables, and hands out a
 * store only when all of that worked. The query methods then share the single connection m_db and
 * hold m_mutex while they use it. Each builds a short-lived Statement, binds its values, steps it
 * and copies the results out before the statement is finalised. Database failures are logged here
 * and reach the caller as nullopt, false, zero or a shorter list, not as exceptions.
 */
#include "Store.h"

#include <sqlite3.h>

#include <memory>

#include "holo/core/Log.h"
#include "holo/io/Hash.h"

namespace holo::devcloud {

namespace {

// A prepared statement that finalises itself.
class Statement {
public:
    // A failed prepare leaves m_stmt null, which the bool conversion reports, so callers test the
    // object before they bind or step.
    Statement(sqlite3* db, const char* sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            spdlog::error("local cloud: cannot prepare a statement: {}", sqlite3_errmsg(db));
            m_stmt = nullptr;
        }
    }
    // Finalising a null statement does nothing, so this also suits an object whose prepare failed.
    ~Statement() { sqlite3_finalize(m_stmt); }
    // A copy would hold the same m_stmt and finalise it a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    // Parameters count from 1, while the columns read by Text and Int count from 0. Returning
    // *this lets callers chain the binds and end with Step.
    Statement& Bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary such as the result of
        // TokenDigest can be passed.
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int index, std::int64_t value) {
        sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code (logged).
    int Step() {
        int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            spdlog::error("local cloud: database error: {}", sqlite3_errmsg(m_db));
        return rc;
    }
    std::string Text(int column) const {
        // SQLite owns this buffer and may drop it at the next step or finalise, hence the copy
        // into a string. The byte count is asked for after the text, so it matches the UTF-8 form.
        // SQL NULL becomes an empty string.
        auto* p = sqlite3_column_text(m_stmt, column);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                 : std::string();
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Runs on every Open, so each statement must do nothing when its table exists; editing a column
// here does not alter a table already on disk. PutObject's ON CONFLICT clause relies on the
// (bucket, key) primary key, and AddToken's OR IGNORE on the unique digest.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS tokens (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    digest TEXT NOT NULL UNIQUE,
    prefix TEXT NOT NULL DEFAULT '',
    created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE IF NOT EXISTS objects (
    bucket TEXT NOT NULL,
    key TEXT NOT NULL,
    size INTEGER NOT NULL,
    etag TEXT NOT NULL,
    crc64 TEXT NOT NULL,
    content_type TEXT NOT NULL,
    file TEXT NOT NULL,
    stored TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
    PRIMARY KEY (bucket, key)
);
CREATE TABLE IF NOT EXISTS files (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    token_id INTEGER NOT NULL REFERENCES tokens(id),
    bucket TEXT NOT NULL,
    key TEXT NOT NULL,
    name TEXT NOT NULL,
    registered TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
    UNIQUE (token_id, bucket, key)
);
)sql";

}  // namespace

// AddToken and FindToken must hash the same way, since lookups compare this hex digest and the
// token itself is not written to the table.
std::string TokenDigest(const std::string& token) {
    return ToHex(Sha256(token));
}

Store::~Store() {
    if (m_db)
        sqlite3_close(m_db);
}

std::unique_ptr<Store> Store::Open(const std::filesystem::path& dataDir) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (ec) {
        spdlog::error("local cloud: cannot create data folder {}: {}", dataDir.string(),
                      ec.message());
        return nullptr;
    }
    // The store owns the handle from here on, so every early return below closes it through the
    // destructor. That matters even when opening fails, because SQLite usually still hands back a
    // handle that must be closed.
    std::unique_ptr<Store> store(new Store());
    std::string file = (dataDir / "cloud.db").string();
    if (sqlite3_open_v2(file.c_str(), &store->m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        spdlog::error("local cloud: cannot open {}: {}", file,
                      store->m_db ? sqlite3_errmsg(store->m_db) : "out of memory");
        return nullptr;
    }
    // A statement that meets a lock held by another connection retries for up to 5000 ms before it
    // fails as busy.
    sqlite3_busy_timeout(store->m_db, 5000);
    if (!store->Exec("PRAGMA journal_mode=WAL;") || !store->Exec(kSchema))
        return nullptr;
    return store;
}

// Runs all statements in the string, as kSchema needs, and discards any rows. It takes no lock
// itself; Open calls it before anyone else can have the store.
bool Store::Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        spdlog::error("local cloud: database error: {}", error ? error : "unknown");
        // The message was allocated by SQLite, so its own free function must release it.
        sqlite3_free(error);
        return false;
    }
    return true;
}

// Adding a known token is harmless: the insert is ignored, the update matches no row because the
// prefix is already set, and the existing record is returned. A new token that gets row id 7 ends
// up with the prefix "user-7". The inner block releases the mutex before FindToken locks it again.
std::optional<TokenRecord> Store::AddToken(const std::string& token) {
    {
        std::lock_guard lock(m_mutex);
        Statement insert(m_db, "INSERT OR IGNORE INTO tokens (digest) VALUES (?1)");
        if (!insert || insert.Bind(1, TokenDigest(token)).Step() != SQLITE_DONE)
            return std::nullopt;
        // The prefix follows the row id, so it never changes and never reveals the token.
        Statement prefix(
            m_db, "UPDATE tokens SET prefix = 'user-' || id WHERE digest = ?1 AND prefix = ''");
        if (!prefix || prefix.Bind(1, TokenDigest(token)).Step() != SQLITE_DONE)
            return std::nullopt;
    }
    return FindToken(token);
}

std::optional<TokenRecord> Store::FindToken(const std::string& token) {
    std::lock_guard lock(m_mutex);
    Statement find(m_db, "SELECT id, prefix FROM tokens WHERE digest = ?1");
    // An unknown token steps straight to SQLITE_DONE, so it gives nullopt just as a database error
    // does.
    if (!find || find.Bind(1, TokenDigest(token)).Step() != SQLITE_ROW)
        return std::nullopt;
    return TokenRecord{find.Int(0), find.Text(1)};
}

int Store::TokenCount() {
    std::lock_guard lock(m_mutex);
    Statement count(m_db, "SELECT COUNT(*) FROM tokens");
    return count && count.Step() == SQLITE_ROW ? static_cast<int>(count.Int(0)) : 0;
}

bool Store::PutObject(const ObjectRecord& o) {
    std::lock_guard lock(m_mutex);
    // A second put for the same bucket and key overwrites the row. The stored time is set
    // explicitly because a column default applies only to inserts.
    Statement put(m_db,
                  "INSERT INTO objects (bucket, key, size, etag, crc64, content_type, file) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                  "ON CONFLICT (bucket, key) DO UPDATE SET size = excluded.size, "
                  "etag = excluded.etag, crc64 = excluded.crc64, "
                  "content_type = excluded.content_type, file = excluded.file, "
                  "stored = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')");
    return put && put.Bind(1, o.bucket)
                          .Bind(2, o.key)
                          .Bind(3, static_cast<std::int64_t>(o.size))
                          .Bind(4, o.etag)
                          .Bind(5, o.crc64)
                          .Bind(6, o.contentType)
                          .Bind(7, o.file)
                          .Step() == SQLITE_DONE;
}

std::optional<ObjectRecord> Store::FindObject(const std::string& bucket, const std::string& key) {
    std::lock_guard lock(m_mutex);
    Statement find(m_db,
                   "SELECT size, etag, crc64, content_type, file FROM objects "
                   "WHERE bucket = ?1 AND key = ?2");
    if (!find || find.Bind(1, bucket).Bind(2, key).Step() != SQLITE_ROW)
        return std::nullopt;
    return ObjectRecord{bucket,       key,          static_cast<std::uint64_t>(find.Int(0)),
                        find.Text(1), find.Text(2), find.Text(3),
                        find.Text(4)};
}

// Registering the same token, bucket and key again keeps the id and replaces only the name. The
// lock spans both lookup and insert, so two threads sharing this store cannot both miss the row
// and then insert it.
std::optional<std::int64_t> Store::RegisterFile(std::int64_t tokenId, const std::string& bucket,
                                                const std::string& key, const std::string& name) {
    std::lock_guard lock(m_mutex);
    // Look up before inserting: an upsert takes an id from the sequence even when it only
    // updates, which would leave gaps between registrations.
    Statement find(m_db, "SELECT id FROM files WHERE token_id = ?1 AND bucket = ?2 AND key = ?3");
    if (!find)
        return std::nullopt;
    if (find.Bind(1, tokenId).Bind(2, bucket).Bind(3, key).Step() == SQLITE_ROW) {
        std::int64_t id = find.Int(0);
        Statement rename(m_db, "UPDATE files SET name = ?1 WHERE id = ?2");
        if (!rename || rename.Bind(1, name).Bind(2, id).Step() != SQLITE_DONE)
            return std::nullopt;
        return id;
    }
    Statement insert(m_db,
                     "INSERT INTO files (token_id, bucket, key, name) VALUES (?1, ?2, ?3, ?4)");
    if (!insert ||
        insert.Bind(1, tokenId).Bind(2, bucket).Bind(3, key).Bind(4, name).Step() != SQLITE_DONE)
        return std::nullopt;
    // The last row id belongs to the connection, so it must be read before the lock is released,
    // or another thread's insert could change it.
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(m_db));
}

std::vector<RegisteredFile> Store::ListFiles(const std::filesystem::path& dataDir) {
    std::lock_guard lock(m_mutex);
    std::vector<RegisteredFile> out;
    // The left join keeps registrations whose object has no row; COALESCE gives those size 0 and
    // an empty file name. Ordering by id lists them in the order they were first registered.
    Statement list(m_db,
                   "SELECT f.id, f.name, f.bucket, f.key, f.registered, t.prefix, "
                   "COALESCE(o.size, 0), COALESCE(o.file, '') FROM files f "
                   "JOIN tokens t ON t.id = f.token_id "
                   "LEFT JOIN objects o ON o.bucket = f.bucket AND o.key = f.key ORDER BY f.id");
    if (!list)
        return out;
    // An error ends the loop just as the last row does, leaving the rows read so far in the list.
    while (list.Step() == SQLITE_ROW) {
        RegisteredFile f;
        f.id = list.Int(0);
        f.name = list.Text(1);
        f.bucket = list.Text(2);
        f.key = list.Text(3);
        f.registered = list.Text(4);
        f.owner = list.Text(5);
        f.size = static_cast<std::uint64_t>(list.Int(6));
        std::string file = list.Text(7);
        // Joining an empty name would yield the data folder itself, so f.file stays unset when
        // there is no stored object.
        if (!file.empty())
            f.file = dataDir / file;
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace holo::devcloud
