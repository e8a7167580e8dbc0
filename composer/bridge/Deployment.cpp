#include "bridge/Deployment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <holo/core/Json.h>
#include <holo/core/Log.h>

namespace holostage {

namespace fs = std::filesystem;

namespace {
std::string& AssetsDirOverride() {
    static std::string dir;
    return dir;
}
bool g_loaded = false;

template <class T>
void Read(const holo::Json& j, const char* key, T& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    try {
        out = it->get<T>();
    } catch (const std::exception&) {
        spdlog::warn("deployment setting '{}' has the wrong type; default kept", key);
    }
}
}  // namespace

Deployment& Deployment::Current() {
    static Deployment settings;
    if (!g_loaded) {
        g_loaded = true;
        Load();
    }
    return settings;
}

std::string Deployment::AssetsDirectory() {
    if (!AssetsDirOverride().empty()) return AssetsDirOverride();
    if (const char* env = std::getenv("HOLO_ASSETS"); env && *env) return env;
    if (fs::exists("assets/deployment.json")) return fs::absolute("assets").string();
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (fs::path dir = exe.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
            if (fs::exists(dir / "assets" / "deployment.json")) return (dir / "assets").string();
    }
    return fs::absolute("assets").string();
}

void Deployment::SetAssetsDirectory(std::string dir) { AssetsDirOverride() = std::move(dir); }

bool Deployment::Load(const std::string& requested) {
    g_loaded = true;
    Deployment& s = Current();
    s = Deployment{};
    std::string path = requested;
    if (path.empty())
        if (const char* env = std::getenv("HOLOSTAGE_DEPLOYMENT"); env && *env) path = env;
    if (path.empty()) path = (fs::path(AssetsDirectory()) / "deployment.json").string();

    std::ifstream in(path);
    if (!in) {
        spdlog::warn("deployment settings '{}' not found; built-in defaults used", path);
        return false;
    }
    holo::Json j = holo::Json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        spdlog::error("deployment settings '{}' are not a JSON object; built-in defaults used", path);
        return false;
    }
    Read(j, "assetBucketBase", s.assetBucketBase);
    if (auto store = j.find("store"); store != j.end() && store->is_object()) {
        Read(*store, "china", s.storeChina);
        Read(*store, "singapore", s.storeSingapore);
        Read(*store, "europe", s.storeEurope);
    }
    if (auto cloud = j.find("cloud"); cloud != j.end() && cloud->is_object()) {
        Read(*cloud, "china", s.cloudChina);
        Read(*cloud, "singapore", s.cloudSingapore);
        Read(*cloud, "europe", s.cloudEurope);
    }
    Read(j, "cacheSalt", s.cacheSalt);
    Read(j, "defaultToken", s.defaultToken);
    Read(j, "storageDomainSuffix", s.storageDomainSuffix);
    Read(j, "storageScheme", s.storageScheme);
    Read(j, "storageSignature", s.storageSignature);
    Read(j, "connectTimeoutSeconds", s.connectTimeoutSeconds);
    Read(j, "lowSpeedTimeSeconds", s.lowSpeedTimeSeconds);
    Read(j, "maxDownloadBytes", s.maxDownloadBytes);
    Read(j, "maxPicturePixels", s.maxPicturePixels);
    Read(j, "maxUnzipBytes", s.maxUnzipBytes);
    Read(j, "maxUnzipEntryBytes", s.maxUnzipEntryBytes);
    Read(j, "maxUnzipRatio", s.maxUnzipRatio);
    Read(j, "debug", s.debug);
    spdlog::info("deployment settings read from '{}'", path);
    return true;
}

}  // namespace holostage
