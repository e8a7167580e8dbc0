/*
 * Keeps one small JSON file per access key id and recomputes the id's secret and token from a
 * 32-byte key each time they are asked for. Open comes first: it makes the folder and loads or
 * creates the key. Save and Load then turn records into files and back, and Sweep relies on Load
 * to decide what to delete. The same key and id give the same strings again, while a new key
 * changes them for ids already handed out.
 */
#include "Credentials.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "holo/core/Json.h"
#include "holo/core/Log.h"
#include "holo/io/Files.h"
#include "holo/io/Hash.h"

namespace holo::devcloud {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::string_view kAlnum =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Access key ids are ours ("STS." + letters and digits): anything else names no file.
bool IsOurId(const std::string& id) {
    // The id becomes a file name, so allowing only letters and digits after the prefix also keeps
    // path separators out. Lengths 5 to 63 pass.
    return id.size() > 4 && id.size() < 64 && id.starts_with("STS.") &&
           std::all_of(id.begin() + 4, id.end(),
                       [](char c) { return kAlnum.find(c) != std::string_view::npos; });
}

}  // namespace

std::optional<CredentialVault> CredentialVault::Open(const fs::path& dataDir) {
    CredentialVault vault;
    vault.m_folder = dataDir / "credentials";
    std::error_code ec;
    fs::create_directories(vault.m_folder, ec);
    fs::path keyFile = dataDir / "credential.key";
    // A key file of any other length counts as absent and is replaced below; secrets derived from
    // the old key then no longer match.
    if (auto bytes = ReadFileBytes(keyFile); bytes && bytes->size() == 32) {
        vault.m_key.assign(bytes->begin(), bytes->end());
        return vault;
    }
    std::string key(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), 32) != 1)
        return std::nullopt;
    // Written under a temporary name, synced and then renamed, so the final name holds a whole key
    // or none.
    fs::path temp = keyFile;
    temp += ".new" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::write(fd, key.data(), key.size()) == 32 && ::fsync(fd) == 0;
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), keyFile.c_str()) != 0) {
        fs::remove(temp, ec);
        spdlog::error("local cloud: cannot write the credential key in {}", dataDir.string());
        return std::nullopt;
    }
    vault.m_key = std::move(key);
    return vault;
}

// Joins HMAC rounds over "label#0", "label#1" and so on. A round yields at most 32 characters, so
// 40 need at least two rounds and 160 at least five.
std::string CredentialVault::Derive(const std::string& label, std::size_t length) const {
    std::string out;
    for (int round = 0; out.size() < length; ++round) {
        auto mac = HmacSha256(m_key, label + "#" + std::to_string(round));
        // Bytes 248 to 255 are skipped. 247 maps to index 61, the last character; 0 and 62 both
        // map to 'A'.
        for (std::uint8_t b : mac)
            if (out.size() < length && b < 248)  // 248 = 62 * 4: unbiased
                out.push_back(kAlnum[b % kAlnum.size()]);
    }
    return out;
}

std::string CredentialVault::Secret(const std::string& accessKeyId) const {
    return Derive("secret:" + accessKeyId, 40);
}

std::string CredentialVault::SecurityToken(const std::string& accessKeyId) const {
    return Derive("token:" + accessKeyId, 160);
}

bool CredentialVault::Save(const CredentialRecord& r) const {
    if (!IsOurId(r.accessKeyId))
        return false;
    Json j = Json::object();
    j["tokenId"] = r.tokenId;
    j["prefix"] = r.prefix;
    j["bucket"] = r.bucket;
    // Whole seconds only, so a reloaded expiry can lie up to a second before the saved one.
    j["expires"] =
        std::chrono::duration_cast<std::chrono::seconds>(r.expires.time_since_epoch()).count();
    std::string text = j.dump();
    return WriteFileAtomic(
        m_folder / r.accessKeyId,
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<CredentialRecord> CredentialVault::Load(const std::string& accessKeyId) const {
    if (!IsOurId(accessKeyId))
        return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(m_folder / accessKeyId, ec))
        return std::nullopt;
    auto text = ReadFileText(m_folder / accessKeyId);
    // Parsing does not throw here: bad JSON gives a discarded value, on which at() throws below,
    // so broken text and missing fields end the same way.
    Json j = text ? Json::parse(*text, nullptr, false) : Json();
    try {
        CredentialRecord r;
        r.accessKeyId = accessKeyId;
        r.tokenId = j.at("tokenId").get<std::int64_t>();
        r.prefix = j.at("prefix").get<std::string>();
        r.bucket = j.at("bucket").get<std::string>();
        r.expires = Clock::time_point(std::chrono::seconds(j.at("expires").get<std::int64_t>()));
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void CredentialVault::Sweep(Clock::time_point cutoff) const {
    std::error_code ec;
    // Paths are collected first, so nothing is removed while the folder is being iterated.
    std::vector<fs::path> files;
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec))
        files.push_back(it->path());
    for (const auto& file : files) {
        auto r = Load(file.filename().string());
        // A file that does not load goes too, whatever its name; a record expiring exactly at the
        // cutoff stays.
        if (!r || r->expires < cutoff)
            fs::remove(file, ec);
    }
}

}  // namespace holo::devcloud
