// A composer in 3D-tool mode, headless, with or without drawing; every host event recorded.
// Static style state of earlier tests is forgotten first.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <holo/core/Json.h>
#include <holo/core/Time.h>

#include "../support/AppFixture.h"
#include "../support/TickUntil.h"
#include "bridge/EntityExtension.h"
#include "entities/SingleEntityManager.h"
#include "screens/ChooseModuleForm.h"

namespace holostage::test {

// Runs a whole Application inside the test process, one Tick at a time, and switches it to the
// tool's mode with the same kind of text command a host sends. Start comes before the other
// helpers, because app is null until then and again after TearDown. Commands go in through Send;
// host events come back through the callback into events, which Messages parses afresh on each
// call and Count then searches. Start leaves events as it is, so after a second Start the list
// still holds the earlier run's events.
class ToolFixture : public ::testing::Test {
protected:
    void TearDown() override {
        // Destroys the app while events still exists. Left to the destructor, events would go
        // first, being declared after app, and the host callback writes to it.
        app.reset();
        holo::Time::captureFramerate = 0;
    }

    void Start(bool render = false, bool debug = false) {
        // The previous app goes before the shared state is reset, so its destruction cannot act on
        // state made ready for the next one.
        app.reset();
        ResetProcessState();
        ChooseModuleForm::ResetStyleState();
        holo::Time::captureFramerate = 0;
        ApplicationOptions options;
        options.assetsDir = std::string(HOLO_SOURCE_DIR) + "/assets";
        options.render = render;
        options.debug = debug;
        app = std::make_unique<Application>(options);
        app->SetHost([this](const std::string&, const std::optional<std::string>& value) {
            test::ExpectEventFitsTheProtocol(value);
            if (value)
                events.push_back(*value);
        });
        // A failed assertion returns from Start alone, with the mode command unsent; a caller that
        // must stop too has to check for the fatal failure itself.
        ASSERT_TRUE(app->RunUntilReady());
        Send(R"({"message":"unityStartMode","mode":"3dTool"})");
        Frames(5);
    }

    void Send(const std::string& text) { app->AcceptCommand(text); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) app->Tick();
    }
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 600) {
        return TickUntil([this] { app->Tick(); }, done, maxFrames);
    }
    ChooseModuleForm* Chooser() { return ChooseModuleForm::Open(); }
    bool IsOpen(UIFormId id) { return UIExtension::HasUIForm(GameEntry::UI(), id); }
    template <class T>
    std::vector<T*> Shown() {
        std::vector<T*> out;
        // The cast also accepts types derived from T.
        for (auto* record : GameEntry::Entity().GetAllLoadedEntities())
            if (auto* e = dynamic_cast<T*>(record->logic); e && e->Available())
                out.push_back(e);
        return out;
    }
    // Messages of the host events so far, in order.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            // Parsing without exceptions turns malformed text into a non-object, which Messages
            // records as an empty string, so its indices still match those of events.
            const holo::Json j = holo::Json::parse(e, nullptr, false);
            out.push_back(j.is_object() ? j.value("message", "") : "");
        }
        return out;
    }
    int Count(const std::string& message) const {
        int n = 0;
        for (const auto& m : Messages()) n += m == message;
        return n;
    }

    std::unique_ptr<Application> app;
    std::vector<std::string> events;
};

}  // namespace holostage::test
