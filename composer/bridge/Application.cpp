#include "bridge/Application.h"

#include <cmath>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <holo/anim/VideoPlayer.h>
#include <holo/core/Log.h>
#include <holo/core/Dispatcher.h>
#include <holo/io/Http.h>
#include <holo/io/StaleFiles.h>
#include <holo/io/Zip.h>
#include <holo/render/Image.h>
#include <holo/media/Mp4Recorder.h>
#include <holo/render/GraphicsDevice.h>
#include <holo/render/RenderPipeline.h>
#include <holo/assets/Resources.h>
#include <holo/assets/TextureBudget.h>
#include <holo/render/Camera.h>
#include <holo/render/Light.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/EventSystem.h>
#include <holo/ui/UiRenderer.h>
#include <holo/ui/Input.h>
#include <holo/ui/Layout.h>
#include <holo/ui/RectTransform.h>

#include "bridge/AcceptMobileCommand.h"
#include "content/AssetBundleUtility.h"
#include "localization/LocalizationDatabase.h"
#include "bridge/AppConst.h"
#include "bridge/Deployment.h"
#include "bridge/Entity.h"
#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/Procedures.h"
#include "bridge/RenderLayers.h"
#include "bridge/UGuiForm.h"
#include "bridge/UIExtension.h"

namespace holostage {

namespace {
// Files that runs which ended without cleaning up (killed, crashed) left in the shared folders.
void SweepStaleFiles() {
    const std::filesystem::path cache = AppConst::TemporaryCachePath();
    holo::SweepStaleRunFiles(cache);
    // Each run caches in a folder of its own beside the others: those of runs that are gone.
    if (cache.filename().string().rfind("run-", 0) == 0) holo::SweepStaleRunFiles(cache.parent_path());
    std::error_code ec;
    const auto temp = std::filesystem::temp_directory_path(ec);
    if (!ec && temp != std::filesystem::path(AppConst::TemporaryCachePath())) holo::SweepStaleRunFiles(temp);
}

// The deployment's size limits into the engine's settings; a value below 1 keeps the default.
void ApplySizeLimits(const Deployment& d, holo::HttpSettings& http) {
    auto bytes = [](double v, std::uint64_t fallback) {
        return v >= 1 && v < 1.8e19 ? static_cast<std::uint64_t>(v) : fallback;
    };
    http.maxBodyBytes = bytes(d.maxDownloadBytes, http.maxBodyBytes);
    holo::SetMaxDecodePixels(bytes(d.maxPicturePixels, holo::kDefaultMaxDecodePixels));
    holo::ZipLimits zip = holo::GetZipLimits();
    zip.maxTotalBytes = bytes(d.maxUnzipBytes, zip.maxTotalBytes);
    zip.maxEntryBytes = bytes(d.maxUnzipEntryBytes, zip.maxEntryBytes);
    zip.maxRatio = bytes(d.maxUnzipRatio, zip.maxRatio);
    holo::SetZipLimits(zip);
    holo::TextureBudget::SetLimits(
        bytes(d.maxModelTextureBytes, holo::TextureBudget::kDefaultPerModelBytes),
        bytes(d.maxSceneTextureBytes, holo::TextureBudget::kDefaultPerSceneBytes));
}

Application* g_current = nullptr;

// The "message" of a command text, for log lines about it; "?" when it has none.
std::string MessageOf(const std::string& text) {
    if (AcceptMobileCommand::NestingDepth(text) > AcceptMobileCommand::kMaxDepth)
        return "?";
    const holo::Json j = holo::Json::parse(text, nullptr, false);
    if (j.is_object())
        if (auto m = j.find("message"); m != j.end() && m->is_string())
            return m->get<std::string>().substr(0, 64);
    return "?";
}

// UI groups and their depths; a form's table row names its group.
constexpr std::pair<const char*, int> kUIGroups[] = {
    {"Background", 0}, {"Main", 1}, {"Panel", 2}, {"Dialog", 3}, {"Loading", 4}, {"Toast", 5},
};
}  // namespace

Application* Application::Current() { return g_current; }

void Application::CheckAssets(const std::string& dir) {
    if (dir.empty())
        throw std::runtime_error(
            "no assets folder: none is shipped beside the program or the library, "
            "and HOLO_ASSETS is not set");
    if (!std::filesystem::is_directory(dir))
        throw std::runtime_error("the assets folder '" + dir + "' does not exist");
    // Without the screen and item tables no screen could ever open.
    for (const char* table : {"UIForm", "Entity"}) {
        const std::filesystem::path path =
            std::filesystem::path(dir) / "DataTables" / (std::string(table) + ".json");
        std::ifstream in(path);
        const holo::Json rows = in ? holo::Json::parse(in, nullptr, false) : holo::Json();
        if (!in || rows.is_discarded() || rows.is_null())
            throw std::runtime_error("the data table '" + std::string(table) +
                                     "' cannot be read at '" + path.string() + "'");
    }
}

Application::Application(ApplicationOptions options) : m_options(std::move(options)) {
    holo::log::Init();
    Deployment::SetAssetsDirectory(m_options.assetsDir);
    CheckAssets(Deployment::AssetsDirectory());
    AppConst::BeginRun();
    AppConst::SetOutputDirectory(m_options.outputDir);
    Deployment::Load(m_options.deploymentFile);
    AppConst::IsDebug = m_options.debug || Deployment::Current().debug;
    URL::Rebuild();
    holo::HttpSettings http = holo::Http::Settings();
    http.connectTimeoutSeconds = static_cast<long>(Deployment::Current().connectTimeoutSeconds);
    http.lowSpeedSeconds = static_cast<long>(Deployment::Current().lowSpeedTimeSeconds);
    ApplySizeLimits(Deployment::Current(), http);
    holo::Http::SetSettings(http);
    SweepStaleFiles();

    holo::EngineOptions engineOptions;
    engineOptions.simulatedDelta = m_options.frameDelta;
    m_engine = std::make_unique<holo::Engine>(engineOptions);
    holo::Screen::SetSize(m_options.screenWidth, m_options.screenHeight);

    if (m_options.render) {
        holo::DeviceOptions device;
        device.kind = m_options.window ? holo::DeviceOptions::Kind::Window : holo::DeviceOptions::Kind::Headless;
        device.width = m_options.screenWidth;
        device.height = m_options.screenHeight;
        device.title = m_options.windowTitle;
        if (m_options.window && m_options.windowWidth > 0 && m_options.windowHeight > 0) {
            device.offscreenScreen = true;
            device.resizable = true;
            device.windowWidth = m_options.windowWidth;
            device.windowHeight = m_options.windowHeight;
        }
        // Headless, the GL library and its context wait until something first draws: a host
        // that only starts, or sends commands, never pays for them.
        device.onFirstUse = true;
        m_device = holo::GraphicsDevice::Create(device);
        if (m_device) {
            m_pipeline = std::make_unique<holo::RenderPipeline>(*m_engine, *m_device);
            // A window shows every frame; headless, nobody looks unless the host reads the view.
            if (!m_options.window) m_pipeline->screenDrawing = holo::ScreenDrawing::OnDemand;
        }
        else
            spdlog::error("no graphics device; the system runs without drawing");
    }

    m_previous = g_current;
    g_current = this;
    holo::Resources::SetRoot(std::filesystem::path(Deployment::AssetsDirectory()) / "Resources");
    // Videos play only from the application's own folders and its content caches.
    holo::VideoPlayer::SetAllowedFolders([] {
        return std::vector<std::filesystem::path>{
            Deployment::AssetsDirectory(),      AppConst::StreamingAssetsPath(),
            AppConst::PersistentDataPath(),     AppConst::TemporaryCachePath(),
            AppConst::ResourcePath};
    });
    holo::ui::SetLayoutAssetRoot(Deployment::AssetsDirectory());
    holo::ui::SetLayoutTextureResolver([](const std::string& name) { return holo::Resources::LoadAnyTexture(name); });
    if (m_pipeline) holo::ui::UiRenderer::Attach(*m_pipeline);
    holo::ui::EventSystem::Ensure(*m_engine);
    SetUpScene();
    SetUpFramework();

    ProcedureMain::Reset();
    holo::Node* receiver = m_engine->CreateNode("MobileCommand");
    receiver->AddComponent<AcceptMobileCommand>();
    StartProcedures(m_framework->Procedure());
}

Application::~Application() {
    for (const std::string& text : m_pending)
        spdlog::warn("command '{}' never ran: the system was shut down before start-up finished",
                     MessageOf(text));
    // The pipeline unhooks itself from the engine, and GPU objects go before the device.
    if (m_pipeline) holo::ui::UiRenderer::Detach();
    // Recordings still being finished write their files; results of work for a system that is
    // going away are dropped, never run against half-destroyed screens.
    if (!holo::Mp4Recorder::WaitForFinishes(std::chrono::seconds(30)))
        spdlog::warn("a recording was still being finished at shutdown");
    // Runs that ended while this one started leave nothing behind either.
    SweepStaleFiles();
    holo::Dispatcher::Discard();
    m_framework.reset();
    GameEntry::Set(nullptr);
    m_pipeline.reset();
    m_engine.reset();
    holo::Dispatcher::Discard();
    m_device.reset();
    g_current = m_previous;
    if (!g_current) holo::VideoPlayer::SetAllowedFolders(nullptr);
    AppConst::EndRun();
}

void Application::SetUpScene() {
    // The main camera fills the render texture "View" that the screens show; UI is drawn apart.
    holo::Node* cameraNode = m_engine->CreateNode("Main Camera");
    cameraNode->SetTag("MainCamera");
    cameraNode->SetLocalPosition({0, 0, -10});
    auto* camera = cameraNode->AddComponent<holo::Camera>();
    camera->fieldOfView = 40.0f;
    camera->backgroundColor = {0.0f, 0.0f, 0.0f, 1.0f};
    camera->cullingMask = RenderLayers::MainCameraMask;
    if (m_device) camera->SetTargetTexture(holo::Resources::LoadRenderTexture("View"));
    holo::Node* light = m_engine->CreateNode("Directional Light");
    light->SetLocalEulerAngles({50, -30, 0});
    light->AddComponent<holo::Light>();
    // Recorded stickers lie in the plane's local xz, at (overlay x / -20, 0, overlay y / -20):
    // turned to face the camera, with -x to the right and -z up, and scaled so the 1080-unit
    // overlay exactly covers the view 2 units in front of the camera, above all content.
    holo::Node* pasters = m_engine->CreateNode("PasterParent");
    constexpr float kPasterDistance = 2.0f;
    pasters->SetLocalPosition({0, 0, -10 + kPasterDistance});
    pasters->SetLocalRotation(
        glm::angleAxis(glm::pi<float>(), glm::normalize(holo::Vec3(0, 1, -1))));
    pasters->SetLocalScale(holo::Vec3(kPasterDistance * std::tan(20.0f * holo::kDeg2Rad) / 27.0f));
}

void Application::SetUpFramework() {
    m_framework = std::make_unique<holo::fw::Framework>(*m_engine, Deployment::AssetsDirectory());
    GameEntry::Set(m_framework.get());
    EntityExtension::ResetSerialId();

    // Layouts and entity templates are node trees in JSON.
    m_framework->Resource().RegisterLoader(".json", [](const std::string& path, std::string& error) -> std::any {
        std::unique_ptr<holo::Node> tree = holo::ui::LoadLayout(path);
        if (!tree) {
            error = "not a readable layout";
            return {};
        }
        return std::shared_ptr<holo::Node>(std::move(tree));
    });

    // Entity templates: plain node trees (name, tag, layer, active, transform, children).
    m_framework->Resource().RegisterLoader(".node", [](const std::string& path, std::string& error) -> std::any {
        std::ifstream in(path);
        holo::Json j = holo::Json::parse(in, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            error = "not a JSON node tree";
            return {};
        }
        return std::shared_ptr<holo::Node>(BuildNodeTree(j));
    });

    // The screen canvas every UI group sits in; each group sorts at 10000 x its depth.
    holo::Node* uiRoot = m_engine->FindNode("UI Form Instances");
    uiRoot->SetLayer(5);
    uiRoot->AddComponent<holo::ui::RectTransform>();
    uiRoot->AddComponent<holo::ui::Canvas>();
    uiRoot->AddComponent<holo::ui::CanvasScaler>();
    m_framework->UI().SetGroupHelper([](holo::fw::UIGroup& group) {
        holo::Node* node = group.GetNode();
        if (!node) return;
        node->SetLayer(5);
        auto* rect = node->AddComponent<holo::ui::RectTransform>();
        rect->SetAnchors({0, 0}, {1, 1});
        rect->SetOffsetMin({0, 0});
        rect->SetOffsetMax({0, 0});
        auto* canvas = node->AddComponent<holo::ui::Canvas>();
        canvas->overrideSorting = true;
        canvas->SetSortingOrder(10000 * group.Depth());
    });
    for (const auto& [name, depth] : kUIGroups) m_framework->UI().AddUIGroup(name, depth);
}

void Application::AcceptCommand(const std::string& text) {
    // Until start-up has finished, screens, data tables, the language switch and the selection
    // receivers do not exist yet: such commands wait, and later ones wait while earlier ones
    // do, so the order holds. Settings the receiver only keeps (and malformed texts, which it
    // only reports) need nothing of start-up and take effect at once.
    const std::string message = MessageOf(text);
    const bool setting = message == "server" || message == "token" || message == "resourcePath" ||
                         message == "layout" || message == "?";
    if (!ProcedureMain::Entered() && setting) {
        if (AcceptMobileCommand* receiver = AcceptMobileCommand::Instance())
            receiver->AcceptCommand(text);
        return;
    }
    if (!ProcedureMain::Entered() || !m_pending.empty()) {
        if (m_pending.size() >= kMaxPendingCommands) {
            spdlog::warn("command '{}' refused: {} commands already wait for start-up to finish",
                         message, m_pending.size());
            return;
        }
        if (!ProcedureMain::Entered())
            spdlog::info("command '{}' waits until start-up has finished", message);
        m_pending.push_back(text);
        return;
    }
    if (AcceptMobileCommand* receiver = AcceptMobileCommand::Instance()) {
        receiver->AcceptCommand(text);
    } else {
        spdlog::warn("command '{}' dropped: the command receiver is gone", message);
    }
}

void Application::Tick() {
    m_engine->Tick();
    // Each command is taken off before it runs, so one it sends itself queues behind the rest.
    while (ProcedureMain::Entered() && !m_pending.empty()) {
        std::string text = std::move(m_pending.front());
        m_pending.pop_front();
        if (AcceptMobileCommand* receiver = AcceptMobileCommand::Instance()) {
            receiver->AcceptCommand(text);
        } else {
            spdlog::warn("command '{}' dropped: the command receiver is gone", MessageOf(text));
        }
    }
}

bool Application::RunUntilReady(int maxFrames) {
    for (int i = 0; i < maxFrames && !ProcedureMain::Entered(); ++i) Tick();
    return ProcedureMain::Entered();
}

// --- Node trees ---

std::unique_ptr<holo::Node> Application::BuildNodeTree(const holo::Json& j) {
    auto node = std::make_unique<holo::Node>(j.value("name", std::string("Node")));
    auto vec3 = [&](const char* key, holo::Vec3 fallback) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_array() || it->size() != 3) return fallback;
        for (const auto& v : *it)
            if (!v.is_number()) return fallback;
        return holo::Vec3((*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>());
    };
    if (auto tag = j.find("tag"); tag != j.end() && tag->is_string()) node->SetTag(tag->get<std::string>());
    if (auto layer = j.find("layer"); layer != j.end() && layer->is_number_integer()) node->SetLayer(layer->get<int>());
    if (auto active = j.find("active"); active != j.end() && active->is_boolean()) node->SetActive(active->get<bool>());
    node->SetLocalPosition(vec3("position", holo::Vec3(0.0f)));
    node->SetLocalEulerAngles(vec3("rotation", holo::Vec3(0.0f)));
    node->SetLocalScale(vec3("scale", holo::Vec3(1.0f)));
    if (auto children = j.find("children"); children != j.end() && children->is_array())
        for (const auto& child : *children)
            if (child.is_object()) node->AddChild(BuildNodeTree(child));
    return node;
}

