/*
 * Turns a package address into a textured model in the scene, through steps that pass one shared
 * Load record along. DownLoadZipFile chooses between cache copy and download; both meet in
 * ExtractAndLoad, then LoadModel starts the import and OnLoadModelSuccess visits the renderers.
 * The lambdas given to the downloader, importer and picture streams hold the record and keep it
 * alive between steps. Texture slots are counted as they settle, and the last one ends the load in
 * IsSetUpTextureEnd; Fail is the other way out. An unusable cache copy sends the record back to
 * FirstLoad.
 */
#include "content/LoadLocalModelFile.h"

#include <holo/assets/ModelImporter.h>
#include <holo/assets/TextureBudget.h>
#include <holo/assets/Resources.h>
#include <holo/core/Engine.h>
#include <holo/io/Files.h>
#include <holo/io/HttpUrl.h>
#include <holo/io/Zip.h>

#include <spdlog/spdlog.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "bridge/AppConst.h"
#include "content/ContentNames.h"
#include "content/InterfaceWithServer.h"

namespace holostage {
namespace fs = std::filesystem;

// One load from start to finish.
struct LoadLocalModelFile::Load {
    std::string url;
    std::string name;
    CallBack callBack;
    FailCallBack onFailed;
    std::string zipDirectory;
    std::string zipFile;       // the downloaded archive; empty on a cache hit
    std::string modelZipFile;  // the cache copy
    bool fromCache = false;
    fs::path root;  // the package's content: zipDirectory or its one top folder
    // Top-level files of every type come first, then the pictures from subfolders. An index into
    // this list identifies a picture throughout the load, so the order must not change once the
    // slots are being filled.
    std::vector<fs::path> files;
    std::vector<std::string> stems;  // file names without extension, same order
    // Renderers that take textures; glass parts are not counted.
    int renderCount = 0;
    // Slots that are settled, whether filled, left empty or failed. Compared with renderCount to
    // find the end of the load.
    int renderedIndex = 0;
    bool visited = false;
    bool finished = false;
    bool retriedAfterBadCache = false;
    // A weak handle: the scene owns the node and may remove it while pictures are still loading.
    holo::Ref<holo::Node> model;
    // One fetch per picture, shared by every slot that wants it.
    std::map<int, std::shared_ptr<TextureStream>> fetches;
    // What the model's pictures may take, shared with the importer; pictures past it are
    // never fetched.
    std::shared_ptr<holo::TextureBudget> budget;
    // Indices into `files` that the budget turned down, remembered so that a picture is neither
    // read nor judged again for the next slot.
    std::set<int> overBudget;
};

namespace {

// Puts a backslash before each character with a meaning in a regular expression, so "Leg(1)"
// becomes "Leg\(1\)" and matches only that literal text.
std::string EscapeForPattern(const std::string& text) {
    static const std::string special = R"(\^$.|?*+()[]{})";
    std::string out;
    for (char c : text) {
        if (special.find(c) != std::string::npos) {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    // The length test must come first: with a shorter `s` the unsigned subtraction would wrap to a
    // huge position and compare would throw.
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Folders and files that archivers add and that are no part of a package's content.
bool IsArchiverLitter(const fs::path& entry) {
    const std::string name = entry.filename().string();
    return name.empty() || name[0] == '.' || name == "__MACOSX";
}

// Only the file's extension is lowered, so the list must hold lower-case entries with their dot:
// "A.PNG" matches ".png".
bool HasExtension(const fs::path& file, std::initializer_list<const char*> extensions) {
    std::string ext = file.extension().string();
    for (char& c : ext) {
        // The cast is needed because tolower is undefined for negative values, which plain char
        // can hold for non-ASCII bytes.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char* e : extensions) {
        if (ext == e) {
            return true;
        }
    }
    return false;
}

// Every file below `folder` (not its top level), litter left out, in path order.
std::vector<fs::path> FilesInSubfolders(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator top(folder, ec), end; !ec && top != end; top.increment(ec)) {
        std::error_code typeEc;
        // Links are passed over, here and for files below, so the walk stays inside the package
        // folder.
        if (!top->is_directory(typeEc) || top->is_symlink(typeEc) ||
            IsArchiverLitter(top->path())) {
            continue;
        }
        for (fs::recursive_directory_iterator it(top->path(), ec), stop; !ec && it != stop;
             it.increment(ec)) {
            if (IsArchiverLitter(it->path())) {
                if (it->is_directory(typeEc)) {
                    // Must be called before the next increment, which would otherwise descend into
                    // the litter folder.
                    it.disable_recursion_pending();
                }
                continue;
            }
            if (it->is_regular_file(typeEc) && !it->is_symlink(typeEc)) {
                out.push_back(it->path());
            }
        }
    }
    // Directory order is unspecified, and the later searches take the first match; sorting makes
    // the same package give the same result on each load.
    std::sort(out.begin(), out.end());
    return out;
}

std::string Join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += sep;
        // Only the parts are escaped. The separator goes in raw, so "|" keeps its meaning as an
        // alternation: {"_C", "_D"} gives "_C|_D".
        out += EscapeForPattern(parts[i]);
    }
    return out;
}

}  // namespace

// --- Names and places ---

std::string LoadLocalModelFile::Encrypt(const std::string& str) {
    // The cache copy is written and later opened with this value, so it must come out the same for
    // a name from one run to the next. After a change of salt, old copies fail to open and
    // ExtractAndLoad replaces them by a download.
    return EncryptWithSalt(AppConst::PassWord, str);
}

std::string LoadLocalModelFile::WorkingDirectory(const std::string& name) {
    return (fs::path(AppConst::TemporaryCachePath()) / "unzip" / name).string();
}

std::string LoadLocalModelFile::DownloadedArchive(const std::string& name) {
    return (fs::path(AppConst::TemporaryCachePath()) / (name + ".zip")).string();
}

std::string LoadLocalModelFile::CacheCopy(const std::string& name) {
    return (fs::path(AppConst::ModelDirectory) / name).string();
}

// IsSetUpTextureEnd expects six settled slots per renderer, one for each row here; a row added or
// removed needs that factor changed too. "_AO" and "_Ao" are both listed because the shared lookup
// compares exact case.
const std::vector<LoadLocalModelFile::TextureSlot>& LoadLocalModelFile::TextureSlots() {
    static const std::vector<TextureSlot> slots = {
        {"_MainTex", {"_C", "_D"}},        {"_BumpMap", {"_N"}},
        {"_MetallicGlossMap", {"_M"}},     {"_SpecGlossMap", {"_R"}},
        {"_OcclusionMap", {"_AO", "_Ao"}}, {"_EmissionMap", {"_E"}},
    };
    return slots;
}

// All glass parts point at this one object, so a change to it shows on each of them. The fallback
// is kept as well: once it is made, the resource is not tried again.
std::shared_ptr<holo::Material> LoadLocalModelFile::Glass() {
    static std::shared_ptr<holo::Material> glass;
    if (!glass) {
        glass = holo::Resources::LoadMaterial("Material/Glass");
        if (!glass) {
            // Keep glass parts see-through even without the resource.
            glass = holo::Material::Create("Glass");
            glass->name = "Glass";
        }
    }
    return glass;
}

bool LoadLocalModelFile::IsModelFile(const fs::path& file) {
    static const std::regex modelRegex("(.fbx|.obj|.glb|.gltf)$", std::regex::icase);
    return std::regex_search(file.filename().string(), modelRegex);
}

// Steps down while a folder holds exactly one folder and no file besides litter, for at most eight
// levels. With Chair/Chair.fbx in the archive, the first pass finds one folder and enters Chair;
// the second finds a file and stops there. An empty folder also stops the search and is returned
// as it is.
fs::path LoadLocalModelFile::ContentRoot(const fs::path& folder) {
    fs::path root = folder;
    for (int depth = 0; depth < 8; ++depth) {
        std::error_code ec;
        fs::path only;
        int folders = 0, files = 0;
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            if (IsArchiverLitter(it->path())) {
                continue;
            }
            std::error_code typeEc;
            if (it->is_directory(typeEc) && !it->is_symlink(typeEc)) {
                ++folders;
                only = it->path();
            } else {
                // Links count as files, so a linked folder ends the descent instead of being
                // entered.
                ++files;
            }
        }
        if (files != 0 || folders != 1) {
            break;
        }
        root = only;
    }
    return root;
}

