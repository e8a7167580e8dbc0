// Deployment settings: endpoint base addresses, the cache-password salt, the default bearer
// token, storage endpoint rules, time-outs and the debug switch. Read once from
// assets/deployment.json, or from the file named by HOLOSTAGE_DEPLOYMENT or --deployment.
// Secrets here are never logged.
#pragma once

#include <string>

namespace holostage {

struct Deployment {
    std::string assetBucketBase = "http://127.0.0.1:8765/content";
    std::string storeChina = "http://127.0.0.1:8765";
    std::string storeSingapore = "http://127.0.0.1:8765";
    std::string storeEurope = "http://127.0.0.1:8765";
    std::string cloudChina = "http://127.0.0.1:8765";
    std::string cloudSingapore = "http://127.0.0.1:8765";
    std::string cloudEurope = "http://127.0.0.1:8765";
    std::string cacheSalt = "K7mQ2xR.arc.nightowl";
    std::string defaultToken;
    // Region id + suffix = storage endpoint; scheme for the bucket host.
    std::string storageDomainSuffix = ".aliyuncs.com";
    std::string storageScheme = "https";
    // "v4" (default) or "v1".
    std::string storageSignature = "v4";
    double connectTimeoutSeconds = 15;
    // Abort a transfer slower than 1 byte/s for this long.
    double lowSpeedTimeSeconds = 60;
    // Size limits: the largest answer held in memory, the largest picture decoded (pixels),
    // what one package extraction may write (in all, per entry, expansion ratio).
    double maxDownloadBytes = 512.0 * 1024 * 1024;
    double maxPicturePixels = 8192.0 * 8192;
    double maxUnzipBytes = 2.0 * 1024 * 1024 * 1024;
    double maxUnzipEntryBytes = 1024.0 * 1024 * 1024;
    double maxUnzipRatio = 200;
    // Decoded texture (RGBA bytes) one model, and all models of the scene, may hold; pictures
    // past it are left out before they are decoded.
    double maxModelTextureBytes = 192.0 * 1024 * 1024;
    double maxSceneTextureBytes = 512.0 * 1024 * 1024;
    // Uploads: a file larger than multipartThresholdBytes goes in parts of multipartPartBytes,
    // multipartParallel at a time; each storage request is tried up to uploadAttempts times.
    double multipartThresholdBytes = 5.0 * 1024 * 1024;
    double multipartPartBytes = 1024.0 * 1024;
    double multipartParallel = 3;
    double uploadAttempts = 8;
    bool debug = false;

    // The settings in effect. Loaded on first use when Load() was not called.
    static Deployment& Current();
    // Reads `path` (or the default search when empty). Returns false and keeps the defaults,
    // with a logged reason, when the file is missing or malformed.
    static bool Load(const std::string& path = {});
    // The assets folder: the one set, else the one shipped with the running code (FindShipped),
    // else HOLO_ASSETS; empty when there is none.
    static std::string AssetsDirectory();
    static void SetAssetsDirectory(std::string dir);
    // A folder shipped with the system, found relative to the running code (the library or
    // the executable, then the process's executable): share/holostage/<relative> in its folder
    // or up to four folders above, as installed (bin/, lib/) and as the build tree mirrors it.
    // Empty unless it holds `marker`.
    static std::string FindShipped(const std::string& relative, const std::string& marker);
};

}  // namespace holostage
