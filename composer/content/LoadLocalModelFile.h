// Model packages: a zip holding one model (FBX, OBJ, glTF or glb) and the pictures of its parts.
//
// DownLoadZipFile downloads a package once and, once its model has imported, keeps a
// password-protected copy of it in AppConst::ModelDirectory; every load extracts the package
// (or that copy) into a working folder under <temporary cache>/unzip/<name>, imports the model,
// fills each part's texture slots from the pictures by file-name suffix, gives glass parts
// (names ending in "boli") the shared glass material, hands the model's root to the callback
// once and deletes the working files. The working folder never lies inside a cache folder,
// whatever the package's name.
//
// Packages keep their folders: the cache copy holds every file under its path in the package,
// so a texture the model names as "tex/Body_D.jpg" is found on every load. A package whose
// files all sit in one top folder (what "compress this folder" makes) is read as that folder's
// content. The model is the first model file at the top of the content, else the first one in
// a subfolder; the naming rules see the top-level files first, then the pictures of the
// subfolders, each group in name order.
//
// Each load keeps its own record, so a load started while another runs does not disturb it.
// All steps run on the main thread except the model import, which reports back there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <holo/core/Node.h>
#include <holo/render/Material.h>
#include <holo/render/MeshRenderer.h>

namespace holostage {

class LoadLocalModelFile {
public:
    using CallBack = std::function<void(holo::Node* model)>;
    // Why a load stopped: the download failed (the network-failure notice is already open), or
    // the package itself cannot be used (bad address, damaged archive, no model, import error).
    enum class Failure { Network, Package };
    // Told why a load stopped, so a caller can take its loading indicator down and tell the
    // user. The callback is then not called.
    using FailCallBack = std::function<void(Failure kind, const std::string& reason)>;

    // The file-name endings of model files a package may hold (case ignored).
    static bool IsModelFile(const std::filesystem::path& file);
    // The folder whose content is the package: `folder`, or the single folder it holds when
    // it holds nothing else (hidden files and "__MACOSX" do not count), repeatedly.
    static std::filesystem::path ContentRoot(const std::filesystem::path& folder);

    static inline const std::string GlassSuffix = "boli";

    // The package at `zipFilePath` ("…/<name>.zip"). A null callback keeps the one stored by an
    // earlier call. Returns at once.
    static void DownLoadZipFile(const std::string& zipFilePath, CallBack downloadCallBack,
                                FailCallBack onFailed = {});

    // The cache-copy password of package `str`, from the deployment's salt.
    static std::string Encrypt(const std::string& str);

    // The shared glass material ("Material/Glass"), loaded once.
    static std::shared_ptr<holo::Material> Glass();

    // One slot of the texture table: material property and file-name suffixes, in order.
    struct TextureSlot {
        const char* property;
        std::vector<std::string> suffixes;
    };
    static const std::vector<TextureSlot>& TextureSlots();

    // Whether a part uses per-part mode: a picture "<part name>…_N" exists (case ignored).
    static bool CorrectTexture(const std::string& partName, const std::vector<std::string>& stems);
    // The picture for one slot, or -1. Per-part mode: "(name).*(suffixes)" at the end, case
    // ignored; shared mode: the first stem ending in a suffix, exact case.
    static int FindPerPartTexture(const std::string& partName,
                                  const std::vector<std::string>& suffixes,
                                  const std::vector<std::string>& stems);
    static int FindSharedTexture(const std::vector<std::string>& suffixes,
                                 const std::vector<std::string>& stems);

    // Where the pieces of a load live (for tests and tools).
    static std::string WorkingDirectory(const std::string& name);
    static std::string DownloadedArchive(const std::string& name);
    static std::string CacheCopy(const std::string& name);

    struct Load;

private:
    static void ExtractAndLoad(const std::shared_ptr<Load>& load, bool fromCache);
    static void FirstLoad(const std::shared_ptr<Load>& load);
    static void LoadModel(const std::shared_ptr<Load>& load);
    static void WriteCacheCopy(const Load& load);
    // A cache copy without a usable model is deleted and the package downloaded once more;
    // false when there is nothing left to try.
    static bool RetryWithoutCacheCopy(const std::shared_ptr<Load>& load);
    static void OnLoadModelSuccess(const std::shared_ptr<Load>& load, holo::Node* root);
    static void SetupMaterial(const std::shared_ptr<Load>& load, holo::MeshRenderer* renderer,
                              bool perPart);
    static void SetUpTexture(const std::shared_ptr<Load>& load, holo::MeshRenderer* renderer,
                             const std::string& property, int file);
    static void IsSetUpTextureEnd(const std::shared_ptr<Load>& load);
    static void Fail(const std::shared_ptr<Load>& load, const std::string& reason,
                     Failure kind = Failure::Package);
    static void ClearTempFiles(const Load& load);

    static inline CallBack callBack;
};

}  // namespace holostage
