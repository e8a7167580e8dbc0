// The local cloud and a composer whose deployment points at it: what the journey and template
// fixtures both stand on. Each fixture keeps its own working folder, content and token.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <holo/devcloud/Server.h>

#include "../support/AppFixture.h"

namespace holostage::test {

// A local cloud (not started) serving `content`, keeping its data under `work`/cloud.
inline std::unique_ptr<holo::devcloud::Server> MakeLocalCloud(const std::filesystem::path& work,
                                                              const std::filesystem::path& content,
                                                              const std::string& token) {
    holo::devcloud::ServerOptions options;
    options.dataDir = work / "cloud";
    options.contentDir = content;
    options.tokens = {token};
    return std::make_unique<holo::devcloud::Server>(options);
}

// `work`/deployment.json: assets and storage at `base`, storage reached through `domainSuffix`.
inline void WriteLocalDeployment(const std::filesystem::path& work, const std::string& base,
                                 const std::string& domainSuffix) {
    holo::Json deployment;
    deployment["assetBucketBase"] = base;
    deployment["store"] = {{"china", base}};
    deployment["storageDomainSuffix"] = domainSuffix;
    deployment["storageScheme"] = "http";
    std::ofstream(work / "deployment.json") << deployment.dump();
}

// A composer reading `work`/deployment.json; every host event must fit the protocol and is
// kept in `events`.
inline std::unique_ptr<Application> MakeLocalComposer(const std::filesystem::path& work,
                                                      bool render,
                                                      std::vector<std::string>& events) {
    ApplicationOptions app;
    app.assetsDir = std::string(HOLO_SOURCE_DIR) + "/assets";
    app.deploymentFile = (work / "deployment.json").string();
    app.render = render;
    auto application = std::make_unique<Application>(app);
    application->SetHost([&events](const std::string&, const std::optional<std::string>& v) {
        ExpectEventFitsTheProtocol(v);
        if (v)
            events.push_back(*v);
    });
    return application;
}

}  // namespace holostage::test
