// The local cloud's metadata in SQLite: bearer tokens (as SHA-256 digests, never the token
// itself), stored objects and registered files. Every statement is prepared with bound
// parameters. Thread-safe: one connection behind a mutex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "holo/devcloud/Server.h"

struct sqlite3;

namespace holo::devcloud {

struct TokenRecord {
    std::int64_t id = 0;
    std::string prefix;
};

struct ObjectRecord {
    std::string bucket;
    std::string key;
    std::uint64_t size = 0;
    std::string etag;
    std::string crc64;
    std::string contentType;
    std::string file;  // relative to the data folder
};

class Store {
public:
    ~Store();
    // Opens (creating when needed) DIR/cloud.db; null, with a logged reason, on failure.
    static std::unique_ptr<Store> Open(const std::filesystem::path& dataDir);

    // Adds a bearer token (idempotent) and returns its record.
    std::optional<TokenRecord> AddToken(const std::string& token);
    std::optional<TokenRecord> FindToken(const std::string& token);
    int TokenCount();

    bool PutObject(const ObjectRecord& object);
    std::optional<ObjectRecord> FindObject(const std::string& bucket, const std::string& key);

    // Registers an object for a token; the same object registered again keeps its id.
    std::optional<std::int64_t> RegisterFile(std::int64_t tokenId, const std::string& bucket,
                                             const std::string& key, const std::string& name);
    std::vector<RegisteredFile> ListFiles(const std::filesystem::path& dataDir);

private:
    Store() = default;
    bool Exec(const char* sql);

    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
};

std::string TokenDigest(const std::string& token);

}  // namespace holo::devcloud
