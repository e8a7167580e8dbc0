// Asynchronous asset loading by address with success and failure callbacks on the main thread.
// Loaders are registered per file extension (".json" layouts, ".glb" bundles, ".xml" text...)
// by the modules that understand them; an asset is loaded once and cached as a shared object.
// Results are delivered on a later frame, never inside the call, like any asynchronous load.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace holo::fw {

enum class LoadStatus { Ok, NotExist, NotReady, TypeError, AssetError };

class ResourceLoader {
public:
    // Turns the bytes of a file into an asset; returns an empty std::any (and sets `error`) on
    // failure.
    using Loader = std::function<std::any(const std::string& path, std::string& error)>;
    using Success = std::function<void(const std::string& assetName, const std::any& asset, float duration)>;
    using Failure = std::function<void(const std::string& assetName, LoadStatus status, const std::string& error)>;

    // Assets are looked up under this root ("ui/FreeCreateForm.json" -> root/ui/FreeCreateForm.json).
    void SetRoot(std::string root) { m_root = std::move(root); }
    const std::string& Root() const { return m_root; }
    void RegisterLoader(const std::string& extension, Loader loader);

    void LoadAsset(const std::string& assetName, Success success, Failure failure = {});
    // Synchronous form for start-up and tools; nullopt-like empty any on failure (logged).
    std::any LoadAssetNow(const std::string& assetName, std::string* error = nullptr);
    bool HasAsset(const std::string& assetName) const;
    void Unload(const std::string& assetName) { m_cache.erase(assetName); }
    // Delivers the loads queued in earlier frames; called by the framework once per frame.
    void Update();
    int PendingCount() const { return static_cast<int>(m_pending.size()); }

private:
    struct Request {
        std::string assetName;
        Success success;
        Failure failure;
        double startedAt;
    };
    std::string m_root;
    std::map<std::string, Loader> m_loaders;
    std::map<std::string, std::any> m_cache;
    std::vector<Request> m_pending;
};

}  // namespace holo::fw
