// Notices and dialogs over each mode's screen, in both looks and both languages: none cuts a
// control of the screen under it, every text fits, every target takes a finger.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <holo/ui/Canvas.h>
#include <holo/ui/LayoutAudit.h>
#include <holo/ui/RectTransform.h>

#include "../support/AppFixture.h"
#include "bridge/UGuiForm.h"

namespace holostage::test {
namespace {

class NoticeLayout : public AppFixture {};

TEST_F(NoticeLayout, NoNoticeOrDialogCutsTheScreenUnderItInEitherLookOrLanguage) {
    // The screens listed here are those the test opens itself; an empty list means that whatever
    // the mode message brings up is left as it is.
    struct Mode {
        const char* name;
        std::vector<UIFormId> screens;  // what the mode shows under the notice
    } modes[] = {
        {"free", {}},
        {"template", {UIFormId::TemplateCreateForm}},
        {"3dTool", {}},
    };
    const UIFormId notices[] = {UIFormId::NormalToastForm,   UIFormId::HttpErrorToastForm,
                                UIFormId::RenderSettingForm, UIFormId::MiNiLoadingForm,
                                UIFormId::CommonLoadingForm, UIFormId::RenderResultForm};
    holo::ui::LayoutAuditOptions options;
    // Tells the audit which screen a node belongs to: the walk starts at the node itself and
    // climbs to the nearest one carrying a UIFormLogic. A node outside every form gets nullptr.
    options.screenOf = [](const holo::Node& node) -> const holo::Node* {
        for (const holo::Node* n = &node; n; n = n->Parent())
            if (n->GetComponent<holo::fw::UIFormLogic>())
                return n;
        return nullptr;
    };
    int audited = 0;
    for (const Mode& mode : modes)
        for (const char* language : {"en", "zh"})
            for (UIFormId notice : notices) {
                // Names the combination in each failure below, as the same checks run for 3 modes,
                // 2 languages and 6 notices.
                SCOPED_TRACE(std::string(mode.name) + ", " + language + ", " + ToString(notice));
                Start();
                Send(std::string(R"({"message":"language","language":")") + language + R"("})");
                // The raw strings end and restart around the inserted value, quotes included: for
                // free the text is {"message":"unityStartMode","mode":"free"}.
                Send(std::string(R"({"message":"unityStartMode","mode":")") + mode.name + R"("})");
                Frames(5);
                for (UIFormId id : mode.screens) UIExtension::OpenUIForm(GameEntry::UI(), id);
                Frames(5);
                // Opened last, after the mode and its screen have had frames to come up, so that
                // there is something under the notice to be cut.
                UIExtension::OpenUIForm(GameEntry::UI(), notice);
                Frames(30);
                if (!UIExtension::HasUIForm(GameEntry::UI(), notice))
                    continue;  // closes itself at once without its data
                // Layout is brought up to date before the audit measures; the count below then
                // holds only notices that were really examined.
                holo::ui::Canvas::LayoutAll();
                ++audited;
                for (const auto& problem : holo::ui::AuditLayout(options))
                    ADD_FAILURE() << holo::ui::Describe(problem);
            }
    // There are 3 x 2 x 6 = 36 combinations, so up to 12 may close themselves. Without this floor
    // the test would pass even if every notice vanished and nothing was audited.
    EXPECT_GE(audited, 24) << "most notices stay open to be looked at";
}

TEST_F(NoticeLayout, TheLoadingAndRecordingCardKeepsTheLiveViewInSight) {
    struct Case {
        const char* mode;
        std::vector<UIFormId> screens;
        int top, bottom;  // the host's insets
    } cases[] = {
        {"free", {}, 0, 0},
        {"free", {}, 30, 40},
        {"template", {UIFormId::TemplateCreateForm}, 0, 0},
        {"template", {UIFormId::TemplateCreateForm}, 30, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " with insets " + std::to_string(c.top) + "/" +
                     std::to_string(c.bottom));
        Start();
        // The insets travel as text, not as numbers: with 30 and 40 the inner object is
        // {"top":"30","bottom":"40"}.
        Send(R"({"message":"layout","layout":{"inset":{"top":")" + std::to_string(c.top) +
             R"(","bottom":")" + std::to_string(c.bottom) + R"("}}})");
        Send(std::string(R"({"message":"unityStartMode","mode":")") + c.mode + R"("})");
        Frames(5);
        for (UIFormId id : c.screens) UIExtension::OpenUIForm(GameEntry::UI(), id);
        Frames(5);
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm);
        Frames(30);
        UGuiForm* loading = UIExtension::GetUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm);
        ASSERT_NE(loading, nullptr);
        holo::ui::Canvas::LayoutAll();
        // The free mode lists no screen of its own, so its form is looked up as the one the mode
        // message brought up; in the template mode it is the form opened above.
        UGuiForm* screen = UIExtension::GetUIForm(
            GameEntry::UI(), c.screens.empty() ? UIFormId::FreeCreateForm : c.screens.front());
        ASSERT_NE(screen, nullptr);
        const auto view = screen->node()
                              ->Find("Panel/Image")
                              ->GetComponent<holo::ui::RectTransform>()
                              ->GetWorldCorners();
        // Corner 0 is at the bottom and corner 1 at the top, with y growing upwards. The card's
        // corner 1 is therefore compared with the view's corner 0, within one unit either way.
        const float viewBottom = view[0].y;
        const auto card = loading->node()
                              ->Find("Panel")
                              ->GetComponent<holo::ui::RectTransform>()
                              ->GetWorldCorners();
        // The card starts where the view ends: nothing of the view is under it, and nothing of
        // the band under the view shows above it.
        EXPECT_NEAR(card[1].y, viewBottom, 1.0f);
        // One-sided on purpose of the check: the card may end below y = 0, but not stop more than
        // half a unit above it.
        EXPECT_LE(card[0].y, 0.5f) << "it reaches the screen's bottom";
    }
}

}  // namespace
}  // namespace holostage::test
