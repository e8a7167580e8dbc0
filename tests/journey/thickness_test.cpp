// Thickness as a user sets it on the edit panel, for every item that has one: confirm commits
// it, cancel goes back to the committed value, a path swap (and its cancel) keeps it, and
// confirming an edited text puts it back where it was committed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <holo/render/Image.h>
#include <holo/ui/Button.h>
#include <holo/ui/InputField.h>
#include <holo/ui/Slider.h>
#include <holo/ui/Toggle.h>

#include "JourneyFixture.h"
#include "entities/LabelEntity.h"
#include "entities/PictureEntity.h"
#include "entities/VTextEntity.h"
#include "screens/CommonButtonForm.h"
#include "screens/CommonEditForm.h"
#include "screens/FreeCreateForm.h"
#include "screens/LabelEditForm.h"

using namespace holostage;
using holostage::test::Journey;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPanel = "Panel/Rec_CommonSlider/";

// The helpers are public because kKinds, outside the class, takes pointers to the add functions.
// Each of those may return null or an item not yet on its path after a timeout, so the tests check
// both.
class Thickness : public Journey {
public:
    // Null while the form is not open, which the waits below use to see a form come and go.
    template <class T>
    T* Form(UIFormId id) {
        return UIExtension::GetUIForm<T>(GameEntry::UI(), id);
    }
    FreeCreateForm* Free() { return Form<FreeCreateForm>(UIFormId::FreeCreateForm); }

    // Each item kind, added the way the add buttons do it and placed on its path.
    EntityObject* AddPicture() {
        fs::create_directories(work / "pictures");
        const fs::path file = work / "pictures" / "disc.png";
        holo::Image image(64, 64);
        // A disc of radius 24 around (32, 32) fills x = 9 to 55 on its middle row and leaves the
        // pixels around it untouched.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if ((x - 32) * (x - 32) + (y - 32) * (y - 32) < 24 * 24)
                    image.SetPixelBytes(x, y, {40, 90, 220, 255});
        EXPECT_TRUE(holo::SavePng(image, file));
        Free()->PictureButton();
        Send(holo::Json{{"message", "select"}, {"url", file.string()}}.dump());
        PictureEntity* e = nullptr;
        // Waits for the path and the model's content, because the two need not arrive in the same
        // frame and the tests use both.
        FramesUntil([&] {
            auto items = Items<PictureEntity>();
            e = items.empty() ? nullptr : items.back();
            return e && e->Path() && e->Model() && e->Model()->ChildCount() > 0;
        });
        return e;
    }
    EntityObject* AddText() {
        Free()->VTextButton();
        // The new text is looked up only after its editor has opened. If none exists by then, the
        // function returns before it touches the form.
        FramesUntil([&] { return Form<CommonEditForm>(UIFormId::CommonEditForm) != nullptr; }, 60);
        auto texts = Items<VTextEntity>();
        if (texts.empty())
            return nullptr;
        VTextEntity* text = texts.back();
        Form<CommonEditForm>(UIFormId::CommonEditForm)->tmpinput_vtext->SetText("Deep");
        Form<CommonEditForm>(UIFormId::CommonEditForm)->ConfirmBtn();
        // Waits for the editor to close as well, so the next form is not opened while this one is
        // still up.
        FramesUntil(
            [&] { return text->Path() && !Form<CommonEditForm>(UIFormId::CommonEditForm); });
        return text;
    }
    EntityObject* AddLabel() {
        Free()->LabelButton();
        FramesUntil([&] { return Form<LabelEditForm>(UIFormId::LabelEditForm) != nullptr; }, 60);
        auto labels = Items<LabelEntity>();
        if (labels.empty())
            return nullptr;
        LabelEntity* label = labels.back();
        // The design and the letters have to be there before confirming; the label's depth is
        // later read from the design node.
        FramesUntil([&] { return label->Design() && label->LabelText(); });
        Form<LabelEditForm>(UIFormId::LabelEditForm)->ConfirmBtn();
        FramesUntil([&] { return label->Path() && !Form<LabelEditForm>(UIFormId::LabelEditForm); });
        return label;
    }

    CommonButtonForm* OpenPanel(EntityObject* e) {
        // std::any gives back only the exact type put in, so the item is wrapped as a Ref to the
        // base class whatever its kind.
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonButtonForm,
                                std::any(holo::Ref<EntityObject>(e)));
        Frames(3);
        return Form<CommonButtonForm>(UIFormId::CommonButtonForm);
    }
    // Runs the click handlers directly, without a pointer event. The ASSERT leaves only this
    // helper, so after a missing button the test itself carries on.
    void Tap(CommonButtonForm* panel, const std::string& name) {
        holo::Node* n = panel->node()->Find(std::string(kPanel) + "line/" + name);
        ASSERT_NE(n, nullptr) << name;
        n->GetComponent<holo::ui::Button>()->onClick.Invoke();
    }
    holo::ui::Slider* ThicknessSlider(CommonButtonForm* panel) {
        return panel->node()
            ->Find(std::string(kPanel) + "Slider_S")
            ->GetComponent<holo::ui::Slider>();
    }
    // Switches on a path card other than the current one; false when the cards never came.
    bool PickAnotherPath(CommonButtonForm* panel) {
        holo::Node* content =
            panel->node()->Find(std::string(kPanel) + "G_PathScrollView/Viewport/Rec_PathContent");
        // The cards arrive some frames after the path page is shown. Two are needed, because one
        // of them is the current path.
        if (!content || !FramesUntil([&] { return content->ChildCount() >= 2; }))
            return false;
        auto toggles = content->GetComponentsInChildren<holo::ui::Toggle>();
        // The current path's toggle is on, so the first one that is off belongs to another path.
        // Switching it on triggers the swap, which gets two frames to happen.
        for (holo::ui::Toggle* t : toggles)
            if (!t->isOn()) {
                t->SetIsOn(true);
                Frames(2);
                return true;
            }
        return false;
    }
};

