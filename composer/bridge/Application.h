// The composer as one object: the engine, the graphics device and renderer, the framework with
// its UI groups and loaders, the command receiver, and the start-up procedures. Every host
// (the C ABI, the headless runner, the studio, tests) drives the system through this.
// Main thread only; one at a time.
#pragma once

#include <deque>

#include <memory>
#include <optional>
#include <string>

#include <holo/core/Engine.h>
#include <holo/core/Json.h>
#include <holo/framework/Framework.h>

#include "bridge/MobileMessage.h"

namespace holo {
class GraphicsDevice;
class RenderPipeline;
}  // namespace holo

namespace holostage {

struct ApplicationOptions {
    // Folder of layouts, tables, language files, built-in resources; empty: the default search.
    std::string assetsDir;
    // Deployment settings file; empty: HOLOSTAGE_DEPLOYMENT or assets/deployment.json.
    std::string deploymentFile;
    // Seconds per frame of the simulated clock; 0 follows the real clock.
    double frameDelta = 1.0 / 60.0;
    bool debug = false;
    // Create a GL device and renderer (headless unless `window`).
    bool render = true;
    bool window = false;
    int screenWidth = 1080;
    int screenHeight = 1920;
    // A window of its own size (resizable) around the offscreen screen, for a desktop host
    // that draws the window itself (GraphicsDevice::SetPresenter); 0: the window is the screen.
    int windowWidth = 0;
    int windowHeight = 0;
    std::string windowTitle = "holostage";
    // Where saved clips and videos whose upload did not finish go; empty: "Output" in the
    // host's resource folder.
    std::string outputDir;
};

class Application {
public:
    // Throws std::runtime_error (the reason) when the assets or their data tables cannot be read.
    explicit Application(ApplicationOptions options = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* Current();

    void SetHost(MobileMessage::HostCallback host) { MobileMessage::SetHost(std::move(host)); }
    // A command that arrives before start-up has finished (before "UnityReady") waits, in
    // arrival order, and runs at the end of the tick in which the system became ready; the
    // settings "server", "token", "resourcePath" and "layout" take effect at once.
    void AcceptCommand(const std::string& text);
    void Tick();
    // Commands waiting for start-up to finish.
    std::size_t PendingCommands() const { return m_pending.size(); }
    // More waiting commands than this are refused (logged with their message).
    static constexpr std::size_t kMaxPendingCommands = 256;
    // Ticks until start-up has sent "UnityReady" (at most `maxFrames`); false if it did not.
    bool RunUntilReady(int maxFrames = 120);

    holo::Engine& GetEngine() { return *m_engine; }
    holo::fw::Framework& GetFramework() { return *m_framework; }
    holo::GraphicsDevice* Device() { return m_device.get(); }
    holo::RenderPipeline* Pipeline() { return m_pipeline.get(); }
    const ApplicationOptions& Options() const { return m_options; }

    // The state a test or a runner script looks at: open forms, entities, the bill, the scene.
    holo::Json Dump() const;
    static holo::Json DumpNode(const holo::Node& node);
    // A plain node tree from {"name", "tag", "layer", "active", "position", "rotation",
    // "scale", "children"}.
    static std::unique_ptr<holo::Node> BuildNodeTree(const holo::Json& json);

private:
    static void CheckAssets(const std::string& dir);
    void SetUpScene();
    void SetUpFramework();

    ApplicationOptions m_options;
    std::unique_ptr<holo::Engine> m_engine;
    std::unique_ptr<holo::GraphicsDevice> m_device;
    std::unique_ptr<holo::RenderPipeline> m_pipeline;
    std::unique_ptr<holo::fw::Framework> m_framework;
    Application* m_previous = nullptr;
    std::deque<std::string> m_pending;
};

}  // namespace holostage
