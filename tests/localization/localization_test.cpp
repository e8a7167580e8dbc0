/*
 * Runs the localization classes inside a started app and compares what label nodes really show
 * with the expected strings. Each test makes labels with MakeLabel, lets a frame pass so that they
 * take up the current language, then switches through LocalizationManager or a host message and
 * reads the text graphic again. The manager and the database are singletons shared by the tests,
 * so a test sets the language it needs, and resets the database where parsed tables matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <holo/ui/Text.h>

#include "../support/AppFixture.h"
#include "localization/LocalizationDatabase.h"
#include "localization/LocalizationManager.h"
#include "localization/TextElement.h"

using namespace holostage;
using holostage::test::AppFixture;
using Lang = LocalizationDatabase::LanguageType;

namespace {
// A label node in the scene: a text graphic with a localized element.
TextElement* MakeLabel(const std::string& id, const std::string& initial = "layout text") {
    // The id is set without a refresh, so the label may still show its initial text until a frame
    // has run.
    holo::Node* node = GameEntry::Engine().CreateNode("Label");
    node->AddComponent<holo::ui::Text>()->SetText(initial);
    auto* element = node->AddComponent<TextElement>();
    element->SetIdSilently(id);
    return element;
}
std::string Shown(TextElement* e) { return e->TextLabel()->text(); }
}  // namespace

class Localization : public AppFixture {};

TEST_F(Localization, LabelsShowTheirIdInTheCurrentLanguageWithTheSuffix) {
    LocalizationManager::Instance()->SetLang(Lang::en);
    TextElement* label = MakeLabel("3");
    Frames(1);
    EXPECT_EQ(Shown(label), "3D Text") << "a label refreshes before its first frame";
    // A new index shows at once, without a frame in between, while a new suffix needs the
    // SetLanguage() call below.
    label->SetIndex(26);
    EXPECT_EQ(Shown(label), "Text");
    label->Addpend(" 2");
    EXPECT_EQ(Shown(label), "Text") << "the suffix waits for the next refresh";
    label->SetLanguage();
    EXPECT_EQ(Shown(label), "Text 2");
}

TEST_F(Localization, SwitchRewritesEveryLabelThenTellsListeners) {
    LocalizationManager::Instance()->SetLang(Lang::en);
    TextElement* a = MakeLabel("4");
    TextElement* b = MakeLabel("19");
    Frames(1);
    std::vector<std::string> seenAtEvent;
    // Starts at a value no language has, so a listener that is never called fails the check.
    // Chinese is reported as 1.
    int value = -1;
    LocalizationManager::Instance()->OnLanChanged().AddListener([&](LocalizationManager*, int v) {
        value = v;
        // Reading the labels inside the callback proves the order: both must already be Chinese
        // when the listener runs.
        seenAtEvent = {Shown(a), Shown(b)};
    });
    LocalizationManager::Instance()->SetLang(Lang::zh);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(seenAtEvent, (std::vector<std::string>{"模型", "视频渲染中"}));
}

TEST_F(Localization, HostLanguageCommandSelectsChineseOrEnglishOnly) {
    TextElement* label = MakeLabel("5");
    Frames(1);
    Send(R"({"message":"language","language":"cn"})");
    EXPECT_EQ(Shown(label), "图片");
    Send(R"({"message":"language","language":"fr"})");
    EXPECT_EQ(Shown(label), "图片") << "other values are ignored";
    Send(R"({"message":"language","language":"en"})");
    EXPECT_EQ(Shown(label), "Picture");
}

// Hosts name languages by tag: the primary subtag decides, in any case; an unknown code keeps
// the language shown and the dump reports the code the host used for the one it shows.
TEST_F(Localization, LanguageCodesSelectByTheirPrimarySubtagAndUnknownOnesKeepTheCurrent) {
    TextElement* label = MakeLabel("5");
    Frames(1);
    // The rows run in order on one app and build on each other. "fr" expects "zh-Hans" because the
    // row before it set that code, and "" and "english" leave "zh_TW" in place. "-zh" has an empty
    // primary subtag, so it does not select Chinese. Both "-" and "_" end the subtag.
    struct Case {
        const char* code;
        const char* shown;     // the label's text afterwards
        const char* reported;  // the dump's "language" afterwards
    } cases[] = {
        {"cn", "图片", "cn"},           {"en", "Picture", "en"},      {"zh", "图片", "zh"},
        {"en-US", "Picture", "en-US"},  {"zh-CN", "图片", "zh-CN"},   {"EN-gb", "Picture", "EN-gb"},
        {"zh-Hans", "图片", "zh-Hans"}, {"fr", "图片", "zh-Hans"},    {"zh_TW", "图片", "zh_TW"},
        {"", "图片", "zh_TW"},          {"english", "图片", "zh_TW"}, {"en", "Picture", "en"},
        {"-zh", "Picture", "en"},       {"z", "Picture", "en"},
    };
    for (const Case& c : cases) {
        Send(std::string(R"({"message":"language","language":")") + c.code + R"("})");
        EXPECT_EQ(Shown(label), c.shown) << "after \"" << c.code << "\"";
        EXPECT_EQ(app->Dump()["state"]["language"], c.reported) << "after \"" << c.code << "\"";
    }
}

TEST_F(Localization, EachLanguageIsParsedOnce) {
    auto* db = LocalizationDatabase::Instance();
    // Clears what earlier switches loaded, so the count covers just the four below: two parses,
    // then two reuses.
    db->Reset();
    LocalizationManager::Instance()->SetLang(Lang::en);
    LocalizationManager::Instance()->SetLang(Lang::zh);
    LocalizationManager::Instance()->SetLang(Lang::en);
    LocalizationManager::Instance()->SetLang(Lang::zh);
    EXPECT_EQ(db->ParseCount(), 2);
}

TEST_F(Localization, ADisabledLabelFollowsSwitchesAgainOnceReEnabled) {
    LocalizationManager::Instance()->SetLang(Lang::en);
    TextElement* label = MakeLabel("7");
    Frames(1);
    label->node()->SetActive(false);
    LocalizationManager::Instance()->SetLang(Lang::zh);
    EXPECT_EQ(Shown(label), "Effect") << "while disabled it keeps its text";
    label->node()->SetActive(true);
    // The label came back while Chinese was current, so going to English and back makes the last
    // text depend on switches received after re-enabling.
    LocalizationManager::Instance()->SetLang(Lang::en);
    LocalizationManager::Instance()->SetLang(Lang::zh);
    EXPECT_EQ(Shown(label), "特效");
}

TEST_F(Localization, MissingEntriesFallBackSensibly) {
    namespace fs = std::filesystem;
    // The test replaces a data file, so it works on a copy of the assets and leaves the source
    // tree alone.
    const fs::path assets = holostage::test::UniqueTempDir("holostage-l10n-test");
    fs::copy(fs::path(HOLO_SOURCE_DIR) / "assets", assets, fs::copy_options::recursive);
    // Opening the stream truncates the copied table. The temporary stream closes at the end of the
    // statement, so the file is complete before the app starts.
    std::ofstream(assets / "Localization" / "localization.xml")
        << "<t><e><id>1</id><en>One</en></e><e><id>2</id><en>Two</en><zh>二</zh></e>"
           "<e><id>2</id><en>Second two</en></e><e><en>no id</en></e></t>";
    Start(true, assets.string());
    // Without the reset, tables parsed earlier could be used in place of the file just written.
    LocalizationDatabase::Instance()->Reset();
    LocalizationManager::Instance()->SetLang(Lang::zh);
    // Id 1 has English text alone, so in Chinese its label turns empty instead of keeping "layout
    // text".
    TextElement* withoutChinese = MakeLabel("1");
    TextElement* duplicate = MakeLabel("2");
    TextElement* unknown = MakeLabel("999", "kept");
    TextElement* emptyId = MakeLabel("");
    Frames(1);
    EXPECT_EQ(Shown(withoutChinese), "") << "an entry without the language's text shows none";
    EXPECT_EQ(Shown(duplicate), "二") << "the first of duplicate ids wins";
    EXPECT_EQ(Shown(unknown), "kept") << "an id missing everywhere leaves the label as it was";
    EXPECT_EQ(Shown(emptyId), "") << "an entry without id is filed under the empty id";
    LocalizationManager::Instance()->SetLang(Lang::en);
    EXPECT_EQ(Shown(emptyId), "no id");
    // The app goes first, so that it no longer runs on the folder when that is deleted.
    app.reset();
    fs::remove_all(assets);
}
