// A paste arrives in one frame: every character is one change of the chooser's text. The text
// sphere captures its picture once for the first change and once more for the rest, never once
// per character, and shows the whole paste; the tool's 3D text builds the last words.
#include <gtest/gtest.h>

#include <holo/text/Utf8.h>
#include <holo/ui/Input.h>
#include <holo/ui/InputField.h>
#include <holo/ui/Text.h>
#include <holo/ui/Toggle.h>

#include "ToolFixture.h"
#include "entities/SphereEntity.h"
#include "entities/ToolVTextEntity.h"

namespace holostage::test {
namespace {

class Paste : public ToolFixture {
protected:
    void SetUp() override { Start(/*render=*/true); }
    SphereEntity* Sphere() {
        auto shown = Shown<SphereEntity>();
        return shown.size() == 1 ? shown[0] : nullptr;
    }
    static std::string Words(size_t characters) {
        std::string out;
        while (holo::DecodeUtf8(out).size() < characters) out += "مرحبا Hi 世界 ";
        std::u32string chars = holo::DecodeUtf8(out);
        chars.resize(characters);
        return holo::EncodeUtf8(chars);
    }
};

TEST_F(Paste, TheSphereCapturesItsPictureOncePerChangeNotOncePerCharacter) {
    ASSERT_TRUE(FramesUntil([&] { return Sphere() != nullptr; }, 60));
    ASSERT_TRUE(FramesUntil([&] { return Sphere()->CaptureCount() > 0; }, 60))
        << "the default text is captured";
    holo::ui::InputField* field = Chooser()->inputfield_content;
    field->ActivateInputField();
    Frames(3);
    const int before = Sphere()->CaptureCount();
    const std::string paste = Words(200);
    holo::Input::TypeText(paste);
    Frames(4);
    EXPECT_EQ(field->text(), paste);
    EXPECT_LE(Sphere()->CaptureCount() - before, 2) << "200 characters, at most two pictures";
    EXPECT_GE(Sphere()->CaptureCount() - before, 1);
    const std::string shown = SphereEntity::SphereMarkup(paste);
    for (holo::ui::Text* text : Sphere()->TextMesh()) EXPECT_EQ(text->text(), shown);
}

TEST_F(Paste, TheToolTextBuildsThePastedWords) {
    ASSERT_TRUE(FramesUntil([&] { return Sphere() != nullptr; }, 60));
    Chooser()->toggle_text->SetIsOn(true);
    Chooser()->ShowToolVText();
    ASSERT_TRUE(FramesUntil([&] { return !Shown<ToolVTextEntity>().empty(); }, 30));
    holo::ui::InputField* field = Chooser()->inputfield_content;
    field->ActivateInputField();
    Frames(3);
    const std::string paste = Words(1000);
    holo::Input::TypeText(paste);
    Frames(2);
    auto texts = Shown<ToolVTextEntity>();
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_NE(texts[0]->VText(), nullptr);
    size_t visible = 0;
    for (char32_t c : holo::DecodeUtf8(paste)) visible += c != U' ';
    // Lam-alef and other ligatures may join letters; every other letter is its own solid.
    EXPECT_GT(texts[0]->VText()->ChildCount(), visible * 9 / 10)
        << "the letters are those of the whole paste";
    EXPECT_LE(texts[0]->VText()->ChildCount(), visible);
}

}  // namespace
}  // namespace holostage::test