// One row for each kind of item, so a single test body covers them all. The add function is a
// member pointer, called on the running fixture.
struct Kind {
    const char* name;
    EntityObject* (Thickness::*add)();
    // The depth the thickness slider gives the item, read where the item keeps it.
    std::function<float(EntityObject*)> depth;
};

// Each kind keeps its depth on a different node: the model, the 3D letters or the design. The
// casts rely on each row pairing its reader with its own add function.
const Kind kKinds[] = {
    {"picture", &Thickness::AddPicture,
     [](EntityObject* e) {
         return e->Model()->LocalScale().z;
     }},
    {"3D text", &Thickness::AddText,
     [](EntityObject* e) {
         return static_cast<VTextEntity*>(e)->VText()->LocalScale().z;
     }},
    {"label", &Thickness::AddLabel,
     [](EntityObject* e) {
         return static_cast<LabelEntity*>(e)->Design()->LocalScale().z;
     }},
};

}  // namespace

TEST_F(Thickness, ConfirmCommitsCancelRestoresAndAPathSwapKeepsIt) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        EntityObject* e = (this->*kind.add)();
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->Path(), nullptr) << "on its path";
        ASSERT_TRUE(e->HasThickness);
        CommonButtonForm* panel = OpenPanel(e);
        ASSERT_NE(panel, nullptr);

        panel->ThicknessBtn();
        // Setting the slider has to reach the item at once, before any confirm; 4 becomes the
        // committed value that the later steps return to.
        ThicknessSlider(panel)->SetValue(4);
        EXPECT_FLOAT_EQ(kind.depth(e), 4) << "the slider thickens the item live";
        Tap(panel, "Button_Confirm");
        EXPECT_FLOAT_EQ(e->ThicknessDefaultValue, 4) << "confirm commits the thickness";

        panel->ThicknessBtn();
        EXPECT_FLOAT_EQ(ThicknessSlider(panel)->value(), 4)
            << "the slider opens at the committed value";
        // A value other than 4, so cancel has something to undo: 7 is shown live, then 4 comes
        // back.
        ThicknessSlider(panel)->SetValue(7);
        Tap(panel, "Button_Cancel");
        EXPECT_FLOAT_EQ(kind.depth(e), 4) << "cancel goes back to the committed thickness";

        // The name is copied, because the swap puts another path in place of this one.
        const std::string original = e->Path()->Name();
        panel->ShowPath();
        ASSERT_TRUE(PickAnotherPath(panel));
        ASSERT_NE(e->Path()->Name(), original);
        EXPECT_FLOAT_EQ(kind.depth(e), 4) << "the new path keeps the thickness";
        // This cancel undoes the path swap, not a slider move: the first path has to return by
        // name and the depth stay at 4.
        Tap(panel, "Button_Cancel");
        Frames(1);
        EXPECT_EQ(e->Path()->Name(), original);
        EXPECT_FLOAT_EQ(kind.depth(e), 4) << "cancelling the swap keeps it too";
        EXPECT_FLOAT_EQ(e->ThicknessDefaultValue, 4);
        // Closed before the next round, which opens the same form for another item. The items
        // themselves stay in the scene.
        panel->Close();
        Frames(3);
    }
}

TEST_F(Thickness, ConfirmingAnEditedTextPutsBackTheCommittedThickness) {
    auto* text = static_cast<VTextEntity*>(AddText());
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text->Path(), nullptr);
    // SetThickness changes the live depth and SetDefaultValue commits it, the same result as
    // confirming 3 on the panel.
    text->SetThickness(3);
    text->SetDefaultValue();
    ASSERT_FLOAT_EQ(text->ThicknessDefaultValue, 3);

    // Set before the editor opens, so the form finds it already in place.
    text->IsEditor = true;
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonEditForm,
                            std::any(holo::Ref<EntityObject>(text)));
    ASSERT_TRUE(
        FramesUntil([&] { return Form<CommonEditForm>(UIFormId::CommonEditForm) != nullptr; }, 30));
    auto* editor = Form<CommonEditForm>(UIFormId::CommonEditForm);
    editor->tmpinput_vtext->SetText("Deeper");
    text->SetThickness(8);  // thickened meanwhile; confirm puts back what was committed
    editor->ConfirmBtn();
    Frames(5);
    EXPECT_EQ(text->Content(), "Deeper");
    // Asked for again after the confirm and not kept from before, since new content may bring a
    // new letters node.
    ASSERT_NE(text->VText(), nullptr);
    // Live depth was 8 and committed depth 3, so 8 here would mean that confirm had kept the
    // uncommitted value.
    EXPECT_FLOAT_EQ(text->VText()->LocalScale().z, 3) << "the new letters keep the thickness";
}
