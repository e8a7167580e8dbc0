/*
 * Sends JSON commands to an app through AppFixture and checks what they leave behind: settings in
 * AppConst, fields of the receiver, calls to its registered handlers and the list of open forms.
 * The effects come at different times. Settings apply inside Send, forms need some frames after
 * it, and material selections wait in AppConst::SelectMaterialActions while the free creation
 * screen loads. The last tests send commands before start-up has finished, when the app holds back
 * those that need start-up and takes settings at once.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <holo/core/Log.h>

#include "../support/AppFixture.h"
#include "bridge/MobileMessage.h"
#include "localization/LocalizationDatabase.h"

using namespace holostage;
using holostage::test::AppFixture;

namespace {
// Pastes the mode in without escaping, so it must not contain quotes or backslashes; the same goes
// for the arguments of Material.
std::string Mode(const std::string& m) { return R"({"message":"unityStartMode","mode":")" + m + R"("})"; }
// Builds a selection with a single material whose type and id are JSON strings. In the tests below
// type 2 reaches selectModel, 3 reaches selectEffect and 4 selects a template.
std::string Material(const std::string& type, const std::string& id, const std::string& url) {
    return R"({"message":"selectMaterial","materials":[{"type":")" + type + R"(","id":")" + id + R"(","url":")" +
           url + R"("}]})";
}
using Forms = std::vector<std::string>;
}  // namespace

class CommandReceiver : public AppFixture {};

TEST_F(CommandReceiver, StartUpSendsUnityReadyFirst) {
    // The test sends nothing itself: the fixture has already started the app, and its events are
    // recorded from the beginning.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].method, "ReceiveUnityMessage");
    EXPECT_EQ(events[0].arg, std::optional<std::string>(R"({"message":"UnityReady"})"));
}

TEST_F(CommandReceiver, ModeSwitchesFollowTheTable) {
    struct Case {
        std::vector<std::string> modes;
        Forms forms;
    };
    // Going from free to template closes both free-mode forms and opens none. An unknown mode
    // leaves the open forms alone, yet its name is still stored as the mode.
    const Case cases[] = {
        {{"free"}, {"FreeCreateForm", "TimeLineForm"}},
        {{"free", "free"}, {"FreeCreateForm", "TimeLineForm"}},
        {{"free", "template"}, {}},
        {{"template", "3dTool"}, {"MainForm", "ChooseModuleForm"}},
        {{"3dTool", "free"}, {"FreeCreateForm", "TimeLineForm"}},
        {{"free", "somethingElse"}, {"FreeCreateForm", "TimeLineForm"}},
    };
    for (const Case& c : cases) {
        // Starts again for each row, because the expected forms assume that no earlier row has
        // left any open.
        Start();
        std::string trace;
        for (const auto& m : c.modes) {
            Send(Mode(m));
            Frames(3);
            trace += m + " ";
        }
        EXPECT_EQ(OpenForms(), c.forms) << "after " << trace;
        EXPECT_EQ(AppConst::Mode, c.modes.back()) << "the mode is stored verbatim";
    }
}

TEST_F(CommandReceiver, RepeatingFreeModeClosesNothing) {
    Send(Mode("free"));
    Frames(3);
    UGuiForm* form = UIExtension::GetUIForm(GameEntry::UI(), UIFormId::FreeCreateForm);
    ASSERT_NE(form, nullptr);
    Send(Mode("free"));
    Frames(3);
    // The same pointer as before shows that the form stayed open; the list of names alone could
    // not tell that from closing and reopening it.
    EXPECT_EQ(UIExtension::GetUIForm(GameEntry::UI(), UIFormId::FreeCreateForm), form);
}

TEST_F(CommandReceiver, EarlySelectionsAreDeliveredInOrderWhenTheTimelineOpens) {
    std::vector<std::string> delivered;
    Receiver().selectModel = [&](const std::string& id, const std::string& url) { delivered.push_back("model " + id + " " + url); };
    Receiver().selectEffect = [&](const std::string& id, const std::string& url) { delivered.push_back("effect " + id + " " + url); };
    Send(Mode("free"));
    // No frame has run since the mode command, so the form is not open yet and these three
    // selections are queued.
    Send(Material("2", "64", "http://a/m1.zip"));
    Send(Material("3", "647", "http://a/e1"));
    Send(Material("2", "65", "http://a/m2.zip"));
    EXPECT_TRUE(delivered.empty()) << "the free creation screen is still loading";
    EXPECT_EQ(AppConst::SelectMaterialActions.size(), 3u);
    // Models and effects share one queue, so they arrive in the order sent, 64, 647, 65, and not
    // grouped by type.
    Frames(4);
    EXPECT_EQ(delivered, (std::vector<std::string>{"model 64 http://a/m1.zip", "effect 647 http://a/e1",
                                                   "model 65 http://a/m2.zip"}));
    EXPECT_TRUE(AppConst::SelectMaterialActions.empty());
    // No frame runs between this command and the check, so the handler must have been called
    // inside Send.
    Send(Material("2", "66", "http://a/m3.zip"));
    EXPECT_EQ(delivered.back(), "model 66 http://a/m3.zip") << "with the screen open, selections go straight through";
}

TEST_F(CommandReceiver, DeferredSelectionUsesTheReceiverRegisteredWhenItRuns) {
    Send(Mode("free"));
    // Queued before selectModel is set. The waiting action therefore has to look the handler up
    // when it runs; a copy taken now would miss the one registered below.
    Send(Material("2", "1", "u"));
    std::string got;
    Receiver().selectModel = [&](const std::string& id, const std::string&) { got = id; };
    Frames(4);
    EXPECT_EQ(got, "1");
}

TEST_F(CommandReceiver, TemplateMemoryTellsNewFromRepeated) {
    // An id is compared with the one stored last: 111 is new, 111 again is not, 222 is new because
    // it differs from 111.
    const std::pair<std::string, bool> steps[] = {{"111", true}, {"111", false}, {"222", true}, {"222", false}};
    for (const auto& [id, isNew] : steps) {
        Send(Material("4", id, "http://t/" + id));
        EXPECT_EQ(AppConst::TemplateIsNew, isNew) << "template " << id;
        EXPECT_EQ(Receiver()._template[0], id);
    }
    // The first entry of _template is the id and the second the address. Repeating an id does not
    // replace the address, so "second" is dropped.
    Send(Material("4", "333", "first"));
    Send(Material("4", "333", "second"));
    EXPECT_EQ(Receiver()._template[1], "first") << "the same template keeps its stored address";
    Frames(3);
    // The screen opens once; its template download brings the loading form with it.
    const Forms open = OpenForms();
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(open.front(), "TemplateCreateForm");
    // Six template commands were sent before any frame ran, and they must still lead to a single
    // form.
    EXPECT_EQ(std::count(open.begin(), open.end(), "TemplateCreateForm"), 1);
}

TEST_F(CommandReceiver, StoresSettingsFromCommands) {
    Send(R"({"message":"resourcePath","path":"/data/p"})");
    EXPECT_EQ(AppConst::ResourcePath, "/data/p");
    EXPECT_EQ(AppConst::ModelDirectory, "/data/p/Model");
    EXPECT_EQ(AppConst::AssetBundleDirectory, "/data/p/AssetBundle");
    // A second path replaces the first and both directories are derived again from it, not
    // appended to the old ones.
    Send(R"({"message":"resourcePath","path":"/other"})");
    EXPECT_EQ(AppConst::ModelDirectory, "/other/Model");
    EXPECT_EQ(Receiver().mHost, URL::Value(URL::Index::CHINA)) << "before any server command";
    Send(R"({"message":"token","token":"abc"})");
    EXPECT_EQ(Receiver().mToken, "abc");
    // One inset is a string and the other a number; both forms are read as integers.
    Send(R"({"message":"layout","layout":{"inset":{"top":"30","bottom":40}}})");
    EXPECT_EQ(AppConst::ScreenOffset, (std::array<int32_t, 2>{30, 40}));
}

TEST_F(CommandReceiver, ServerAddressMustBeSafeForTheToken) {
    // An https address is taken for any host, plain http just for the local machine. Other schemes
    // and text that is no address are refused.
    const std::pair<std::string, bool> cases[] = {
        {"https://cloud.example.com", true}, {"http://127.0.0.1:9000", true}, {"http://localhost:8080", true},
        {"http://cloud.example.com", false}, {"ftp://127.0.0.1", false},     {"not a url", false},
    };
    for (const auto& [address, taken] : cases) {
        const std::string before = Receiver().mHost;
        Send(R"({"message":"server","server":")" + address + R"("})");
        EXPECT_EQ(Receiver().mHost, taken ? address : before) << address;
    }
}

TEST_F(CommandReceiver, LayoutInsetsThatAreNotIntegersAbandonTheCommand) {
    struct Case {
        const char* command;
        std::array<int32_t, 2> expected;
    };
    // The rows run in order on one app, and each starts from the offsets the row before it left.
    // The top is stored before the bottom is read: "12" with "2.5" gives {12, 20}, a new top with
    // the old bottom. A bad top ends the command at once, as does 99999999999, which does not fit
    // in 32 bits. Spaces around a number and a leading plus are accepted.
    const Case cases[] = {
        {R"({"message":"layout","layout":{"inset":{"top":"10","bottom":"20"}}})", {10, 20}},
        {R"({"message":"layout","layout":{"inset":{"top":"x","bottom":"5"}}})", {10, 20}},
        {R"({"message":"layout","layout":{"inset":{"top":"12","bottom":"2.5"}}})", {12, 20}},
        {R"({"message":"layout","layout":{"inset":{"top":"99999999999","bottom":"1"}}})", {12, 20}},
        {R"({"message":"layout","layout":{"inset":[1,2]}})", {12, 20}},
        {R"({"message":"layout","layout":"wide"})", {12, 20}},
        {R"({"message":"layout","layout":{"inset":{"top":" -3 ","bottom":"+4"}}})", {-3, 4}},
    };
    for (const Case& c : cases) {
        Send(c.command);
        EXPECT_EQ(AppConst::ScreenOffset, c.expected) << c.command;
    }
}

TEST_F(CommandReceiver, MalformedCommandsChangeNothingAndLeaveItWorking) {
    // Both brackets strings are balanced, so what is wrong with them is their depth. The second
    // hides the nesting inside a known message, and the third is valid JSON with an address of
    // 8388608 characters.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string deepObject = R"({"message":"token","token":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
    const std::string huge = R"({"message":"select","url":")" + std::string(8 << 20, 'x') + R"("})";
    const std::string texts[] = {
        "", "not json", "[1,2,3]", "{}", "\"free\"", "{\"message\":", R"({"mode":"free"})",
        R"({"message":123})", R"({"message":null})", R"({"message":"unityStartMode"})",
        R"({"message":"selectMaterial"})", R"({"message":"selectMaterial","materials":[]})",
        R"({"message":"selectMaterial","materials":"x"})", R"({"message":"selectMaterial","materials":[{"id":"1"}]})",
        R"({"message":"selectMaterial","materials":[42]})", R"({"message":"select"})", deep, deepObject, huge,
        "{\"message\":\"token\",\"token\":\"\xff\xfe\"}",
    };
    int selected = 0;
    Receiver().selectImage = [&](const std::string&) { ++selected; };
    for (const auto& text : texts) Send(text);
    // The "select" command without an address is among the texts too, and it must not call the
    // handler.
    EXPECT_EQ(selected, 1) << "only the huge but valid selection reaches the receiver";
    EXPECT_EQ(AppConst::Mode, "");
    Send(Mode("free"));
    Frames(3);
    EXPECT_EQ(OpenForms(), (Forms{"FreeCreateForm", "TimeLineForm"}));
}

TEST_F(CommandReceiver, IgnoresUnknownMessagesAndMaterialTypes) {
    bool called = false;
    Receiver().selectModel = [&](const std::string&, const std::string&) { called = true; };
    Receiver().selectEffect = [&](const std::string&, const std::string&) { called = true; };
    Send(Material("1", "5", "u"));
    Send(Material("9", "5", "u"));
    // Message names are case-sensitive, so "Select" is not the "select" command.
    Send(R"({"message":"Select","url":"u"})");
    EXPECT_FALSE(called);
    EXPECT_TRUE(AppConst::SelectMaterialActions.empty());
}

TEST_F(CommandReceiver, NumbersAreReadInTheirTextForm) {
    std::string id;
    Receiver().selectModel = [&](const std::string& i, const std::string&) { id = i; };
    // Type 2 and id 64 are JSON numbers here and act like "2" and "64". No mode has been sent, so
    // no screen is loading and the model is delivered inside Send.
    Send(R"({"message":"selectMaterial","materials":[{"type":2,"id":64,"url":"u"},{"type":"3"}]})");
    EXPECT_EQ(id, "64");
}

TEST_F(CommandReceiver, DebugEntryPointsDoNothingUnlessDebug) {
    Receiver().TestSelectFreeMode();
    Receiver().TestTemplate();
    Frames(3);
    EXPECT_EQ(AppConst::Mode, "");
    EXPECT_TRUE(OpenForms().empty());
    AppConst::IsDebug = true;
    std::vector<std::string> ids;
    // Five calls over a list of four ids show the wrap-around: the first call gives 222, the
    // fourth 111, and the fifth is back at 222.
    for (int i = 0; i < 5; ++i) {
        Receiver().TestTemplate();
        ids.push_back(Receiver()._template[0]);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"222", "333", "444", "111", "222"}));
    Receiver().TestSelectFreeMode();
    EXPECT_EQ(AppConst::Mode, "free");
}

TEST_F(CommandReceiver, CommandsBeforeStartUpFinishesWaitAndRunInOrderOnceReady) {
    Start(/*ready=*/false);
    Send(R"({"message":"language","language":"en"})");
    Send(R"({"message":"language","language":"cn"})");
    Send(R"({"message":"unityStartMode","mode":"free"})");
    // Sent last but applied first, because a server address needs no start-up. Just the two
    // language commands and the mode command are left waiting, hence the count of 3.
    Send(R"({"message":"server","server":"https://early.example"})");
    EXPECT_EQ(AppConst::Mode, "") << "nothing that needs start-up runs before it has finished";
    EXPECT_EQ(Receiver().mHost, "https://early.example") << "a setting takes effect at once";
    EXPECT_EQ(app->PendingCommands(), 3u);
    ASSERT_TRUE(app->RunUntilReady());
    EXPECT_EQ(app->PendingCommands(), 0u);
    EXPECT_TRUE(Receiver().setUpLanguage) << "registered by the main procedure";
    EXPECT_EQ(LocalizationDatabase::Instance()->languageType,
              LocalizationDatabase::LanguageType::zh)
        << "the later of the two language commands wins";
    EXPECT_EQ(AppConst::Mode, "free");
    Frames(3);
    EXPECT_EQ(OpenForms().front(), "FreeCreateForm");
}

