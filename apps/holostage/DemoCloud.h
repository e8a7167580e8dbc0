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

class DemoCloud {
public:
    // Keeps the deployment under `work`, and its data there too unless `data` names a folder of
    // its own; serves `content`; accepts `token`.
    DemoCloud(std::filesystem::path work, const std::filesystem::path& content, std::string token,
              std::filesystem::path data = {});
    ~DemoCloud();

    // False (one line on stderr) when the server does not start.
    bool Start();
    const std::string& Base() const { return m_base; }
    const std::filesystem::path& DataDir() const { return m_options.dataDir; }
    // The deployment file that points the composer at this cloud.
    std::filesystem::path Deployment() const { return m_work / "deployment.json"; }

    // Writes the journey beside the deployment, runs it and prints how long it took and each
    // registered file as {"registered": ...}; the runner's exit code.
    int RunJourney(const std::vector<holo::Json>& lines, const char* what);

private:
    std::filesystem::path m_work;
    holo::devcloud::ServerOptions m_options;
    std::unique_ptr<holo::devcloud::Server> m_server;
    std::string m_base;
};

}  // namespace holostage::app
