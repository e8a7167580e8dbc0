// A whole composer without a GPU: the real framework, tables, layouts and command receiver,
// with every host event recorded. Static state of earlier tests is reset first.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/AcceptMobileCommand.h"
#include "bridge/AppConst.h"
#include "bridge/Application.h"
#include "bridge/Deployment.h"
#include "bridge/GameEntry.h"
#include "bridge/HostProtocol.h"
#include "bridge/Procedures.h"
#include "bridge/UIExtension.h"

namespace holostage::test {

// Every event a test host receives must fit the host protocol's schema: a problem fails the test
// with the field named.
inline void ExpectEventFitsTheProtocol(const std::optional<std::string>& argument) {
    for (const std::string& problem : CheckHostEvent(argument)) ADD_FAILURE() << problem;
}

struct HostEvent {
    std::string method;
    std::optional<std::string> arg;
};

// A fresh folder under the system's temporary folder, named for this process and call, so
// test binaries running side by side never share one.
inline std::filesystem::path UniqueTempDir(const std::string& name) {
    static int counter = 0;
    const auto dir = std::filesystem::temp_directory_path() /
                     (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The resource folder of this test process: drafts, caches and outputs a test leaves never reach
// another test or the user's data home. Emptied for each test, removed when the process ends.
inline const std::filesystem::path& TestResources() {
    struct Folder {
        std::filesystem::path path = UniqueTempDir("holostage-test-resources");
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

inline void ResetProcessState() {
    std::error_code ec;
    std::filesystem::remove_all(TestResources() / "drafts", ec);
    AppConst::SetResourcePath(TestResources().string());
    AppConst::Mode.clear();
    AppConst::SelectMaterialActions.clear();
    AppConst::ScreenOffset = {0, 0};
    AppConst::TemplateIsNew = true;
    AppConst::IsDebug = false;
    ProcedureMain::ResetForTests();
}

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override { Start(); }
    void TearDown() override { app.reset(); }

    void Start(bool ready = true, std::string assets = std::string(HOLO_SOURCE_DIR) + "/assets") {
        app.reset();
        ResetProcessState();
        ApplicationOptions options;
        options.assetsDir = std::move(assets);
        options.render = false;
        app = std::make_unique<Application>(options);
        app->SetHost([this](const std::string& method, const std::optional<std::string>& value) {
            ExpectEventFitsTheProtocol(value);
            events.push_back({method, value});
        });
        if (ready) {
            ASSERT_TRUE(app->RunUntilReady());
        }
    }

    void Send(const std::string& text) { app->AcceptCommand(text); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) app->Tick();
    }
    AcceptMobileCommand& Receiver() { return *AcceptMobileCommand::Instance(); }

    // Names of the open forms in open order, as the runner's dump lists them.
    std::vector<std::string> OpenForms() {
        std::vector<std::string> names;
        const holo::Json dump = app->Dump();
        for (const auto& f : dump["forms"]) names.push_back(f.get<std::string>());
        return names;
    }

    std::unique_ptr<Application> app;
    std::vector<HostEvent> events;
};

}  // namespace holostage::test