TEST_F(CommandReceiver, PastTheWaitingLimitAnEarlyCommandIsRefusedWithAWarningNamingIt) {
    Start(/*ready=*/false);
    std::vector<std::string> warnings;
    holo::log::SetCallback([&](holo::log::Level level, std::string_view text) {
        if (level == holo::log::Level::Warning)
            warnings.emplace_back(text);
    });
    // Fills the queue exactly to its limit, which must not warn yet; the next command that needs
    // start-up is the first one too many.
    for (std::size_t i = 0; i < Application::kMaxPendingCommands; ++i)
        Send(R"({"message":"language","language":"cn"})");
    EXPECT_TRUE(warnings.empty());
    Send(R"({"message":"unityStartMode","mode":"free"})");
    Send(R"({"message":"layout","layout":{"inset":{"top":"1","bottom":"2"}}})");
    // The callback refers to the local vector, so it is removed before that goes out of scope.
    holo::log::SetCallback({});
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("'unityStartMode' refused"), std::string::npos) << warnings[0];
    EXPECT_EQ(AppConst::ScreenOffset[1], 2) << "a setting needs no start-up: it is not refused";
    ASSERT_TRUE(app->RunUntilReady());
    EXPECT_EQ(LocalizationDatabase::Instance()->languageType,
              LocalizationDatabase::LanguageType::zh)
        << "the waiting commands ran";
    // A refused command is dropped for good: it does not run later when the queue has emptied.
    EXPECT_EQ(AppConst::Mode, "");
}

