// The local cloud serving sample content, and a whole composer whose deployment points at it:
// the fixture of every journey test. Each test keeps its own caches and working folders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <holo/devcloud/Server.h>

#include "../support/TickUntil.h"
#include "../support/AppFixture.h"
#include "LocalCloud.h"
#include "entities/EntityObject.h"
#include "timeline/TimeLineForm.h"

namespace holostage::test {

namespace fs = std::filesystem;

// The local cloud with the sample content, and a composer whose deployment points at it.
class Journey : public ::testing::Test {
protected:
    void SetUp() override {
        work = fs::temp_directory_path() / ("holostage-journey-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work);
        fs::create_directories(work);
        cloud = MakeLocalCloud(work, ContentDir(), "journey-token");
        ASSERT_TRUE(cloud->Start());
        base = cloud->BaseUrl();
        WriteLocalDeployment(work, base, StorageDomainSuffix());

        ResetProcessState();
        // Test processes run side by side; each keeps its own caches and working folders.
        AppConst::SetPlatformPaths((work / "data").string(), (work / "cache").string(),
                                   (work / "streaming").string());
        application = MakeLocalComposer(work, Render(), events);
        ASSERT_TRUE(application->RunUntilReady());
        Send(R"({"message":"resourcePath","path":")" + (work / "res").string() + R"("})");
        Send(R"({"message":"server","server":")" + base + R"("})");
        Send(R"({"message":"token","token":"journey-token"})");
        Send(R"({"message":"unityStartMode","mode":"free"})");
        Frames(5);
    }
    void TearDown() override {
        application.reset();
        cloud->Stop();
        fs::remove_all(work);
    }

    // What the cloud serves as static content; journeys with fixtures of their own override it.
    virtual fs::path ContentDir() { return fs::path(HOLO_SOURCE_DIR) / "samples" / "content"; }
    // How the storage is reached (journeys may put a slower network in between).
    virtual std::string StorageDomainSuffix() { return cloud->StorageDomainSuffix(); }
    // Whether the composer draws (journeys that only look at the scene need not).
    virtual bool Render() { return true; }

    void Send(const std::string& text) { application->AcceptCommand(text); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) application->Tick();
    }
    // Ticks until `done` holds (at most `maxFrames`).
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 600) {
        return TickUntil([this] { application->Tick(); }, done, maxFrames);
    }
    void SelectModel(const std::string& id, const std::string& package) {
        Send(R"({"message":"selectMaterial","materials":[{"type":"2","id":")" + id + R"(","url":")" + base + "/" + package +
             R"("}]})");
    }
    void SelectEffect(const std::string& id, const std::string& bundle) {
        Send(R"({"message":"selectMaterial","materials":[{"type":"3","id":")" + id + R"(","url":")" + base + "/" + bundle +
             R"("}]})");
    }
    TimeLineForm* Timeline() { return UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm); }
    std::size_t Tracks() { return Timeline() ? Timeline()->Blocks().size() : 0; }
    template <class T>
    std::vector<T*> Items() {
        std::vector<T*> out;
        for (auto* record : GameEntry::Entity().GetAllLoadedEntities())
            if (auto* e = dynamic_cast<T*>(record->logic)) out.push_back(e);
        return out;
    }
    bool ContentArrived(EntityObject* e) { return e && e->ModelNode() != nullptr; }

    fs::path work;
    std::unique_ptr<holo::devcloud::Server> cloud;
    std::unique_ptr<Application> application;
    std::string base;
    std::vector<std::string> events;
};


}  // namespace holostage::test
