/*
 * Holds the folders, service addresses and names that the rest of the application looks up.
 * Paths() picks the platform folders on first use, and SetPlatformPaths lets the host replace
 * them, after which BeginRun and EndRun leave them alone. Otherwise each run gets a fresh working
 * folder from BeginRun, and EndRun moves an unsent video to the output folder before deleting the
 * rest. The URL tables are built from the deployment on the first lookup, which also seeds
 * ResourcePath if it is still empty. All of this is process-wide state without locks of its own.
 */
#include "bridge/AppConst.h"

#include <unistd.h>

#include <filesystem>

#include <spdlog/spdlog.h>

#include <holo/io/StaleFiles.h>

#include "bridge/Deployment.h"

namespace holostage {

namespace fs = std::filesystem;

namespace {
struct PlatformPaths {
    std::string persistent;
    std::string temporaryCache;
    std::string streamingAssets;
    // Marks folders supplied through SetPlatformPaths. They belong to the host, so EndRun must not
    // delete the cache among them.
    bool chosenByHost = false;
};

// Counts the working folders named by this process, so that two runs in it never share one.
int g_runCounter = 0;

std::string NewRunCache() {
    // The process id separates programs running at the same time and the counter separates runs
    // within one: process 4120 gets run-4120-0, then run-4120-1. Only the name is made here, not
    // the folder.
    const std::string name =
        "run-" + std::to_string(::getpid()) + "-" + std::to_string(g_runCounter++);
    return (fs::temp_directory_path() / "holostage-cache" / name).string();
}

PlatformPaths& Paths() {
    static PlatformPaths paths = [] {
        PlatformPaths p;
        // The data home of the XDG base directories, as every desktop program keeps its own.
        const char* data = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        // An empty or relative XDG_DATA_HOME is passed over in favour of HOME, and without HOME
        // the temporary folder serves: /data gives /data/holostage, while data falls through to
        // the next choice.
        const fs::path base = data && *data && fs::path(data).is_absolute()
                                  ? fs::path(data) / "holostage"
                              : home && *home ? fs::path(home) / ".local/share/holostage"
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
        // The test for empty keeps a path that was set before the first table build from being
        // overwritten by the default.
        if (AppConst::ResourcePath.empty()) AppConst::SetResourcePath(Paths().persistent);
    }
};
}  // namespace

void AppConst::SetResourcePath(const std::string& path) {
    // The two folders below are derived from this path, so it should be changed through this
    // function; assigning ResourcePath alone would leave them pointing at the old place.
    ResourcePath = path;
    ModelDirectory = (fs::path(path) / "Model").string();
    AssetBundleDirectory = (fs::path(path) / "AssetBundle").string();
}

std::string AppConst::PersistentDataPath() { return Paths().persistent; }
std::string AppConst::TemporaryCachePath() { return Paths().temporaryCache; }
std::string AppConst::StreamingAssetsPath() { return Paths().streamingAssets; }

void AppConst::SetPlatformPaths(std::string persistent, std::string temporaryCache,
                                std::string streamingAssets) {
    Paths() = PlatformPaths{std::move(persistent), std::move(temporaryCache),
                            std::move(streamingAssets), true};
    // What was derived from the old folders has to follow: the resource folders here, and the
    // local URL table, which embeds the streaming assets path, in the next line.
    SetResourcePath(Paths().persistent);
    URL::Rebuild();
}

void AppConst::BeginRun() {
    PlatformPaths& p = Paths();
    if (p.chosenByHost)
        return;
    // The persistent folder is kept from run to run; only the working folder is new, and the
    // assets folder is read again from the deployment.
    p.temporaryCache = NewRunCache();
    p.streamingAssets = (fs::path(Deployment::AssetsDirectory()) / "StreamingAssets").string();
}

void AppConst::EndRun() {
    PlatformPaths& p = Paths();
    if (p.chosenByHost)
        return;
    // A finished video (renamed after its title) and its cover are still here only when their
    // upload did not finish: they are the user's, not working files. Recordings still named by
    // the recorder were never finished; they go with the rest (unpacked models, frames).
    std::error_code ec;
    const fs::path cache = p.temporaryCache;
    fs::path video;
    // The error code forms keep the scan from throwing. A working folder that was never created
    // sets ec, so the loop body does not run.
    for (auto it = fs::directory_iterator(cache, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const fs::path file = it->path();
        // RunFilePid recognises names the recorder gives to its own files, so an .mp4 without such
        // a name is one that was finished and renamed.
        if (it->is_regular_file(ec) && file.extension() == ".mp4" &&
            !holo::RunFilePid(file.filename().string()))
            video = file;
    }
    // An error from the scan, such as a missing folder, must not be mistaken for one from the
    // steps that follow.
    ec.clear();
    if (!video.empty()) {
        const std::string kept = KeepAsOutput(video.string(), video.filename().string());
        if (!kept.empty())
            spdlog::warn("the video whose upload did not finish is kept at '{}'", kept);
        const fs::path cover = cache / "Screenshot.png";
        if (fs::is_regular_file(cover, ec)) {
            // The cover takes the video's name so the two stay together: Trip.mp4 is joined by
            // Trip.png.
            const std::string keptCover =
                KeepAsOutput(cover.string(), video.stem().string() + ".png");
            if (!keptCover.empty())
                spdlog::warn("its cover is kept at '{}'", keptCover);
        }
    }
    // Must come after the moves above, since it deletes everything still in the folder.
    fs::remove_all(cache, ec);
    if (ec)
        spdlog::warn("the run's working folder '{}' could not be removed: {}", cache.string(),
                     ec.message());
}

namespace {
std::string g_outputDirectory;
}

std::string AppConst::OutputDirectory() {
    // A folder set explicitly wins. Otherwise the path is worked out at each call, so it follows
    // later changes of ResourcePath.
    if (!g_outputDirectory.empty())
        return g_outputDirectory;
    return (fs::path(ResourcePath.empty() ? Paths().persistent : ResourcePath) / "Output").string();
}

void AppConst::SetOutputDirectory(std::string folder) {
    g_outputDirectory = std::move(folder);
}

std::string AppConst::KeepAsOutput(const std::string& file, const std::string& name) {
    const fs::path folder = OutputDirectory();
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path wanted(name);
    fs::path target = folder / wanted;
    // An existing file is not replaced: if clip.mp4 is taken, clip-2.mp4 is tried, then
    // clip-3.mp4, and so on. The upper limit keeps the search finite.
    for (int n = 2; fs::exists(target, ec) && n < 10000; ++n)
        target = folder /
                 (wanted.stem().string() + "-" + std::to_string(n) + wanted.extension().string());
    ec.clear();
    // A rename within one file system moves the file without copying its data, so it is tried
    // first even for large videos.
    fs::rename(file, target, ec);
    if (ec) {
        // Another file system: copy, then let the working copy go.
        ec.clear();
        fs::copy_file(file, target, ec);
        if (!ec)
            fs::remove(file, ec);
        ec.clear();
        // Whether the target exists decides the result; an empty return tells the caller that
        // nothing was kept.
        if (!fs::exists(target, ec)) {
            spdlog::error("'{}' could not be kept in the output folder '{}'", file,
                          folder.string());
            return {};
        }
    }
    return target.string();
}

// --- URL ---

std::array<std::string, 17>& URL::value() {
    // Being local to the function, the table is constructed on first use, so it can be reached
    // from other static initialisers in any order.
    static std::array<std::string, 17> table;
    return table;
}
std::array<std::string, 5>& URL::localValue() {
    static std::array<std::string, 5> table;
    return table;
}

void URL::Rebuild() {
    // Constructed on the first call only, and before the tables, so ResourcePath is seeded once
    // however often they are rebuilt.
    static AppConstInit init;
    const Deployment& d = Deployment::Current();
    const std::string& bucket = d.assetBucketBase;
    // Order matters: Value() uses the enum's number as the position, so an entry moved or inserted
    // here needs the same change in URL::Index. Entries that begin with a slash are paths without
    // a host.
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

const std::string& URL::Value(Index index) {
    // Entry 0 holds fixed text once the table is built, so finding it empty means Rebuild has not
    // run yet.
    if (value()[0].empty()) Rebuild();
    // The reference points into the shared table and Rebuild assigns new text in place, so a
    // caller that needs the old value must copy it. The index is not range-checked.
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
// The position is the enum value minus 100, so 116 is MainForm. Names must stay in the order of
// the UIFormId values, and a new one also needs the limit 119 raised in ToString and
// ParseUIFormId.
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
    // A value outside the table gives an empty string rather than null, so the result can be
    // printed without a test.
    return v >= 100 && v <= 119 ? kFormNames[v - 100] : "";
}

const char* ToString(EntityId id) {
    const int v = static_cast<int>(id);
    // Same scheme with ten names: 106 gives TemplateEntity, and 110 gives an empty string.
    return v >= 100 && v <= 109 ? kEntityNames[v - 100] : "";
}

// The name must match exactly, including case; when none does, out keeps the value it had.
bool ParseUIFormId(const std::string& name, UIFormId& out) {
    for (int v = 100; v <= 119; ++v)
        if (name == kFormNames[v - 100]) {
            out = static_cast<UIFormId>(v);
            return true;
        }
    return false;
}

}  // namespace holostage
