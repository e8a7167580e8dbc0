/*
 * Loads files under the root with the loader registered for their extension and caches what it
 * returns. LoadAsset just queues a request; Update takes the queue and runs each entry through
 * LoadAssetNow on the calling thread, then calls the matching callback.
 */
#include "holo/framework/ResourceLoader.h"

#include <filesystem>

#include "holo/core/Log.h"
#include "holo/core/Time.h"

namespace holo::fw {

namespace fs = std::filesystem;

void ResourceLoader::RegisterLoader(const std::string& extension, Loader loader) {
    m_loaders[extension] = std::move(loader);
}

bool ResourceLoader::HasAsset(const std::string& assetName) const {
    return m_cache.count(assetName) || fs::exists(fs::path(m_root) / assetName);
}

void ResourceLoader::LoadAsset(const std::string& assetName, Success success, Failure failure) {
    m_pending.push_back({assetName, std::move(success), std::move(failure), Time::realtimeSinceStartup()});
}

std::any ResourceLoader::LoadAssetNow(const std::string& assetName, std::string* errorOut) {
    if (auto it = m_cache.find(assetName); it != m_cache.end()) return it->second;
    std::string error;
    const fs::path path = fs::path(m_root) / assetName;
    // The key includes the dot: "ui/Main.json" looks up ".json".
    auto loader = m_loaders.find(path.extension().string());
    std::any asset;
    if (loader == m_loaders.end()) {
        error = "no loader for '" + path.extension().string() + "' files";
    } else if (!fs::exists(path)) {
        error = "asset file '" + path.string() + "' does not exist";
    } else {
        try {
            asset = loader->second(path.string(), error);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!asset.has_value() && error.empty()) error = "the loader returned nothing";
    }
    // Failures are not cached, so a later request tries the file again.
    if (asset.has_value())
        m_cache[assetName] = asset;
    else
        spdlog::error("load asset '{}' failed: {}", assetName, error);
    if (errorOut) *errorOut = error;
    return asset;
}

void ResourceLoader::Update() {
    // Callbacks may call LoadAsset; those requests land in the emptied m_pending and wait for the
    // next Update.
    auto batch = std::move(m_pending);
    m_pending.clear();
    for (auto& request : batch) {
        std::string error;
        std::any asset = LoadAssetNow(request.assetName, &error);
        // Counts the time spent in the queue as well as the load itself.
        const float duration = static_cast<float>(Time::realtimeSinceStartup() - request.startedAt);
        if (asset.has_value()) {
            if (request.success) request.success(request.assetName, asset, duration);
        } else if (request.failure) {
            // The status is read back from the message text, so this phrase must match the one
            // LoadAssetNow writes.
            const bool missing = error.find("does not exist") != std::string::npos;
            request.failure(request.assetName, missing ? LoadStatus::NotExist : LoadStatus::AssetError, error);
        }
    }
}

}  // namespace holo::fw
