// The output as the host receives it: the size picked on the render settings is the size of the
// stored video, and "pay" names the cover and the video by the ids the cloud gave each of them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include <holo/devcloud/Server.h>
#include <holo/ui/Dropdown.h>
#include <holo/ui/InputField.h>

#include "JourneyFixture.h"
#include "entities/ModelEntity.h"
#include "render/RenderSettingForm.h"

using namespace holostage;
using holostage::test::Journey;
namespace fs = std::filesystem;

namespace {

// The picture size of an MP4's first track, from its track header ("tkhd"); {0, 0} when absent.
std::pair<int, int> TrackSize(const fs::path& mp4) {
    std::ifstream in(mp4, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = bytes.find("tkhd");
    if (at == std::string::npos || at + 4 >= bytes.size())
        return {0, 0};
    const bool wide = bytes[at + 4] == 1;  // version 1 has 64-bit times
    const std::size_t size = at + 4 + (wide ? 88 : 76);
    if (size + 8 > bytes.size())
        return {0, 0};
    auto u32 = [&](std::size_t i) {
        return (uint32_t(uint8_t(bytes[i])) << 24) | (uint32_t(uint8_t(bytes[i + 1])) << 16) |
               (uint32_t(uint8_t(bytes[i + 2])) << 8) | uint32_t(uint8_t(bytes[i + 3]));
    };
    return {int(u32(size) >> 16), int(u32(size + 4) >> 16)};  // 16.16 fixed point
}

}  // namespace

TEST_F(Journey, TheMiddleSizeRecords720AndPayNamesCoverAndVideoByTheirOwnIds) {
    SelectModel("64", "models/robot.zip");
    ASSERT_TRUE(FramesUntil(
        [&] {
            auto models = Items<ModelEntity>();
            return Tracks() == 1u && !models.empty() && ContentArrived(models[0]);
        },
        900));
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::RenderSettingForm);
    Frames(2);
    auto* settings =
        UIExtension::GetUIForm<RenderSettingForm>(GameEntry::UI(), UIFormId::RenderSettingForm);
    ASSERT_NE(settings, nullptr);
    settings->tmpinput_videoname->SetText("middle");
    settings->dropdown_select->SetValue(1);  // 512, 720, 1024: the middle entry
    settings->ConfirmBtn();

    holo::Json pay;
    ASSERT_TRUE(FramesUntil(
        [&] {
            for (const std::string& e : events) {
                holo::Json j = holo::Json::parse(e, nullptr, false);
                if (j.is_object() && j.value("message", "") == "pay") {
                    pay = j;
                    return true;
                }
            }
            return false;
        },
        4000))
        << "the recording is uploaded and reported";

    const auto files = holo::devcloud::ListRegisteredFiles(work / "cloud");
    ASSERT_EQ(files.size(), 2u) << "a cover and a video";
    const holo::devcloud::RegisteredFile* video = nullptr;
    const holo::devcloud::RegisteredFile* cover = nullptr;
    for (const auto& f : files) (f.name.ends_with(".mp4") ? video : cover) = &f;
    ASSERT_TRUE(video && cover) << "one of them is the video";
    EXPECT_EQ(pay.value("resultId", ""), std::to_string(video->id)) << "resultId is the video's";
    EXPECT_EQ(pay.value("coverId", ""), std::to_string(cover->id)) << "coverId is the cover's";
    EXPECT_EQ(pay.value("title", ""), "middle");
    EXPECT_EQ(TrackSize(video->file), std::make_pair(720, 720)) << "the picked size is recorded";
}
