/*
 * Keeps the process-wide folders and the text tables derived from them and from the deployment
 * settings. Paths() fills the platform folders at first use, and the URL tables are built from
 * these when first read. SetPlatformPaths replaces the folders and rebuilds what depends on them;
 * from then on BeginRun and EndRun leave them alone. Screen and entity names are looked up by
 * their id's distance from 100.
 */
#include "bridge/AppConst.h"

#include <unistd.h>

#include <filesystem>

#include "bridge/Deployment.h"

namespace holostage {

namespace fs = std::filesystem;

namespace {
// chosenByHost marks folders given through SetPlatformPaths, which the run functions neither
// replace nor delete.
struct PlatformPaths {
    std::string persistent;
    std::string temporaryCache;
    std::string streamingAssets;
    bool chosenByHost = false;
};

// Grows with each name made, including the one Paths() makes at first use, so numbers may be
// skipped but do not repeat within the process.
int g_runCounter = 0;

// Makes the name only; no folder is created here.
std::string NewRunCache() {
    const std::string name =
        "run-" + std::to_string(::getpid()) + "-" + std::to_string(g_runCounter++);
    return (fs::temp_directory_path() / "holostage-cache" / name).string();
}

// Returns a reference to the one stored record, so callers change it in place. The lambda runs
// once, at the first call.
PlatformPaths& Paths() {
    static PlatformPaths paths = [] {
        PlatformPaths p;
        const char* home = std::getenv("HOME");
        // An unset or empty HOME falls back to a folder under the system's temporary directory.
        const fs::path base = home && *home ? fs::path(home) / ".local/share/holostage"
                                            : fs::temp_directory_path() / "holostage-data";
        p.persistent = base.string();
        p.temporaryCache = NewRunCache();
        p.streamingAssets = (fs::path(Deployment::AssetsDirectory()) / "StreamingAssets").string();
        return p;
    }();
    return paths;
}

// Created once; ResourcePath is seeded from the platform before any command arrives.
struct AppConstInit {
    AppConstInit() {
        // A resource path the host has already sent is kept; the platform folder fills in only
        // when there is none.
        if (AppConst::ResourcePath.empty()) AppConst::SetResourcePath(Paths().persistent);
    }
};
}  // namespace

// "/data" gives "/data/Model" and "/data/AssetBundle". Assigning ResourcePath directly would leave
// the two folders behind.
void AppConst::SetResourcePath(const std::string& path) {
    ResourcePath = path;
    ModelDirectory = (fs::path(path) / "Model").string();
    AssetBundleDirectory = (fs::path(path) / "AssetBundle").string();
}

std::string AppConst::PersistentDataPath() { return Paths().persistent; }
std::string AppConst::TemporaryCachePath() { return Paths().temporaryCache; }
std::string AppConst::StreamingAssetsPath() { return Paths().streamingAssets; }

void AppConst::SetPlatformPaths(std::string persistent, std::string temporaryCache,
                                std::string streamingAssets) {
    // The folders must be replaced before the next two calls, which both read them.
    Paths() = PlatformPaths{std::move(persistent), std::move(temporaryCache),
                            std::move(streamingAssets), true};
    SetResourcePath(Paths().persistent);
    URL::Rebuild();
}

void AppConst::BeginRun() {
    PlatformPaths& p = Paths();
    if (p.chosenByHost)
        return;
    // Persistent data is not touched, so it carries over from run to run.
    p.temporaryCache = NewRunCache();
    p.streamingAssets = (fs::path(Deployment::AssetsDirectory()) / "StreamingAssets").string();
}

void AppConst::EndRun() {
    PlatformPaths& p = Paths();
    if (p.chosenByHost)
        return;
    // Empty working folders go; any file left (a video handed to the host) stays.
    std::error_code ec;
    // Folders are collected first and removed after the walk, so the iterator does not lose the
    // folder it stands in.
    std::vector<fs::path> folders;
    for (auto it = fs::recursive_directory_iterator(p.temporaryCache, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_directory(ec))
            folders.push_back(it->path());
    // The walk lists a parent before its children, so going backwards removes a/b before a.
    // fs::remove does not delete a folder with something in it; that error is ignored, which is
    // how folders with files survive.
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) fs::remove(*f, ec);
    fs::remove(p.temporaryCache, ec);
}

// --- URL ---

std::array<std::string, 17>& URL::value() {
    // A local static exists from its first use, so the table can be read during the start-up of
    // other static objects.
    static std::array<std::string, 17> table;
    return table;
}
std::array<std::string, 5>& URL::localValue() {
    static std::array<std::string, 5> table;
    return table;
}

void URL::Rebuild() {
    // Built once, at the first rebuild, to seed ResourcePath.
    static AppConstInit init;
    const Deployment& d = Deployment::Current();
    const std::string& bucket = d.assetBucketBase;
    // The order must follow URL::Index: CHINA is 8 and reads the ninth entry, d.storeChina. The
    // first entry must not be empty, since Value takes an empty one to mean that the table is not
    // built yet.
    value() = {
        "URL",
        bucket + "/assets/Android/path/modelpath",
        bucket + "/assets/Android/path/characterpath",
        bucket + "/assets/Android/path/pricetagpath",
        bucket + "/assets/Android/pricetag",
        bucket + "/assets/Android/effetcs",
        "/#/forget",
        "/#/signup",
        d.storeChina,
        d.storeSingapore,
        d.storeEurope,
        "/orvo/rest/v1/upload/token",
        "/orvo/rest/v1/upload/fileObject",
        "/#/3d_maker/",
        d.cloudChina,
        d.cloudSingapore,
        d.cloudEurope,
    };
    const std::string streaming = AppConst::StreamingAssetsPath();
    localValue() = {
        "URL",
        streaming + "/Android/path/modelpath",
        streaming + "/Android/path/characterpath",
        streaming + "/Android/path/pricetagpath",
        streaming + "/Android/pricetag",
    };
}

// The reference points into the table, so a later Rebuild changes the text behind it; copy it to
// keep the old value.
const std::string& URL::Value(Index index) {
    if (value()[0].empty()) Rebuild();
    return value()[static_cast<std::size_t>(index)];
}

const std::string& URL::LocalValue(LocalIndex index) {
    if (localValue()[0].empty()) Rebuild();
    return localValue()[static_cast<std::size_t>(index)];
}

// --- Layer ---

const std::string& Layer::Value(Index index) {
    static const std::array<std::string, 8> names = {"LayerName", "Character", "Model", "Picture",
                                                     "Template", "Effects", "PriceTag", "PostPrecessing"};
    return names[static_cast<std::size_t>(index)];
}

// --- Names ---

namespace {
// Entries follow the enum without gaps: MainForm is 116 and so stands at index 16. A new screen
// needs its name here and the upper limit 119 raised in ToString and ParseUIFormId.
constexpr const char* kFormNames[] = {
    "BackgroundForm", "FreeCreateForm", "TemplateCreateForm", "TimeLineForm", "CommonButtonForm",
    "CommonEditForm", "PictureEditorForm", "VTextEditorForm", "LabelEditForm", "PasterEditorForm",
    "CommonLoadingForm", "MiNiLoadingForm", "NormalToastForm", "RenderSettingForm", "ShowPasterForm",
    "HttpErrorToastForm", "MainForm", "ChooseModuleForm", "RenderingForm", "RenderResultForm"};
constexpr const char* kEntityNames[] = {"VTextEntity", "LabelEntity", "ModelEntity", "EffectEntity",
                                        "PictureEntity", "PasterEntity", "TemplateEntity", "SphereEntity",
                                        "ToolVTextEntity", "HologramEntity"};
}  // namespace

const char* ToString(UIFormId id) {
    const int v = static_cast<int>(id);
    // The range test keeps Undefined (0) and stray values from reading outside the table.
    return v >= 100 && v <= 119 ? kFormNames[v - 100] : "";
}

const char* ToString(EntityId id) {
    const int v = static_cast<int>(id);
    return v >= 100 && v <= 109 ? kEntityNames[v - 100] : "";
}

bool ParseUIFormId(const std::string& name, UIFormId& out) {
    // Names must match exactly, including case. An unknown name returns false and leaves the
    // output as it was.
    for (int v = 100; v <= 119; ++v)
        if (name == kFormNames[v - 100]) {
            out = static_cast<UIFormId>(v);
            return true;
        }
    return false;
}

}  // namespace holostage
