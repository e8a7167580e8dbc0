// Model packages: a zip holding one FBX or OBJ model and the pictures of its parts.
//
// DownLoadZipFile downloads a package once and keeps a password-protected copy of it in
// AppConst::ModelDirectory; every load extracts the package (or that copy) into a working
// folder under <temporary cache>/unzip/<name>, imports the model, fills each part's texture
// slots from the pictures by file-name suffix, gives glass parts (names ending in "boli") the
// shared glass material, hands the model's root to the callback once and deletes the working
// files. The working folder never lies inside a cache folder, whatever the package's name.
//
// Each load keeps its own record, so a load started while another runs does not disturb it.
// All steps run on the main thread except the model import, which reports back there.
#pragma once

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
    // Told why a load stopped (download, extraction or import failure), so a caller can take
    // its loading indicator down. The callback is then not called.
    using FailCallBack = std::function<void(const std::string& reason)>;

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
    static void OnLoadModelSuccess(const std::shared_ptr<Load>& load, holo::Node* root);
    static void SetupMaterial(const std::shared_ptr<Load>& load, holo::MeshRenderer* renderer,
                              bool perPart);
    static void SetUpTexture(const std::shared_ptr<Load>& load, holo::MeshRenderer* renderer,
                             const std::string& property, int file);
    static void IsSetUpTextureEnd(const std::shared_ptr<Load>& load);
    static void Fail(const std::shared_ptr<Load>& load, const std::string& reason);
    static void ClearTempFiles(const Load& load);
    static void KeepCacheCopy(const Load& load);

    static inline CallBack callBack;
};

}  // namespace holostage
