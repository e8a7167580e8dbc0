// A recording whose upload is under way belongs to the host: closing the recording screen
// (a mode switch) while cover or video travel over a slow network still ends in "pay" for
// that video, or in the network-failure notice, never in a registered video nobody hears of.
#include <gtest/gtest.h>

#include <filesystem>

#include <holo/core/Json.h>
#include <holo/devcloud/Server.h>

#include "../support/ThrottledProxy.h"
#include "JourneyFixture.h"
#include "entities/EffectEntity.h"
#include "render/CommonLoadingForm.h"
#include "render/UpLoadOss.h"
#include "render/VideoData.h"

using namespace holostage;
namespace fs = std::filesystem;

namespace {

// The storage is reached through a relay that lets the first 600 KB of every connection
// through at 300 KB/s: each upload takes a second or more.
class SlowUploadJourney : public holostage::test::Journey {
protected:
    std::string StorageDomainSuffix() override {
        proxy = std::make_unique<holostage::test::ThrottledProxy>(cloud->Port(), 300 * 1024,
                                                                  600 * 1024);
        return ".localhost:" + std::to_string(proxy->Port());
    }
    void TearDown() override {
        Journey::TearDown();
        proxy.reset();
    }

    // Ticks until `done` holds: `frames` frames, then up to `grace` seconds of wall time.
    bool TickUntil(const std::function<bool()>& done, int frames, double grace) {
        return holostage::test::TickUntil([this] { application->Tick(); }, done, frames, grace);
    }

    CommonLoadingForm* Recorder() {
        return UIExtension::GetUIForm<CommonLoadingForm>(GameEntry::UI(),
                                                         UIFormId::CommonLoadingForm);
    }

    // Records "title" and, once the upload of the cover (phase 0) or of the video (phase 1)
    // is under way, switches the mode; then waits for the outcome.
    void RecordAndSwitch(const std::string& title, int phase, const std::string& mode) {
        SelectEffect("647", "assets/Android/effects/halo");
        ASSERT_TRUE(FramesUntil([&] {
            return !Items<EffectEntity>().empty() && ContentArrived(Items<EffectEntity>()[0]) &&
                   !UIExtension::HasUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm) &&
                   !UIExtension::IsLoadingUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm);
        })) << "the effect is in place";
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm,
                                std::any(VideoData{title, 512, 512}));
        const float from = phase == 0 ? 0.7f : 0.8f;
        ASSERT_TRUE(TickUntil(
            [&] {
                CommonLoadingForm* form = Recorder();
                return form && form->Progress() > from && UpLoadOss::Instance()->Busy();
            },
            2400, 120))
            << "the upload of the " << (phase == 0 ? "cover" : "video") << " is under way";
        const std::uint64_t sentBefore = proxy->Forwarded();
        Send(R"({"message":"unityStartMode","mode":")" + mode + R"("})");
        Frames(1);
        ASSERT_FALSE(Recorder()) << "the mode switch closed the recording screen";
        ASSERT_TRUE(TickUntil(
            [&] {
                return Pay() ||
                       UIExtension::HasUIForm(GameEntry::UI(), UIFormId::HttpErrorToastForm);
            },
            600, 60));
        EXPECT_GT(proxy->Forwarded(), sentBefore) << "the upload went on after the switch";
    }

    // The "pay" event, when one was sent.
    std::optional<holo::Json> Pay() {
        for (const std::string& e : events) {
            holo::Json j = holo::Json::parse(e, nullptr, false);
            if (j.is_object() && j.value("message", "") == "pay")
                return j;
        }
        return std::nullopt;
    }

    std::unique_ptr<holostage::test::ThrottledProxy> proxy;
};

void ExpectPayNamesTheRegisteredFiles(const std::optional<holo::Json>& pay,
                                      const fs::path& cloudData, const std::string& title) {
    ASSERT_TRUE(pay) << "\"pay\" reached the host";
    EXPECT_EQ((*pay)["title"], title);
    const auto files = holo::devcloud::ListRegisteredFiles(cloudData);
    ASSERT_EQ(files.size(), 2u) << "cover and video were registered";
    std::string cover, video;
    for (const auto& f : files) (f.name == title + ".mp4" ? video : cover) = std::to_string(f.id);
    EXPECT_EQ((*pay)["resultId"], video) << "\"pay\" names the registered video";
    EXPECT_EQ((*pay)["coverId"], cover) << "\"pay\" names the registered cover";
}

}  // namespace

TEST_F(SlowUploadJourney, AModeSwitchDuringTheCoverUploadStillEndsInPay) {
    RecordAndSwitch("switched during cover", 0, "template");
    ExpectPayNamesTheRegisteredFiles(Pay(), work / "cloud", "switched during cover");
}

TEST_F(SlowUploadJourney, AModeSwitchDuringTheVideoUploadStillEndsInPay) {
    RecordAndSwitch("switched during video", 1, "3dTool");
    ExpectPayNamesTheRegisteredFiles(Pay(), work / "cloud", "switched during video");
}

TEST_F(SlowUploadJourney, AnUploadThatFailsAfterTheSwitchShowsTheNotice) {
    // The storage goes away while the video travels: no "pay", but the notice, and the local
    // video stays for the user.
    SelectEffect("647", "assets/Android/effects/halo");
    ASSERT_TRUE(FramesUntil([&] {
        return !Items<EffectEntity>().empty() && ContentArrived(Items<EffectEntity>()[0]) &&
               !UIExtension::HasUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm) &&
               !UIExtension::IsLoadingUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm);
    }));
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm,
                            std::any(VideoData{"lost", 512, 512}));
    ASSERT_TRUE(TickUntil(
        [&] {
            CommonLoadingForm* form = Recorder();
            return form && form->Progress() > 0.8f && UpLoadOss::Instance()->Busy();
        },
        2400, 120));
    Send(R"({"message":"unityStartMode","mode":"template"})");
    cloud->Stop();
    proxy.reset();
    ASSERT_TRUE(TickUntil(
        [&] { return UIExtension::HasUIForm(GameEntry::UI(), UIFormId::HttpErrorToastForm); }, 600,
        90))
        << "the failed publication says so";
    EXPECT_FALSE(Pay());
    EXPECT_TRUE(fs::exists(fs::path(AppConst::TemporaryCachePath()) / "lost.mp4"))
        << "the video is kept";
}
