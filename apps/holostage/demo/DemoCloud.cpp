/*
 * Prepares a demo's folders, runs a cloud server inside the process and plays a scripted journey
 * against it. PrepareDemoFolders fills in the paths a DemoCloud is then built from. Start has to
 * come before Base and RunJourney, because it learns the server's address and writes the
 * deployment file the runner loads. RunJourney stores the steps as one JSON document a line, runs
 * them and lists what the cloud registered. RemoveDemoWork comes last.
 */
#include "demo/DemoCloud.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>

#include "bridge/AppConst.h"
#include "run/Runner.h"

namespace holostage::app {

namespace fs = std::filesystem;

bool PrepareDemoFolders(DemoOptions& options, const std::string& workName) {
    std::error_code ec;
    options.work = fs::temp_directory_path(ec) / (workName + "-" + std::to_string(::getpid()));
    // One time stamp and process id name the default folder, so cloud and output of a run sit side
    // by side. A folder the caller named is left as it is.
    if (options.data.empty() || options.out.empty()) {
        const std::time_t now = std::time(nullptr);
        char stamp[32] = "";
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
        const fs::path own = fs::path(AppConst::PersistentDataPath()) / "demo" /
                             (std::string(stamp) + "-" + std::to_string(::getpid()));
        if (options.data.empty())
            options.data = own / "cloud";
        if (options.out.empty())
            options.out = own / "output";
    }
    if (options.resources.empty())
        options.resources = options.work / "resources";
    // A folder that already exists is not an error here.
    for (const fs::path& folder : {options.work, options.data, options.out, options.resources}) {
        fs::create_directories(folder, ec);
        if (ec) {
            std::fprintf(stderr, "holostage demo: cannot make the folder '%s': %s\n",
                         folder.string().c_str(), ec.message().c_str());
            return false;
        }
    }
    options.data = fs::absolute(options.data);
    options.out = fs::absolute(options.out);
    options.resources = fs::absolute(options.resources);
    return true;
}

void RemoveDemoWork(const DemoOptions& options) {
    std::error_code ec;
    if (!options.work.empty())
        fs::remove_all(options.work, ec);
}

// m_deploymentDir copies m_work, which is declared before it and so is already set; the parameter
// `work` has been moved from by then.
DemoCloud::DemoCloud(fs::path work, const fs::path& content, std::string token, fs::path data)
    : m_work(std::move(work)), m_deploymentDir(m_work) {
    m_options.dataDir = data.empty() ? m_work / "cloud" : std::move(data);
    m_options.contentDir = fs::absolute(content);
    m_options.tokens = {std::move(token)};
}

DemoCloud::~DemoCloud() {
    if (m_server) m_server->Stop();
}

bool DemoCloud::Start() {
    m_server = std::make_unique<holo::devcloud::Server>(m_options);
    if (!m_server->Start()) {
        std::fprintf(stderr, "holostage: the local cloud did not start\n");
        return false;
    }
    m_base = m_server->BaseUrl();
    holo::Json deployment;
    deployment["assetBucketBase"] = m_base;
    // Each region gets the same address, so the choice of region does not lead away from the local
    // server.
    deployment["store"] = {{"china", m_base}, {"singapore", m_base}, {"europe", m_base}};
    deployment["cloud"] = {{"china", m_base}, {"singapore", m_base}, {"europe", m_base}};
    deployment["storageDomainSuffix"] = m_server->StorageDomainSuffix();
    deployment["storageScheme"] = "http";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // runner opens it.
    std::ofstream(Deployment()) << deployment.dump(2);
    return true;
}

int DemoCloud::RunJourney(const std::vector<holo::Json>& lines, const char* what) {
    const fs::path script = m_work / "demo.jsonl";
    {
        // The inner block closes the script before RunScript reads it.
        std::ofstream out(script);
        for (const auto& line : lines) out << holo::DumpJson(line) << '\n';
    }
    ApplicationOptions options;
    options.deploymentFile = Deployment().string();
    options.outputDir = m_out.string();
    const auto started = std::chrono::steady_clock::now();
    const int rc = RunScript(script.string(), options, DemoRealtime());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "holostage demo: %s %s in %.1f s\n", what, rc == 0 ? "finished" : "FAILED", seconds);
    // The listing is printed after a failed run too, showing what was stored up to then.
    for (const auto& file : holo::devcloud::ListRegisteredFiles(m_options.dataDir)) {
        holo::Json line;
        line["registered"] = {{"id", file.id}, {"name", file.name}, {"key", file.key}, {"bytes", file.size},
                              {"file", file.file.string()}};
        std::cout << holo::DumpJson(line) << '\n';
    }
    return rc;
}

}  // namespace holostage::app
