// A language switch while screens are open: every text they show is in the new language, the
// static ones from the layouts (titles, add buttons, Output) as well as the captions with ids.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <holo/core/Json.h>
#include <holo/ui/Text.h>

#include "../support/AppFixture.h"
#include "bridge/UGuiForm.h"
#include "localization/LocalizationDatabase.h"

namespace holostage::test {
namespace {

namespace fs = std::filesystem;

// Every text a language shows: its dictionary of static texts and its table of ids.
std::set<std::string> TextsOf(LocalizationDatabase::LanguageType language) {
    // Both sources go into one set, so a text counts as belonging to the language wherever it
    // comes from, and a text found in both is held once.
    std::set<std::string> out;
    const fs::path file = fs::path(HOLO_SOURCE_DIR) / "assets" / "Localization" / "Default" /
                          (std::string(LocalizationDatabase::Name(language)) + ".json");
    std::ifstream in(file);
    const holo::Json dictionary = holo::Json::parse(in);
    // Values that are not strings are passed over, because get<std::string>() throws on them.
    for (const auto& [key, value] : dictionary.items())
        if (value.is_string())
            out.insert(value.get<std::string>());
    // An id may have no text in this language. The check keeps such an entry from being
    // dereferenced.
    for (const auto& [id, text] : LocalizationDatabase::Instance()->SetLanguage(language))
        if (text)
            out.insert(*text);
    return out;
}

// Shown texts of the open screens.
std::vector<std::pair<std::string, std::string>> ShownTexts() {
    std::vector<std::pair<std::string, std::string>> out;
    for (holo::fw::UIForm* form : GameEntry::UI().GetAllLoadedUIForms()) {
        // The form's node is reached through a handle whose Get() may give null, and such a form
        // adds no texts.
        holo::Node* root = form->node.Get();
        if (!root)
            continue;
        // Hidden, disabled and empty texts are left out, since a user would not see them on the
        // screen.
        for (holo::ui::Text* text : root->GetComponentsInChildren<holo::ui::Text>(false))
            if (text->node()->ActiveInHierarchy() && text->Enabled() && !text->text().empty())
                out.emplace_back(form->assetName + ":" + text->node()->Name(), text->text());
    }
    return out;
}

class LanguageSwitch : public AppFixture {};

TEST_F(LanguageSwitch, NoTextOfThePreviousLanguageStaysOnAnOpenScreen) {
    using L = LocalizationDatabase::LanguageType;
    // titleForm is matched as a part of a form's asset name, and titlePath is looked up below that
    // form's node.
    struct Case {
        const char* mode;
        std::vector<UIFormId> opened;  // opened over the mode's own screens
        const char* titleForm;
        const char* titlePath;
    } cases[] = {
        {"free",
         {UIFormId::RenderSettingForm, UIFormId::HttpErrorToastForm},
         "FreeCreateForm",
         "Panel/TMP_Title"},
        {"template",
         {UIFormId::TemplateCreateForm, UIFormId::NormalToastForm},
         "TemplateCreateForm",
         "Panel/TMP_Title"},
        {"3dTool", {}, "MainForm", "Panel/TMP_Title"},
    };
    // English is read first and Chinese last, so each case below sends an explicit "en" before it
    // looks at a title.
    const std::set<std::string> english = TextsOf(L::en), chinese = TextsOf(L::zh);
    // Keeps the texts of a that b lacks. A word spelled the same in both languages lands in
    // neither result, because seeing it after a switch would not show which language it came from.
    auto onlyIn = [](const std::set<std::string>& a, const std::set<std::string>& b) {
        std::set<std::string> out;
        for (const auto& s : a)
            if (!b.count(s))
                out.insert(s);
        return out;
    };
    const std::set<std::string> onlyEnglish = onlyIn(english, chinese);
    const std::set<std::string> onlyChinese = onlyIn(chinese, english);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Start();
        Send(R"({"message":"language","language":"en"})");
        Send(std::string(R"({"message":"unityStartMode","mode":")") + c.mode + R"("})");
        Frames(10);
        // These open after the mode has had ten frames to bring up its own screens, so they come
        // on top of them.
        for (UIFormId id : c.opened) UIExtension::OpenUIForm(GameEntry::UI(), id);
        Frames(30);
        UGuiForm* titled = nullptr;
        // The loop runs on after a match, so the last matching form counts. A form whose logic is
        // not a UGuiForm gives null, which the assertion below catches.
        for (holo::fw::UIForm* f : GameEntry::UI().GetAllLoadedUIForms())
            if (f->assetName.find(c.titleForm) != std::string::npos)
                titled = dynamic_cast<UGuiForm*>(f->logic);
        ASSERT_NE(titled, nullptr) << c.titleForm;
        holo::Node* titleNode = titled->node()->Find(c.titlePath);
        ASSERT_NE(titleNode, nullptr);
        auto* title = titleNode->GetComponent<holo::ui::Text>();
        // This is a copy, so it keeps the first English title while the label itself changes.
        const std::string englishTitle = title->text();
        EXPECT_TRUE(onlyEnglish.count(englishTitle)) << "the title starts in English";

        // Each step names the texts that must be gone afterwards: English ones after zh-CN,
        // Chinese ones after en.
        struct Step {
            const char* code;
            const std::set<std::string>* stale;
        } steps[] = {{"zh-CN", &onlyEnglish}, {"en", &onlyChinese}};
        for (const Step& step : steps) {
            Send(std::string(R"({"message":"language","language":")") + step.code + R"("})");
            Frames(2);
            int shown = 0;
            for (const auto& [where, text] : ShownTexts()) {
                ++shown;
                EXPECT_FALSE(step.stale->count(text)) << "after switching to " << step.code << ", "
                                                      << where << " still shows \"" << text << "\"";
            }
            // With no texts found the loop above would pass without checking anything, so a
            // minimum count is required.
            EXPECT_GT(shown, 5) << "the screens' texts were found";
        }
        EXPECT_EQ(title->text(), englishTitle) << "back in English, the title reads as before";
    }
}

}  // namespace
}  // namespace holostage::test
