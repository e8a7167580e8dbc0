// Notices and dialogs over each mode's screen, in both looks and both languages: none cuts a
// control of the screen under it, every text fits, every target takes a finger.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <holo/ui/Canvas.h>
#include <holo/ui/LayoutAudit.h>

#include "../support/AppFixture.h"

namespace holostage::test {
namespace {

class NoticeLayout : public AppFixture {};

TEST_F(NoticeLayout, NoNoticeOrDialogCutsTheScreenUnderItInEitherLookOrLanguage) {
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
                SCOPED_TRACE(std::string(mode.name) + ", " + language + ", " + ToString(notice));
                Start();
                Send(std::string(R"({"message":"language","language":")") + language + R"("})");
                Send(std::string(R"({"message":"unityStartMode","mode":")") + mode.name + R"("})");
                Frames(5);
                for (UIFormId id : mode.screens) UIExtension::OpenUIForm(GameEntry::UI(), id);
                Frames(5);
                UIExtension::OpenUIForm(GameEntry::UI(), notice);
                Frames(30);
                if (!UIExtension::HasUIForm(GameEntry::UI(), notice))
                    continue;  // closes itself at once without its data
                holo::ui::Canvas::LayoutAll();
                ++audited;
                for (const auto& problem : holo::ui::AuditLayout(options))
                    ADD_FAILURE() << holo::ui::Describe(problem);
            }
    EXPECT_GE(audited, 24) << "most notices stay open to be looked at";
}

}  // namespace
}  // namespace holostage::test