// --- Dump ---

holo::Json Application::DumpNode(const holo::Node& node) {
    holo::Json j;
    j["name"] = node.Name();
    j["active"] = node.ActiveSelf();
    j["tag"] = node.Tag();
    j["layer"] = node.Layer();
    const holo::Vec3 p = node.LocalPosition();
    const holo::Quat r = node.LocalRotation();
    const holo::Vec3 s = node.LocalScale();
    j["localPosition"] = {p.x, p.y, p.z};
    j["localRotation"] = {r.x, r.y, r.z, r.w};
    j["localScale"] = {s.x, s.y, s.z};
    holo::Json components = holo::Json::array();
    for (const auto& c : node.Components()) components.push_back(c->TypeName());
    j["components"] = std::move(components);
    holo::Json children = holo::Json::array();
    for (const auto& child : node.Children()) children.push_back(DumpNode(*child));
    j["children"] = std::move(children);
    return j;
}

holo::Json Application::Dump() const {
    holo::Json forms = holo::Json::array();
    for (holo::fw::UIForm* form : m_framework->UI().GetAllLoadedUIForms()) {
        std::string name = form->assetName;
        // "ui/FreeCreateForm.json" -> the id's name when the table maps it.
        for (int v = 100; v <= 119; ++v) {
            const auto id = static_cast<UIFormId>(v);
            if (UIExtension::GetUIForm(m_framework->UI(), id) == form->logic) {
                name = ToString(id);
                break;
            }
        }
        forms.push_back(name);
    }
    holo::Json entities = holo::Json::array();
    for (holo::fw::EntityRecord* record : m_framework->Entity().GetAllLoadedEntities()) {
        holo::Json e;
        e["serial"] = record->id;
        auto* entity = dynamic_cast<Entity*>(record->logic);
        const int type = entity && entity->GetEntityData() ? entity->GetEntityData()->TypeId() : 0;
        e["type"] = ToString(static_cast<EntityId>(type));
        e["group"] = record->group ? record->group->Name() : "";
        e["visible"] = record->node && record->node->ActiveInHierarchy();
        entities.push_back(std::move(e));
    }
    holo::Json scene = holo::Json::array();
    for (const auto& child : m_engine->Scene().Children()) scene.push_back(DumpNode(*child));
    holo::Json dump;
    dump["forms"] = std::move(forms);
    dump["entities"] = std::move(entities);
    dump["bill"] = AssetBundleUtility::Instance()->GetBill();
    dump["scene"] = std::move(scene);
    // What the host's commands set; the token only as present or not, never its value.
    holo::Json state;
    state["mode"] = AppConst::Mode;
    state["resourcePath"] = AppConst::ResourcePath;
    state["modelDirectory"] = AppConst::ModelDirectory;
    state["assetBundleDirectory"] = AppConst::AssetBundleDirectory;
    state["screenOffset"] = {AppConst::ScreenOffset[0], AppConst::ScreenOffset[1]};
    if (AcceptMobileCommand* receiver = AcceptMobileCommand::Instance()) {
        state["server"] = receiver->mHost;
        state["token"] = !receiver->mToken.empty();
    }
    // The code the host chose the language with ("cn", "zh-Hans"), else the language's name.
    const LocalizationDatabase* language = LocalizationDatabase::Instance();
    state["language"] = language->hostCode.empty()
                            ? LocalizationDatabase::Name(language->languageType)
                            : language->hostCode;
    state["debug"] = AppConst::IsDebug;
    dump["state"] = std::move(state);
    return dump;
}

}  // namespace holostage
