// Composition -> document -> composition: a composition rebuilt from its document in a fresh
// composer (content from the caches the first one filled) is the same scene, item for item,
// by the runner's dump; and capturing it again gives the same document.
#include "DocumentFixture.h"

namespace holostage::test {
namespace {

class CompositionRoundTrip : public ComposerFixture {
protected:
    // Documents on their own: the second composer is not asked about the first one's draft.
    void SetUp() override {
        Drafts::SetEnabled(false);
        ComposerFixture::SetUp();
    }
    void TearDown() override {
        ComposerFixture::TearDown();
        Drafts::SetEnabled(true);
    }
};

TEST_F(CompositionRoundTrip, EveryItemKindOfFreeModeIsRebuiltExactly) {
    const CompositionDocument wanted = EveryKind();
    std::string error;
    ASSERT_TRUE(Apply(wanted, &error)) << error;
    const CompositionDocument first = CaptureComposition();
    ASSERT_EQ(first.items.size(), wanted.items.size()) << first.ToJson().dump(1);
    for (std::size_t i = 0; i < wanted.items.size(); ++i) {
        const CompositionItem& w = wanted.items[i];
        const CompositionItem& got = first.items[i];
        SCOPED_TRACE("item " + std::to_string(i + 1) + " " + w.kind);
        EXPECT_EQ(got.kind, w.kind);
        EXPECT_EQ(got.materialUrl, w.materialUrl);
        EXPECT_EQ(got.picture, w.picture);
        if (w.kind != "sticker" && w.kind != "effect") {
            EXPECT_EQ(got.position, w.position);
        }
        if (w.thickness) {
            EXPECT_EQ(got.thickness, w.thickness);
        }
        if (!w.path.empty()) {
            EXPECT_EQ(got.path, w.path);
        }
        EXPECT_NEAR(got.blockStart, w.blockStart, 1e-4);
        EXPECT_GT(got.blockLength, 0.0f);
        EXPECT_EQ(got.text, w.text);
        if (w.kind == "vtext" || w.kind == "label") {
            EXPECT_EQ(got.colour, w.colour);
            EXPECT_EQ(got.font, w.font);
        }
        EXPECT_EQ(got.design, w.design);
        EXPECT_EQ(got.sticker, w.sticker);
        EXPECT_EQ(got.stickerPosition, w.stickerPosition);
        if (w.kind == "sticker") {
            EXPECT_EQ(got.stickerScale, w.stickerScale);
        }
    }
    const holo::Json before = State(first);
    std::string text;
    ASSERT_TRUE(CompositionDocument::Parse(first.ToJson().dump(), text));

    Restart("free");
    ASSERT_TRUE(Apply(*CompositionDocument::Parse(first.ToJson().dump(), text), &error)) << error;
    const CompositionDocument second = CaptureComposition();
    EXPECT_EQ(Timeless(second), Timeless(first)) << second.ToJson().dump(1);
    const holo::Json after = State(first);
    EXPECT_TRUE(after == before) << "the rebuilt scene differs:" << Differences(before, after);
}

TEST_F(CompositionRoundTrip, TemplateModeIsRebuiltWithItsTemplate) {
    Restart("template");
    Send(R"({"message":"selectMaterial","materials":[{"type":"4","id":"301","url":")" + base +
         R"(/templates/template_01"}]})");
    ASSERT_TRUE(FramesUntil(
        [&] { return application->Dump()["bill"].dump().find("301") != std::string::npos; }, 2000));
    Frames(30);
    const CompositionDocument first = CaptureComposition();
    EXPECT_EQ(first.mode, "template");
    EXPECT_EQ(first.templateUrl, base + "/templates/template_01");
    const holo::Json before = State(first);

    Restart("template");
    std::string error;
    ASSERT_TRUE(Apply(first, &error)) << error;
    ASSERT_TRUE(FramesUntil(
        [&] { return application->Dump()["bill"].dump().find("301") != std::string::npos; }, 2000));
    Frames(30);
    EXPECT_EQ(CaptureComposition(), first);
    const holo::Json after = State(first);
    EXPECT_TRUE(after == before) << "the rebuilt scene differs:" << Differences(before, after);
}

}  // namespace
}  // namespace holostage::test