// --- Texture conventions ---

bool LoadLocalModelFile::CorrectTexture(const std::string& partName,
                                        const std::vector<std::string>& stems) {
    // Names may hold pattern characters; they stand for themselves.
    const std::regex textureRegex("(" + EscapeForPattern(partName) + ").*(_N)$", std::regex::icase);
    for (const std::string& stem : stems) {
        if (std::regex_search(stem, textureRegex)) {
            return true;
        }
    }
    return false;
}

// The lowest index wins, so a top-level picture is preferred to one from a subfolder. "Leg" with
// {"_C", "_D"} over the stems "Arm_C", "Leg_D" gives 1.
int LoadLocalModelFile::FindPerPartTexture(const std::string& partName,
                                           const std::vector<std::string>& suffixes,
                                           const std::vector<std::string>& stems) {
    const std::regex textureRegex(
        "(" + EscapeForPattern(partName) + ").*(" + Join(suffixes, "|") + ")$", std::regex::icase);
    for (std::size_t i = 0; i < stems.size(); ++i) {
        if (std::regex_search(stems[i], textureRegex)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The outer loop runs over the stems, so file order decides and not suffix order: with {"_C",
// "_D"} the stems "a_D", "b_C" give 0.
int LoadLocalModelFile::FindSharedTexture(const std::vector<std::string>& suffixes,
                                          const std::vector<std::string>& stems) {
    for (std::size_t i = 0; i < stems.size(); ++i) {
        for (const std::string& suffix : suffixes) {
            if (EndsWith(stems[i], suffix)) {
                return static_cast<int>(i);
            }
        }
    }
    return -1;
}

// --- The load ---

void LoadLocalModelFile::DownLoadZipFile(const std::string& zipFilePath, CallBack downloadCallBack,
                                         FailCallBack onFailed) {
    // The stored callback is shared by all calls, while the load gets its own copy; a later call
    // with another callback does not redirect a load that is already running.
    if (downloadCallBack) {
        callBack = std::move(downloadCallBack);
    }
    auto load = std::make_shared<Load>();
    load->url = zipFilePath;
    load->callBack = callBack;
    load->onFailed = std::move(onFailed);
    auto name = PackageNameFromUrl(zipFilePath);
    if (!name) {
        // No paths are set at this point, so the cleanup in Fail finds nothing to delete.
        Fail(load, "the package address does not name a usable .zip file");
        return;
    }
    load->name = *name;
    load->zipDirectory = WorkingDirectory(load->name);
    load->modelZipFile = CacheCopy(load->name);
    // The existence of the copy alone makes a hit; the address is then not contacted unless the
    // copy turns out to be unusable.
    if (holo::PathExists(load->modelZipFile)) {
        ExtractAndLoad(load, /*fromCache=*/true);
    } else {
        FirstLoad(load);
    }
}

void LoadLocalModelFile::FirstLoad(const std::shared_ptr<Load>& load) {
    auto* server = InterfaceWithServer::Instance();
    if (!server) {
        Fail(load, "no engine to download with");
        return;
    }
    // The error callback comes later, when the server object may be gone; the weak handle then
    // yields null and only the notice is skipped.
    holo::Ref<InterfaceWithServer> serverRef(server);
    // The archive goes straight to disk as it arrives.
    const std::string archive = DownloadedArchive(load->name);
    if (!holo::CreateFolders(fs::path(archive).parent_path())) {
        Fail(load, "the downloaded package cannot be stored");
        return;
    }
    server->DownLoadFileTo(
        load->url, archive, {},
        [load, archive] {
            // Recorded only once the archive is complete. From here on ClearTempFiles deletes it
            // with the working folder.
            load->zipFile = archive;
            ExtractAndLoad(load, /*fromCache=*/false);
        },
        [load, serverRef](const HttpError& error) {
            spdlog::error("Model package {} could not be downloaded: {}", load->name,
                          error.message);
            if (auto* s = serverRef.Get()) {
                s->ShowHttpErrorToast();
            }
            Fail(load, error.message, Failure::Network);
        });
}

void LoadLocalModelFile::ExtractAndLoad(const std::shared_ptr<Load>& load, bool fromCache) {
    load->fromCache = fromCache;
    holo::CreateFolders(load->zipDirectory);
    if (fromCache) {
        auto result = holo::ExtractZip(load->modelZipFile, load->zipDirectory, Encrypt(load->name));
        if (!result.ok) {
            // Damaged, or written with another salt: it would fail every time.
            spdlog::warn("Model cache copy {} cannot be opened ({}); downloading it again",
                         load->name, result.error);
            holo::RemovePath(load->modelZipFile);
            // Whatever was extracted before the error must go too, or it would mix with the files
            // of the new download.
            holo::RemovePath(load->zipDirectory);
            if (load->retriedAfterBadCache) {
                Fail(load, "the package cannot be extracted");
                return;
            }
            load->retriedAfterBadCache = true;
            FirstLoad(load);
            return;
        }
    } else {
        // Unlike the cache copy, the downloaded archive is opened without a password.
        auto result = holo::ExtractZip(load->zipFile, load->zipDirectory);
        if (!result.ok) {
            spdlog::error("Model package {} cannot be extracted: {}", load->name, result.error);
            Fail(load, "the package cannot be extracted");
            return;
        }
        // Refused entries are only logged; the rest of the package still loads.
        for (const std::string& entry : result.refused) {
            spdlog::warn("Model package {}: entry '{}' leads outside the package; left out",
                         load->name, entry);
        }
    }
    LoadModel(load);
}

// The cache copy: every file of the working folder under its path there, under the package
// password, written beside its place and renamed so that a half-written copy never counts as
// a hit. Written only once the model has imported, so a package that cannot be used is never
// taken from the cache.
void LoadLocalModelFile::WriteCacheCopy(const Load& load) {
    std::vector<holo::ZipWriteEntry> entries;
    const fs::path folder(load.zipDirectory);
    std::vector<fs::path> all = holo::ListTopLevelFiles(folder);
    for (fs::path& f : FilesInSubfolders(folder)) {
        all.push_back(std::move(f));
    }
    for (const fs::path& f : all) {
        // Paths are relative to the working folder and not to load.root, so a wrapping folder
        // stays in the copy and ContentRoot finds it again on a cache hit. generic_string gives
        // the forward slashes that zip entries use.
        entries.push_back({f.lexically_relative(folder).generic_string(), f, {}});
    }
    holo::ZipWriteOptions options;
    options.password = Encrypt(load.name);
    const std::string temp = load.modelZipFile + ".part";
    std::string error;
    if (!entries.empty() && holo::CreateFolders(AppConst::ModelDirectory) &&
        holo::WriteZip(temp, entries, options, &error)) {
        std::error_code ec;
        // A failed rename or write costs only the cache: the load goes on, and the next one
        // downloads the package again.
        fs::rename(temp, load.modelZipFile, ec);
        if (ec) {
            spdlog::warn("Model cache copy {} not kept: {}", load.name, ec.message());
            holo::RemovePath(temp);
        }
    } else {
        spdlog::warn("Model cache copy {} not written: {}", load.name, error);
        holo::RemovePath(temp);
    }
}

void LoadLocalModelFile::LoadModel(const std::shared_ptr<Load>& load) {
    load->root = ContentRoot(load->zipDirectory);
    load->files = holo::ListTopLevelFiles(load->root);
    // Marks where the top-level files end, since pictures from subfolders are appended to the same
    // list below.
    const std::size_t topLevel = load->files.size();
    const std::vector<fs::path> deeper = FilesInSubfolders(load->root);
    for (const fs::path& f : deeper) {
        if (HasExtension(f, {".png", ".jpg", ".jpeg", ".tga", ".bmp"})) {
            load->files.push_back(f);
        }
    }
    // A load that falls back from a bad cache copy comes through here twice. `files` is assigned
    // anew but stems are appended, so leftovers would shift each index away from its file.
    load->stems.clear();
    for (const fs::path& f : load->files) {
        load->stems.push_back(f.stem().string());
    }
    std::optional<fs::path> modelFile;
    // The top level is searched first, and subfolders only if it holds no model; within each, the
    // first match is taken.
    for (std::size_t i = 0; i < topLevel && !modelFile; ++i) {
        // "._Model.obj" beside Model.obj is an archiver's resource fork, not a model.
        if (IsModelFile(load->files[i]) && !IsArchiverLitter(load->files[i])) {
            modelFile = load->files[i];
        }
    }
    for (std::size_t i = 0; i < deeper.size() && !modelFile; ++i) {
        if (IsModelFile(deeper[i])) {
            modelFile = deeper[i];
        }
    }
    if (!modelFile) {
        spdlog::error("Model package {} holds no model file (FBX, OBJ, glTF or glb)", load->name);
        if (!RetryWithoutCacheCopy(load)) {
            Fail(load, "the package holds no model file");
        }
        return;
    }
    holo::ModelImportOptions options;
    options.alphaCutoutMaterials = false;
    options.importLights = false;
    options.importCameras = false;
    options.textureFolder = load->root;
    load->budget = std::make_shared<holo::TextureBudget>(load->name);
    options.textureBudget = load->budget;
    holo::ModelImporter::ImportAsync(
        *modelFile, options,
        [load, model = modelFile->filename().string()](std::unique_ptr<holo::Node> root,
                                                       const std::string& error) {
            if (!root) {
                spdlog::error("Model package {}: {} could not be imported: {}", load->name, model,
                              error);
                if (!RetryWithoutCacheCopy(load)) {
                    Fail(load, "the model cannot be imported");
                }
                return;
            }
            // Must come before the load can end, because the copy is made from the working folder,
            // which the cleanup deletes.
            if (!load->fromCache) {
                WriteCacheCopy(*load);
            }
            holo::Engine* engine = holo::Engine::Current();
            if (!engine) {
                Fail(load, "no engine to place the model in");
                return;
            }
            // Ownership moves to the scene here; `node` is only borrowed from now on.
            holo::Node* node = engine->Scene().AddChild(std::move(root));
            OnLoadModelSuccess(load, node);
        });
}

// True means a new download is under way and the caller must simply return; false means the caller
// has to call Fail. The bad copy is deleted before the retry, and fromCache becomes false in the
// next extraction, so a second failure ends the load.
bool LoadLocalModelFile::RetryWithoutCacheCopy(const std::shared_ptr<Load>& load) {
    if (!load->fromCache) {
        return false;
    }
    // A copy that no longer gives a model would fail every time: the package is fetched anew.
    holo::RemovePath(load->modelZipFile);
    holo::RemovePath(load->zipDirectory);
    if (load->retriedAfterBadCache) {
        return false;
    }
    spdlog::warn("Model cache copy {} gives no model; downloading the package again", load->name);
    load->retriedAfterBadCache = true;
    FirstLoad(load);
    return true;
}

void LoadLocalModelFile::OnLoadModelSuccess(const std::shared_ptr<Load>& load, holo::Node* root) {
    load->renderCount = 0;
    load->renderedIndex = 0;
    load->model = root;
    for (holo::MeshRenderer* renderer : root->GetComponentsInChildren<holo::MeshRenderer>()) {
        const std::string& partName = renderer->node()->Name();
        if (EndsWith(partName, GlassSuffix)) {
            // Fills each material place with the same glass, three for a renderer with three
            // materials. One with none still gets a single entry.
            std::vector<std::shared_ptr<holo::Material>> glass(
                std::max<std::size_t>(1, renderer->MaterialCount()), Glass());
            renderer->SetSharedMaterials(std::move(glass));
            continue;
        }
        // Counted before its slots are set up, since some of them settle at once and are weighed
        // against this number.
        ++load->renderCount;
        SetupMaterial(load, renderer, CorrectTexture(partName, load->stems));
    }
    // Only now may the count end the load: slots that finished during the visit must not.
    load->visited = true;
    // Needed for models with no slot left waiting: if all parts are glass, 0 of 0 slots are due
    // and no picture would ever trigger the end.
    IsSetUpTextureEnd(load);
}

void LoadLocalModelFile::SetupMaterial(const std::shared_ptr<Load>& load,
                                       holo::MeshRenderer* renderer, bool perPart) {
    const std::string partName = renderer->node()->Name();
    for (const TextureSlot& slot : TextureSlots()) {
        // The mode holds for the whole renderer. A part in per-part mode that has no picture for a
        // slot gets -1 and leaves it empty; it does not fall back to the shared pictures.
        const int file = perPart ? FindPerPartTexture(partName, slot.suffixes, load->stems)
                                 : FindSharedTexture(slot.suffixes, load->stems);
        SetUpTexture(load, renderer, slot.property, file);
    }
}

// Each way through must add exactly one to renderedIndex and then call IsSetUpTextureEnd. A missed
// count would leave the load waiting for ever, and a double one would end it before the last
// picture arrives.
void LoadLocalModelFile::SetUpTexture(const std::shared_ptr<Load>& load,
                                      holo::MeshRenderer* renderer, const std::string& property,
                                      int file) {
    if (file < 0) {
        ++load->renderedIndex;
        IsSetUpTextureEnd(load);
        return;
    }
    if (!load->fetches.contains(file) && !load->overBudget.contains(file)) {
        // The picture's header says what it would take decoded, before anything is decoded.
        const fs::path& path = load->files[static_cast<std::size_t>(file)];
        auto bytes = holo::ReadFileBytes(path);
        // A file that cannot be read skips the budget and goes on to the fetch, whose error
        // handler then settles the slot.
        if (bytes && load->budget && !load->budget->Admit(path.filename().string(), *bytes)) {
            load->overBudget.insert(file);
        }
    }
    if (load->overBudget.contains(file)) {
        ++load->renderedIndex;
        IsSetUpTextureEnd(load);
        return;
    }
    // Creates an empty entry on first use. Later slots that want the same picture find the stream
    // in it and only subscribe.
    auto& stream = load->fetches[file];
    if (!stream) {
        auto* server = InterfaceWithServer::Instance();
        if (!server) {
            ++load->renderedIndex;
            IsSetUpTextureEnd(load);
            return;
        }
        stream =
            server->DownLoadTexture(holo::FileUrl(load->files[static_cast<std::size_t>(file)]));
    }
    holo::Ref<holo::MeshRenderer> target(renderer);
    const std::string fileName = load->files[static_cast<std::size_t>(file)].filename().string();
    stream->Subscribe(
        [load, target, property](const std::shared_ptr<holo::Texture2D>& texture) {
            if (load->budget) {
                load->budget->Track(texture);
            }
            // The renderer may have been removed while the picture loaded. The texture is then
            // dropped, but the slot still counts below.
            if (auto* r = target.Get()) {
                for (holo::Material* m : r->materials()) {
                    m->SetTexture(property, texture);
                }
            }
            ++load->renderedIndex;
            IsSetUpTextureEnd(load);
        },
        [load, fileName](const std::string& error) {
            // A picture that cannot be read leaves its slot empty rather than the load unfinished.
            spdlog::warn("Model package {}: texture {} cannot be loaded ({}); slot left empty",
                         load->name, fileName, error);
            ++load->renderedIndex;
            IsSetUpTextureEnd(load);
        });
}

void LoadLocalModelFile::IsSetUpTextureEnd(const std::shared_ptr<Load>& load) {
    // Two textured renderers need 2 * 6 = 12 settled slots. `visited` holds back an early end:
    // after the first renderer's six slots the count could already be even although more renderers
    // follow.
    if (load->finished || !load->visited || load->renderedIndex < load->renderCount * 6) {
        return;
    }
    // Set before the callback so that nothing the callback does can end this load a second time.
    load->finished = true;
    // Breaks a reference cycle: the record holds the streams, and their subscribers hold the
    // record.
    load->fetches.clear();
    holo::Node* model = load->model.Get();
    if (!model) {
        spdlog::warn("Model package {} finished after its model was removed", load->name);
    } else if (load->callBack) {
        load->callBack(model);
    }
    ClearTempFiles(*load);
}

void LoadLocalModelFile::Fail(const std::shared_ptr<Load>& load, const std::string& reason,
                              Failure kind) {
    if (load->finished) {
        return;
    }
    // Marked and cleaned up before onFailed runs, so that the handler may start the same package
    // again without this load deleting the new one's files afterwards.
    load->finished = true;
    ClearTempFiles(*load);
    if (load->onFailed) {
        load->onFailed(kind, reason);
    }
}

// Runs at the end of successful and failed loads alike. Paths that were never set are skipped, and
// the cache copy is left alone.
void LoadLocalModelFile::ClearTempFiles(const Load& load) {
    if (!load.zipDirectory.empty() && holo::PathExists(load.zipDirectory)) {
        holo::RemovePath(load.zipDirectory);
    }
    if (!load.zipFile.empty() && holo::PathExists(load.zipFile)) {
        holo::RemovePath(load.zipFile);
    }
}

}  // namespace holostage
