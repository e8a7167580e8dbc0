// Process-wide state of the composer, the fixed endpoint and layer tables, and the identifiers
// of screens and item kinds. Created at first use, lives until the process ends; main thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace holostage {

struct AppConst {
    struct ModeName {
        static constexpr const char* Free = "free";
        static constexpr const char* Template = "template";
        static constexpr const char* Tool3D = "3dTool";
    };

    static inline bool IsDebug = false;
    static inline std::string Mode;
    static inline bool TemplateIsNew = true;
    // Selections that arrived before the free creation screen was open; run by the timeline.
    static inline std::vector<std::function<void()>> SelectMaterialActions;
    static inline std::string ResourcePath;
    // Salt of the model-cache password; a deployment setting.
    static inline std::string PassWord = "K7mQ2xR.arc.nightowl";
    static inline std::string ModelDirectory;
    static inline std::string AssetBundleDirectory;
    // [0] top inset, [1] bottom inset, in screen pixels.
    static inline std::array<int32_t, 2> ScreenOffset{0, 0};

    // Replaces ResourcePath and derives both content directories from it.
    static void SetResourcePath(const std::string& path);
    // The platform directories: persistent data, temporary cache, read-only streaming assets.
    static std::string PersistentDataPath();
    static std::string TemporaryCachePath();
    static std::string StreamingAssetsPath();
    // Set by the host integration before start-up (tests point them at scratch folders).
    static void SetPlatformPaths(std::string persistent, std::string temporaryCache,
                                 std::string streamingAssets);
    // Each run of the system works in its own temporary cache,
    // <system temp>/holostage-cache/run-<pid>-<n> (n counts runs in the process), so two
    // processes or two runs never touch each other's working files. Paths set through
    // SetPlatformPaths are kept. EndRun moves what the run kept for the user (the video and
    // cover of an upload that did not finish) to the output folder and removes the run's folder.
    static void BeginRun();
    static void EndRun();

    // Where files handed to the host or the user go (saved clips, videos whose upload did not
    // finish): the folder set here, else "Output" in the current ResourcePath. No sweep looks
    // there; only their owner removes them.
    static std::string OutputDirectory();
    static void SetOutputDirectory(std::string folder);
    // Moves `file` into the output folder as `name` (a free variant of it when taken) and
    // returns the new path; empty (and a log line) when it cannot be moved.
    static std::string KeepAsOutput(const std::string& file, const std::string& name);
};

class URL {
public:
    enum class Index {
        ID = 0,
        MODELPATH,
        CHARACTERPATH,
        PRICETAGPATH,
        PRICETAG,
        EFFECTS,
        FORGET,
        REGISTER,
        CHINA,
        SINGAPORE,
        EUROPE,
        UPLOADTOKEN,
        GETFILEID,
        STORE,
        CLOUDCHINA,
        CLOUDSINGAPORE,
        CLOUDEUROPE,
    };
    enum class LocalIndex { ID = 0, MODELPATH, CHARACTERPATH, PRICETAGPATH, PRICETAG };

    static const std::string& Value(Index index);
    static const std::string& LocalValue(LocalIndex index);
    // Rebuilds both tables from the deployment settings and the platform paths.
    static void Rebuild();

private:
    static std::array<std::string, 17>& value();
    static std::array<std::string, 5>& localValue();
};

class Layer {
public:
    enum class Index { LAYERINDEX = 0, CHARACTER, MODEL, PICTURE, TEMPLATE, EFFECTS, PRICETAG, POSTPRECESSING };
    static const std::string& Value(Index index);
};

enum class UIFormId : uint8_t {
    Undefined = 0,
    BackgroundForm = 100,
    FreeCreateForm = 101,
    TemplateCreateForm = 102,
    TimeLineForm = 103,
    CommonButtonForm = 104,
    CommonEditForm = 105,
    PictureEditorForm = 106,
    VTextEditorForm = 107,
    LabelEditForm = 108,
    PasterEditorForm = 109,
    CommonLoadingForm = 110,
    MiNiLoadingForm = 111,
    NormalToastForm = 112,
    RenderSettingForm = 113,
    ShowPasterForm = 114,
    HttpErrorToastForm = 115,
    MainForm = 116,
    ChooseModuleForm = 117,
    RenderingForm = 118,
    RenderResultForm = 119,
};

enum class EntityId : uint8_t {
    VTextEntity = 100,
    LabelEntity = 101,
    ModelEntity = 102,
    EffectEntity = 103,
    PictureEntity = 104,
    PasterEntity = 105,
    TemplateEntity = 106,
    SphereEntity = 107,
    ToolVTextEntity = 108,
    HologramEntity = 109,
};

// Names for logs, dumps and runner scripts; "" for values outside the tables.
const char* ToString(UIFormId id);
const char* ToString(EntityId id);
bool ParseUIFormId(const std::string& name, UIFormId& out);

// The host's material record of a loaded content node.
struct MyMaterial {
    std::string Type;
    std::string ID;
};

}  // namespace holostage
