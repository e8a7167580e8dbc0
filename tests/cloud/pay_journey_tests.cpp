// A recording published over a network that drops, stalls and answers 503: the clip goes in
// parts through the fault proxy, and the host hears "pay" exactly once, with a video id whose
// stored object is the whole clip.
#include "../journey/JourneyFixture.h"

#include <holo/core/Time.h>

#include "../support/FaultProxy.h"
#include "bridge/Deployment.h"
#include "entities/EffectEntity.h"
#include "render/VideoData.h"

namespace holostage::test {

namespace {

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(Journey, APublicationOverADroppingNetworkSendsPayOnce) {
    holo::test::FaultProxy proxy(cloud->Port(), work / "proxy.stats",
                                 {"--cut-every", "307200", "--stall-after", "150000",
                                  "--stall-seconds", "3", "--fail", "2,5,8"});
    ASSERT_GT(proxy.Port(), 0);
    Deployment& d = Deployment::Current();
    d.storageDomainSuffix = ".localhost:" + std::to_string(proxy.Port());
    // Small parts, so that even a short clip goes in several of them.
    d.multipartThresholdBytes = 200 * 1024;
    d.multipartPartBytes = 100 * 1024;

    SelectEffect("647", "assets/Android/effects/halo");
    ASSERT_TRUE(FramesUntil([&] {
        return !Items<EffectEntity>().empty() && ContentArrived(Items<EffectEntity>()[0]) &&
               !UIExtension::HasUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm);
    }));
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm,
                            std::any(VideoData{"dropping", 512, 512}));
    auto pays = [&] {
        int n = 0;
        for (const auto& e : events)
            if (e.find("\"message\":\"pay\"") != std::string::npos)
                ++n;
        return n;
    };
    ASSERT_TRUE(FramesUntil([&] { return pays() > 0; }, 40000)) << "no \"pay\"";
    Frames(120);
    ASSERT_EQ(pays(), 1);
    holo::Json pay;
    for (const auto& e : events)
        if (e.find("\"message\":\"pay\"") != std::string::npos)
            pay = holo::Json::parse(e);
    auto files = holo::devcloud::ListRegisteredFiles(work / "cloud");
    auto video = std::find_if(files.begin(), files.end(), [&](const auto& f) {
        return std::to_string(f.id) == pay["resultId"].get<std::string>();
    });
    ASSERT_NE(video, files.end());
    EXPECT_EQ(video->name, "dropping.mp4");
    std::string bytes = ReadBytes(video->file);
    EXPECT_GT(bytes.size(), 200u * 1024) << "the clip was small enough for a single put";
    EXPECT_EQ(bytes.substr(4, 4), "ftyp") << "the stored video is not an MP4";
    EXPECT_GT(proxy.Stat("cuts"), 0);
    EXPECT_EQ(proxy.Stat("failed"), 3);
}

}  // namespace holostage::test
