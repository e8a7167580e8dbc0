// The local cloud a demo journey runs against: started in-process on a free loopback port
// with the sample content, a deployment that points the composer at it, and the journey's
// script run through the same runner as `holostage run`, then where the cloud stored what the
// journey uploaded.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <holo/core/Json.h>
#include <holo/devcloud/Server.h>

namespace holostage::app {

// What every demo journey takes. The working folder (`work`, the system's temporary folder
// holostage-demo[-<mode>]-<pid>) holds only what the journey needs while it runs and goes with
// it; what it makes is kept: the local cloud's data (`data`) and the output folder (`out`: saved
// clips, videos whose upload did not finish), by default both in one folder of its own under
// the data home (~/.local/share/holostage/demo/<date>-<time>-<pid>/cloud and .../output).
struct DemoOptions {
    std::string mode = "free";
    int size = 720;
    std::string title;
    std::string content;
    std::string shots;
    std::string composition;  // where the free journey saves its composition document
    // The host's resource folder (download caches) and the deployment naming the demo's cloud;
    // by default inside the working folder, which goes when the demo ends.
    std::filesystem::path resources;
    std::filesystem::path data;
    std::filesystem::path out;
    std::filesystem::path work;
};

// Makes the working folder and picks the default data and output folders; false (one line
// on stderr) when a folder cannot be made.
bool PrepareDemoFolders(DemoOptions& options, const std::string& workName);
// Removes the working folder (the demo's own), keeping the data and output folders.
void RemoveDemoWork(const DemoOptions& options);

class DemoCloud {
public:
    // Keeps the deployment under `work`, and its data there too unless `data` names a folder of
    // its own; serves `content`; accepts `token`.
    DemoCloud(std::filesystem::path work, const std::filesystem::path& content, std::string token,
              std::filesystem::path data = {});
    // Where the journey's saved clips and kept videos go; empty: the resource folder's.
    void SetOutputFolder(std::filesystem::path out) { m_out = std::move(out); }
    ~DemoCloud();

    // False (one line on stderr) when the server does not start.
    bool Start();
    const std::string& Base() const { return m_base; }
    const std::filesystem::path& DataDir() const { return m_options.dataDir; }
    // The deployment file that points the composer at this cloud.
    std::filesystem::path Deployment() const { return m_deploymentDir / "deployment.json"; }
    void KeepDeploymentIn(std::filesystem::path folder) { m_deploymentDir = std::move(folder); }

    // Writes the journey beside the deployment, runs it and prints how long it took and each
    // registered file as {"registered": ...}; the runner's exit code.
    int RunJourney(const std::vector<holo::Json>& lines, const char* what);

private:
    std::filesystem::path m_work;
    std::filesystem::path m_deploymentDir;
    holo::devcloud::ServerOptions m_options;
    std::unique_ptr<holo::devcloud::Server> m_server;
    std::string m_base;
    std::filesystem::path m_out;
};

}  // namespace holostage::app
