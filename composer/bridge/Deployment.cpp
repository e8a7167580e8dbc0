/*
 * Finds the settings file, lays its values over the built-in defaults and keeps the result in one
 * process-wide object. Current() hands out that object and loads it on first use; Load() may run
 * earlier or again with another path, and refills the same object in place. The assets folder is
 * worked out separately, by walking up from the running code's own file, and supplies the settings
 * path when neither the caller nor the environment names one.
 */
#include "bridge/Deployment.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <holo/core/Json.h>
#include <holo/core/Log.h>

namespace holostage {

namespace fs = std::filesystem;

namespace {
// A function-local static is built on first use, so the folder can be set even while other files'
// statics are still being initialised. Empty means no folder was set.
std::string& AssetsDirOverride() {
    static std::string dir;
    return dir;
}
bool g_loaded = false;

// The file of the code running this (a shared library or an executable), then the process's.
std::vector<fs::path> CodeFiles() {
    std::vector<fs::path> files;
    std::error_code ec;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&CodeFiles), &info) && info.dli_fname && *info.dli_fname) {
        fs::path file = fs::canonical(info.dli_fname, ec);
        if (!ec)
            files.push_back(std::move(file));
    }
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // The process's file is left out when it equals the first entry, so an executable that
    // contains this code is not searched twice.
    if (!ec && (files.empty() || files.front() != exe))
        files.push_back(std::move(exe));
    return files;
}

// Overwrites `out` only when the key is present, not null and convertible, so one bad value costs
// that setting alone and the rest of the file still counts.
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
        // Load() calls Current() to reach this same object; with the flag already up, that inner
        // call returns at once instead of loading again.
        g_loaded = true;
        Load();
    }
    return settings;
}

std::string Deployment::FindShipped(const std::string& relative, const std::string& marker) {
    std::error_code ec;
    for (const fs::path& file : CodeFiles()) {
        fs::path dir = file.parent_path();
        // For code in /opt/x/bin this tries /opt/x/bin, /opt/x, /opt and then /, each with
        // share/holostage/<relative> appended.
        for (int up = 0; up <= 4 && !dir.empty(); ++up, dir = dir.parent_path()) {
            const fs::path candidate = dir / "share" / "holostage" / relative;
            if (fs::exists(candidate / marker, ec))
                return candidate.string();
            // The parent of a root directory is the root itself, never empty, so the loop has to
            // stop here or it would test the root again.
            if (dir == dir.root_path())
                break;
        }
    }
    return {};
}

std::string Deployment::AssetsDirectory() {
    if (!AssetsDirOverride().empty()) return AssetsDirOverride();
    // Searched once per process and remembered even when nothing was found; the folder set by hand
    // is looked at on every call.
    static const std::string shipped = FindShipped("assets", "deployment.json");
    if (!shipped.empty())
        return shipped;
    if (const char* env = std::getenv("HOLO_ASSETS"); env && *env) return env;
    return {};
}

void Deployment::SetAssetsDirectory(std::string dir) { AssetsDirOverride() = std::move(dir); }

bool Deployment::Load(const std::string& requested) {
    // Raised before Current() is called, which would otherwise read the default file before the
    // requested one.
    g_loaded = true;
    Deployment& s = Current();
    // Back to the defaults first, so a key absent from this file does not keep its value from an
    // earlier load, and a failed load leaves plain defaults.
    s = Deployment{};
    std::string path = requested;
    if (path.empty())
        if (const char* env = std::getenv("HOLOSTAGE_DEPLOYMENT"); env && *env) path = env;
    // With no assets folder this becomes plain "deployment.json", looked up in the working
    // directory.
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
    Read(j, "maxModelTextureBytes", s.maxModelTextureBytes);
    Read(j, "maxSceneTextureBytes", s.maxSceneTextureBytes);
    Read(j, "multipartThresholdBytes", s.multipartThresholdBytes);
    Read(j, "multipartPartBytes", s.multipartPartBytes);
    Read(j, "multipartParallel", s.multipartParallel);
    Read(j, "uploadAttempts", s.uploadAttempts);
    Read(j, "debug", s.debug);
    // Said once per file: a process that reads the same settings again has nothing new to say.
    static std::string said;
    if (said != path)
        spdlog::info("deployment settings read from '{}'", path);
    said = path;
    return true;
}

}  // namespace holostage
