/*
 * Drives picture items through the running app: a test writes a picture to disk, presses the
 * picture button, answers with a "select" message naming the file, and ticks frames until a relief
 * node hangs under the item's model. It then reads the relief's scale, mesh and texture, or checks
 * that a refused file leaves the old relief in place and the timeline unmasked. Items live in the
 * app's entity list, so those added earlier in a test still count later in it. The size and copy
 * functions are tested directly, without the app.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>

#include <holo/devcloud/Server.h>
#include <holo/render/Image.h>
#include <holo/render/MeshFilter.h>
#include <holo/render/MeshRenderer.h>
#include <holo/ui/Image.h>

#include "JourneyFixture.h"
#include "../support/AppFixture.h"
#include "content/AssetBundleUtility.h"
#include "entities/LoadEntityManager.h"
#include "entities/PictureEntity.h"
#include "relief/ReliefForgeData.h"
#include "screens/CommonButtonForm.h"
#include "screens/FreeCreateForm.h"
#include "timeline/BlockLineDesign.h"
#include "timeline/TimeLineForm.h"


using namespace holostage;
namespace fs = std::filesystem;

namespace {

// Pictures as phones make them, written to disk.
holo::Image Opaque(int w, int h, holo::Rgba8 colour = {200, 60, 60, 255}) {
    return holo::Image(w, h, colour);
}
holo::Image Disc(int w, int h) {
    holo::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Pixel centres are mapped to -1..1 on both axes: with w = 1000, x = 0 gives -0.999
            // and x = 999 gives 0.999. The 0.8 bound on the squared radius ends the ellipse at
            // about 0.894 of each half side, so a margin is left untouched all round.
            const float dx = (x + 0.5f - w / 2.0f) / (w / 2.0f),
                        dy = (y + 0.5f - h / 2.0f) / (h / 2.0f);
            if (dx * dx + dy * dy < 0.8f)
                image.SetPixelBytes(x, y, {40, 90, 220, 255});
        }
    return image;
}

// A JPEG whose EXIF block says to turn it a quarter clockwise (orientation 6) to stand upright.
std::vector<uint8_t> TurnedJpeg(const holo::Image& stored) {
    std::vector<uint8_t> jpeg = holo::EncodeJpeg(stored, 90);
    const std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                                       0,   1,   0,  0, 0, 6, 0, 0, 0, 0, 0,    0,    0};
    std::vector<uint8_t> app1 = {0xff, 0xe1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    // The segment length is big-endian and counts its own two bytes but not the marker's two,
    // hence the - 2. Here 10 + 26 = 36 bytes give 34, stored as 0 and 34. It has to be set after
    // the insert above, when the size is final.
    app1[2] = static_cast<uint8_t>((app1.size() - 2) >> 8);
    app1[3] = static_cast<uint8_t>((app1.size() - 2) & 0xff);
    // Offset 2 is just behind the two-byte start-of-image marker, which has to stay first in a
    // JPEG.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

class Pictures : public holostage::test::Journey {
protected:
    void SetUp() override {
        Journey::SetUp();
        fs::create_directories(work / "pictures");
    }
    // The suffix picks the encoder: ".jpg" loses alpha, any other name is written as PNG. The
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value, so the
    // path comes back even when saving failed.
    std::string Write(const std::string& name, const holo::Image& image) {
        const fs::path path = work / "pictures" / name;
        EXPECT_TRUE(name.ends_with(".jpg") ? holo::SaveJpeg(image, path, 90)
                                           : holo::SavePng(image, path));
        return path.string();
    }
    void Select(const std::string& path) {
        Send(holo::Json{{"message", "select"}, {"url", path}}.dump());
    }
    TimeLineForm* Timeline() {
        return UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm);
    }
    // Needs the timeline form to be open. A form without a mask image counts as not masked.
    bool Masked() { return Timeline()->image_mask && Timeline()->image_mask->Enabled(); }
    std::vector<PictureEntity*> Items() {
        std::vector<PictureEntity*> out;
        for (auto* record : GameEntry::Entity().GetAllLoadedEntities())
            if (auto* e = dynamic_cast<PictureEntity*>(record->logic); e && e->Available())
                out.push_back(e);
        return out;
    }
    // Accepts null and an item without a model, so waits can poll it from the first frame.
    // Children already marked for destruction are passed over, as a replaced relief may still hang
    // there for a while.
    holo::Node* Relief(PictureEntity* e) {
        if (!e || !e->Model())
            return nullptr;
        for (const auto& child : e->Model()->Children())
            if (!child->IsDestroyPending())
                return child.get();
        return nullptr;
    }
    // A new picture item from the picture button and the host's answer, shown on its path.
    PictureEntity* AddPicture(const std::string& path) {
        // The count from before tells the new item from earlier ones: with one picture present,
        // the wait takes items.back() only once there are two.
        const std::size_t before = Items().size();
        UIExtension::GetUIForm<FreeCreateForm>(GameEntry::UI(), UIFormId::FreeCreateForm)
            ->PictureButton();
        Select(path);
        PictureEntity* e = nullptr;
        // The result of the wait is dropped. After a timeout the return value is null or an item
        // without a relief, so callers check Relief(e) before going on.
        FramesUntil([&] {
            auto items = Items();
            e = items.size() > before ? items.back() : nullptr;
            return Relief(e) != nullptr;
        });
        return e;
    }
};

}  // namespace

TEST_F(Pictures, ReliefIsFourUnitsTallKeepingTheAspect) {
    struct Case {
        const char* file;
        holo::Image image;
        holo::Vec3 scale;
    };
    // Height and depth are 4 and the width is 4 * w / h: 1000 x 500 gives 8, 250 x 1000 gives 1,
    // and 640 x 480 gives about 5.33. Keep the photo last, because the slab check after the loop
    // takes the newest item.
    const Case cases[] = {
        {"wide.png", Disc(1000, 500), {8, 4, 4}},
        {"tall.png", Disc(250, 1000), {1, 4, 4}},
        {"photo.jpg", Opaque(640, 480), {4 * 640.0f / 480.0f, 4, 4}},  // no alpha: a slab
    };
    for (const Case& c : cases) {
        PictureEntity* e = AddPicture(Write(c.file, c.image));
        ASSERT_NE(Relief(e), nullptr) << c.file;
        holo::Node* relief = Relief(e);
        EXPECT_EQ(relief->Name(), "reliefForge");
        EXPECT_NEAR(relief->LocalScale().x, c.scale.x, 1e-4f) << c.file;
        EXPECT_NEAR(relief->LocalScale().y, c.scale.y, 1e-4f) << c.file;
        EXPECT_NEAR(relief->LocalScale().z, c.scale.z, 1e-4f) << c.file;
        EXPECT_EQ(relief->GetComponent<ReliefForgeData>()->mergeDistance, 20.0f);
        auto* filter = relief->GetComponent<holo::MeshFilter>();
        ASSERT_TRUE(filter && filter->sharedMesh()) << c.file;
        EXPECT_FALSE(Masked()) << "the timeline takes input again";
        EXPECT_EQ(e->ThicknessDefaultValue, 1.0f) << "the thickness slider starts at 1";
        EXPECT_EQ(e->btnList,
                  (std::vector<EditButtonType>{EditButtonType::Replace, EditButtonType::Path,
                                               EditButtonType::Depth, EditButtonType::Thickness,
                                               EditButtonType::Delete}));
        EXPECT_NE(e->Path(), nullptr) << "on its motion path";
        EXPECT_NE(e->BlockLine(), nullptr) << "with its track";
    }
    // The slab of a picture without alpha covers the whole picture: its mesh is as wide as tall
    // times the aspect, minus half a pixel on each side.
    PictureEntity* slab = Items().back();
    const holo::Bounds b =
        Relief(slab)->GetComponent<holo::MeshFilter>()->sharedMesh()->GetBounds();
    // These bounds are the mesh's own, before the node's scale brings in the aspect, so both sides
    // are near 1: 639/640 = 0.9984 and 479/480 = 0.9979. The missing pixel is larger than the
    // tolerance, so a mesh of full width 1 would fail.
    EXPECT_NEAR(b.extents.x * 2, 1.0f - 1.0f / 640.0f, 1e-3f);
    EXPECT_NEAR(b.extents.y * 2, 1.0f - 1.0f / 480.0f, 1e-3f);
    // Pictures add nothing to the bill.
    EXPECT_EQ(AssetBundleUtility::Instance()->GetBill(), "[]");
}

TEST_F(Pictures, ReplacementKeepsTheRotationAndThePath) {
    PictureEntity* e = AddPicture(Write("first.png", Disc(400, 200)));
    ASSERT_NE(Relief(e), nullptr);
    const holo::Quat turned = holo::Euler(0, 35, 10);
    Relief(e)->SetLocalRotation(turned);
    holo::Node* path = e->Path();
    // Kept only to compare addresses; the node may be gone once the replacement has arrived.
    holo::Node* old = Relief(e);
    LoadEntityManager::Instance()->ReplaceEntity(e);
    // The id is not used: only the picture's path counts.
    e->ShowModel("ignored-id", Write("second.png", Disc(300, 600)));
    ASSERT_TRUE(FramesUntil([&] { return Relief(e) && Relief(e) != old; }));
    holo::Node* relief = Relief(e);
    // A quaternion and its negative are the same rotation, so the dot product may come out as 1 or
    // -1; the absolute value accepts both.
    EXPECT_NEAR(glm::abs(glm::dot(relief->LocalRotation(), turned)), 1.0f, 1e-5f)
        << "the user's rotation stays";
    // 300 x 600 gives 4 * 300 / 600 = 2, while the first picture, 400 x 200, had 8. The scale
    // follows the new picture although the rotation is carried over.
    EXPECT_NEAR(relief->LocalScale().x, 2.0f, 1e-4f);
    EXPECT_EQ(e->Path(), path) << "the path instance stays";
    EXPECT_EQ(Items().size(), 1u) << "a replacement, not a new item";
    EXPECT_EQ(e->Model()->ChildCount(), 1u);
}

TEST_F(Pictures, AnUnreadableOrEmptyPictureKeepsTheOldContent) {
    PictureEntity* e = AddPicture(Write("good.png", Disc(200, 200)));
    holo::Node* good = Relief(e);
    ASSERT_NE(good, nullptr);
    { std::ofstream(work / "pictures" / "broken.png") << "not a picture at all"; }
    const std::string cases[] = {
        (work / "pictures" / "broken.png").string(), (work / "pictures" / "missing.png").string(),
        Write("clear.png", holo::Image(64, 64, holo::Rgba8{255, 255, 255, 0})),  // no opaque pixel
        Write("faint.png",
              holo::Image(64, 64, holo::Rgba8{255, 255, 255, 100})),  // below the threshold
    };
    // The same item goes through all four files, so each refusal also has to leave it fit for the
    // next replacement.
    for (const std::string& file : cases) {
        LoadEntityManager::Instance()->ReplaceEntity(e);
        Select(file);
        // Reading runs off the main thread: wait for its answer by time, not a frame count.
        EXPECT_TRUE(FramesUntil([&] { return !Masked(); }))
            << file << ": the mask is switched off again";
        // A few more frames after the mask goes off, so that a relief arriving late would be
        // noticed.
        Frames(5);
        EXPECT_EQ(Relief(e), good) << file << ": the old relief stays";
    }
    EXPECT_EQ(e->Model()->ChildCount(), 1u);
}

TEST_F(Pictures, CameraPhotosAreReadUprightAndWhole) {
    // Stored 400 x 200, turned upright by its EXIF block: a portrait relief.
    {
        // The inner scope closes the stream, so the whole file is on disk before the app is told
        // to read it.
        std::ofstream out(work / "pictures" / "turned.jpg", std::ios::binary);
        const auto bytes = TurnedJpeg(Opaque(400, 200));
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    PictureEntity* turned = AddPicture((work / "pictures" / "turned.jpg").string());
    ASSERT_NE(Relief(turned), nullptr);
    // 4 * 200 / 400 = 2. Had the EXIF turn been ignored, 400 x 200 would give 8.
    EXPECT_NEAR(Relief(turned)->LocalScale().x, 2.0f, 1e-4f)
        << "200 wide and 400 tall once upright";
    // A full-size camera photo.
    PictureEntity* e = AddPicture(Write("camera.jpg", Opaque(4032, 3024, {90, 140, 200, 255})));
    ASSERT_NE(Relief(e), nullptr);
    EXPECT_NEAR(Relief(e)->LocalScale().x, 4 * 4032.0f / 3024.0f, 1e-3f);
    // The scale depends on the aspect alone and would be the same for a shrunken copy, so the
    // texture's width has to show that no pixels were dropped.
    auto texture = Relief(e)->GetComponent<ReliefForgeData>()->outlineTexture;
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetImage().width, 4032)
        << "without a device limit the picture is read whole";
}

TEST(PictureCopy, LargePicturesShrinkToTheLimitKeepingTheirAspect) {
    struct Case {
        int w, h, limit;
        holo::IVec2 size;
    };
    // The limit holds for the longer side and the other follows, rounded to nearest: 4032 x 3024
    // under 2048 gives 3024 * 2048 / 4032 = 1536, and 100 x 9000 under 4096 gives 45.5, so 46. A
    // limit of 0 means none, and an empty side makes the whole size empty.
    const Case cases[] = {
        {4032, 3024, 16384, {4032, 3024}},
        {4032, 3024, 4096, {4032, 3024}},
        {4032, 3024, 2048, {2048, 1536}},
        {3024, 4032, 2048, {1536, 2048}},
        {100, 9000, 4096, {46, 4096}},
        {640, 480, 0, {640, 480}},
        {0, 10, 2048, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PictureEntity::ReadableSize(c.w, c.h, c.limit), c.size)
            << c.w << "x" << c.h << " under " << c.limit;

    // The copy has the same pixels, or the area average of them when it shrinks.
    holo::Image half(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            half.SetPixelBytes(x, y, x < 4 ? holo::Rgba8{255, 0, 0, 255} : holo::Rgba8{0, 0, 0, 0});
    auto source = holo::Texture2D::FromImage(half);
    // The limit equals the width of 8, so nothing shrinks, yet the result has to be a texture of
    // its own and not the source handed back.
    auto same = PictureEntity::DuplicateTexture(source, 8);
    ASSERT_TRUE(same);
    EXPECT_NE(same.get(), source.get());
    EXPECT_EQ(same->GetImage().pixels, half.pixels);
    // Halving to 4 x 2 averages blocks of 2 x 2. The colour edge between x = 3 and x = 4 falls
    // between two blocks, so no result pixel mixes red with transparent: (0, 0) is pure red and
    // (3, 1) covers only clear pixels.
    auto small = PictureEntity::DuplicateTexture(source, 4);
    ASSERT_EQ(small->GetImage().width, 4);
    ASSERT_EQ(small->GetImage().height, 2);
    EXPECT_EQ(small->GetImage().GetPixelBytes(0, 0), (holo::Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(small->GetImage().GetPixelBytes(3, 1).a, 0) << "transparent stays transparent";
}

TEST_F(Pictures, PickedFilesThatAreNoPictureFilesAreRefusedAtOnce) {
    PictureEntity* e = AddPicture(Write("good.png", Disc(200, 200)));
    holo::Node* good = Relief(e);
    ASSERT_NE(good, nullptr);
    // A FIFO nobody writes to, a device without end, a folder, and a sparse file larger than
    // any picture the decoder accepts (8192 x 8192 x 4 bytes and then some).
    const fs::path fifo = work / "pictures" / "pipe.png";
    // Opening a FIFO for reading normally blocks until a writer comes, so an attempt to read this
    // one would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = work / "pictures" / "huge.png";
    { std::ofstream(huge) << "x"; }
    // 300 MiB is 314,572,800 bytes, above the 268,435,456 of 8192 x 8192 x 4. Resizing sets the
    // length without writing the data.
    fs::resize_file(huge, 300ull << 20);
    const std::pair<fs::path, const char*> cases[] = {
        {fifo, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {work / "pictures", "is not a regular file"},
        {huge, "more than the limit"},
    };
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    // The sink holds a reference to the local log stream, so it has to leave the global logger
    // before this test returns. The loop uses EXPECT and not ASSERT, so a failed check still
    // reaches the removal.
    spdlog::default_logger()->sinks().push_back(sink);
    for (const auto& [file, why] : cases) {
        SCOPED_TRACE(file.string());
        // Emptied for each file, since three cases expect the same words and an earlier refusal
        // would satisfy a later check.
        log.str("");
        LoadEntityManager::Instance()->ReplaceEntity(e);
        Select(file.string());
        // Refused before anything is read: the mask is off again within the frame.
        Frames(2);
        EXPECT_FALSE(Masked()) << "the timeline takes input again at once";
        EXPECT_EQ(Relief(e), good) << "the old relief stays";
        EXPECT_NE(log.str().find(why), std::string::npos) << log.str();
    }
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    // The fixture's end shuts the composer down: nothing is left reading the FIFO.
}
