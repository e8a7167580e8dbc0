// Temporary storage credentials that outlive a restart of the local cloud, as the service's
// own do: the record (owner, prefix, bucket, expiry) is kept in DIR/credentials/<id>, and the
// secret and security token are derived from a key of the data folder (DIR/credential.key,
// readable by its owner only), so neither is ever written down.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "holo/devcloud/Server.h"

namespace holo::devcloud {

struct CredentialRecord {
    std::string accessKeyId;
    std::int64_t tokenId = 0;
    std::string prefix;
    std::string bucket;
    Clock::time_point expires;
};

class CredentialVault {
public:
    // Reads or creates the data folder's key; nothing (logged) when it cannot.
    static std::optional<CredentialVault> Open(const std::filesystem::path& dataDir);

    std::string Secret(const std::string& accessKeyId) const;
    std::string SecurityToken(const std::string& accessKeyId) const;

    bool Save(const CredentialRecord& record) const;
    std::optional<CredentialRecord> Load(const std::string& accessKeyId) const;
    // Forgets records that expired before `cutoff`.
    void Sweep(Clock::time_point cutoff) const;

private:
    std::string Derive(const std::string& label, std::size_t length) const;
    std::filesystem::path m_folder;
    std::string m_key;
};

}  // namespace holo::devcloud