TEST_F(CommandReceiver, AWaitingCommandThatNeverRunsIsNamedAtShutdown) {
    Start(/*ready=*/false);
    Send(R"({"message":"language","language":"cn"})");
    std::vector<std::string> warnings;
    holo::log::SetCallback([&](holo::log::Level level, std::string_view text) {
        if (level == holo::log::Level::Warning)
            warnings.emplace_back(text);
    });
    // Destroying the app is what reports the command still waiting, so the callback has to remain
    // set until after this line.
    app.reset();
    holo::log::SetCallback({});
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("'language' never ran"), std::string::npos) << warnings[0];
}

TEST_F(CommandReceiver, AMalformedCommandBeforeStartUpIsReportedAtOnceAndNeverWaits) {
    Start(/*ready=*/false);
    std::vector<std::string> warnings;
    holo::log::SetCallback([&](holo::log::Level level, std::string_view text) {
        if (level == holo::log::Level::Warning)
            warnings.emplace_back(text);
    });
    // Commands are checked when they arrive, not when they would run, so both warnings are there
    // before start-up finishes and in the order sent.
    Send(std::string(200000, '['));  // deeper than any parser's stack should go
    Send("not json");
    holo::log::SetCallback({});
    EXPECT_EQ(app->PendingCommands(), 0u);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("nested deeper"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("not a JSON object"), std::string::npos) << warnings[1];
}
