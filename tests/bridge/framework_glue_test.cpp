/*
 * Exercises the helpers that join the app to its engine: opening and fading screens, showing
 * entities, finding singletons, fitting a panel to the screen and calling the host. Tests that
 * open screens or show entities must step Frames, because these appear, fade or vanish over later
 * frames and not inside the call. The plain TEST cases start no app: they build data records or
 * event texts directly, or install their own host callback.
 */
#include <gtest/gtest.h>

#include <holo/ui/Input.h>
#include <holo/ui/RectTransform.h>

#include "../support/AppFixture.h"
#include "bridge/EntityExtension.h"
#include "bridge/MobileMessage.h"
#include "bridge/MyUtilities.h"
#include "bridge/SafeAreaPanel.h"
#include "bridge/Singleton.h"
#include "bridge/UGuiForm.h"
#include "entities/LoadEntityManager.h"
#include <holo/ui/CanvasGroup.h>

using namespace holostage;
using holostage::test::AppFixture;

class FrameworkGlue : public AppFixture {};

namespace {
class PlainEntity : public Entity {
    HOLO_COMPONENT(PlainEntity)
};
}  // namespace

TEST_F(FrameworkGlue, OpeningAnOpenSingleInstanceScreenReturnsNothing) {
    auto first = UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::RenderSettingForm);
    ASSERT_TRUE(first.has_value());
    // A loading screen counts as open here, so a second request cannot create a duplicate before
    // the first appears.
    EXPECT_FALSE(UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::RenderSettingForm).has_value()) << "while loading";
    Frames(2);
    UGuiForm* form = UIExtension::GetUIForm(GameEntry::UI(), UIFormId::RenderSettingForm);
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::RenderSettingForm).has_value()) << "while open";
    EXPECT_EQ(UIExtension::GetUIForm(GameEntry::UI(), UIFormId::RenderSettingForm), form);
}

TEST_F(FrameworkGlue, IdsWithoutATableRowAnswerFalseAndNone) {
    EXPECT_FALSE(UIExtension::HasUIForm(GameEntry::UI(), UIFormId::Undefined));
    EXPECT_EQ(UIExtension::GetUIForm(GameEntry::UI(), UIFormId::Undefined), nullptr);
    EXPECT_FALSE(UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::Undefined).has_value());
    const std::string missingGroup = "NoSuchGroup";
    // The form id is valid this time, so the unknown group alone must give false.
    EXPECT_FALSE(UIExtension::HasUIForm(GameEntry::UI(), UIFormId::FreeCreateForm, &missingGroup));
}

TEST_F(FrameworkGlue, ScreensFadeInAndCloseAfterFadingOut) {
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::NormalToastForm);
    Frames(2);
    UGuiForm* form = UIExtension::GetUIForm(GameEntry::UI(), UIFormId::NormalToastForm);
    ASSERT_NE(form, nullptr);
    EXPECT_LT(form->GetCanvasGroup()->alpha, 1.0f);
    Frames(30);
    EXPECT_FLOAT_EQ(form->GetCanvasGroup()->alpha, 1.0f);
    // Close only starts the fade: five frames later the form is still there, and within the next
    // thirty it is gone.
    form->Close();
    Frames(5);
    EXPECT_TRUE(UIExtension::HasUIForm(GameEntry::UI(), UIFormId::NormalToastForm)) << "still fading";
    Frames(30);
    EXPECT_FALSE(UIExtension::HasUIForm(GameEntry::UI(), UIFormId::NormalToastForm));
}

TEST_F(FrameworkGlue, ScreenCanvasesSortByGroupAndDepth) {
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::HttpErrorToastForm);  // group Toast, depth 5
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::MainForm);            // group Main, depth 1
    Frames(2);
    auto order = [](UIFormId id) { return UIExtension::GetUIForm(GameEntry::UI(), id)->Depth(); };
    // The group depth outweighs the order of opening: the toast opens first but sorts at 50000
    // plus one DepthFactor, above the main form at 10000 plus one.
    EXPECT_EQ(order(UIFormId::HttpErrorToastForm), 10000 * 5 + UGuiForm::DepthFactor * 1);
    EXPECT_EQ(order(UIFormId::MainForm), 10000 * 1 + UGuiForm::DepthFactor * 1);
}

TEST_F(FrameworkGlue, SerialIdsCountDownFromMinusOne) {
    EntityExtension::ResetSerialId();
    EXPECT_EQ(EntityExtension::GenerateSerialId(GameEntry::Entity()), -1);
    EXPECT_EQ(EntityExtension::GenerateSerialId(GameEntry::Entity()), -2);
}

TEST_F(FrameworkGlue, ShowEntityWithoutRecordOrRowShowsNothing) {
    EntityExtension::ShowEntity<PlainEntity>(GameEntry::Entity(), "Model", 40, nullptr);
    // This record exists but its type id 99 has no table row; like the null record, it must be
    // ignored without a crash.
    EntityExtension::ShowEntity<PlainEntity>(GameEntry::Entity(), "Model", 40, std::make_shared<EntityData>(-7, 99));
    Frames(2);
    EXPECT_TRUE(GameEntry::Entity().GetAllLoadedEntities().empty());
    auto data = std::make_shared<EntityModelData>(-8, static_cast<int>(EntityId::ModelEntity), "64", "u");
    data->SetPosition({1, 2, 3});
    EntityExtension::ShowEntity<PlainEntity>(GameEntry::Entity(), "Model", 40, data);
    Frames(2);
    auto* shown = EntityExtension::GetEntity<PlainEntity>(GameEntry::Entity(), EntityId::ModelEntity);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->node()->Name(), "[Entity -8]");
    EXPECT_EQ(shown->node()->LocalPosition(), holo::Vec3(1, 2, 3));
    // The component shown is a PlainEntity, so this text cannot come from the C++ class.
    EXPECT_EQ(app->Dump()["entities"][0]["type"], "ModelEntity");
}

TEST(EntityDataRecord, TakesMaterialTextsOnlyWithAnAddress) {
    const EntityData withAddress(-1, 102, std::string("64"), std::string("http://m"));
    EXPECT_EQ(withAddress.MId(), "64");
    EXPECT_EQ(withAddress.MUrl(), "http://m");
    // Without an address the id is dropped too, leaving both texts empty rather than half filled.
    const EntityData withoutAddress(-2, 102, std::string("64"), std::nullopt);
    EXPECT_EQ(withoutAddress.MId(), "");
    EXPECT_EQ(withoutAddress.MUrl(), "");
    const EntityPictureData picture(-3, 104, std::string("file:///p.png"));
    EXPECT_EQ(picture.MId(), "");
    EXPECT_EQ(picture.MUrl(), "file:///p.png");
    EXPECT_EQ(picture.Rotation(), holo::IdentityQuat());
}

TEST_F(FrameworkGlue, SingletonIsFoundOnceAndASecondCopyRemovesItself) {
    MyUtilities* first = MyUtilities::Instance();
    EXPECT_EQ(MyUtilities::Instance(), first);
    holo::Node* intruder = GameEntry::Engine().CreateNode("Second");
    intruder->AddComponent<MyUtilities>();
    // The reference turns false when the node is destroyed, while the raw pointer would dangle.
    holo::Ref<holo::Node> ref = intruder;
    Frames(1);
    EXPECT_FALSE(ref) << "the second copy destroyed its own node";
    EXPECT_EQ(MyUtilities::Instance(), first);
}

TEST_F(FrameworkGlue, CheckParentComponentWalksUpAndLeavesMissesAlone) {
    holo::Node* top = GameEntry::Engine().CreateNode("Top");
    auto* util = top->AddComponent<MyUtilities>();
    holo::Node* leaf = top->CreateChild("a")->CreateChild("b");
    MyUtilities* found = nullptr;
    MyUtilities::CheckParentComponent(leaf, found);
    EXPECT_EQ(found, util);
    // A marker value that is never dereferenced; finding it unchanged shows that a miss writes
    // nothing, not even null.
    SafeAreaPanel* none = reinterpret_cast<SafeAreaPanel*>(0x1);
    MyUtilities::CheckParentComponent(leaf, none);
    EXPECT_EQ(none, reinterpret_cast<SafeAreaPanel*>(0x1));
}

TEST_F(FrameworkGlue, SafeAreaPanelPrefersHostInsetsWithATopInset) {
    struct Case {
        std::array<int32_t, 2> insets;
        holo::Rect safeArea;
        holo::Vec2 offsetMin, offsetMax;
    };
    // A nonzero top inset selects the host values: top 30 and bottom 40 give offsets -30 and 40.
    // With top 0 the host's bottom 40 is ignored and the screen's own area counts: it starts at
    // 100 and is 1700 high, so 1920 - (100 + 1700) = 120 remains at the top. A full-screen area
    // gives no offsets.
    const Case cases[] = {
        {{30, 40}, {0, 0, 1080, 1920}, {0, 40}, {0, -30}},
        {{0, 40}, {0, 100, 1080, 1700}, {0, 100}, {0, -120}},
        {{0, 40}, {0, 0, 1080, 1920}, {0, 0}, {0, 0}},
    };
    holo::Screen::SetSize(1080, 1920);
    for (const Case& c : cases) {
        AppConst::ScreenOffset = c.insets;
        holo::Screen::SetSafeArea(c.safeArea);
        auto panel = std::make_unique<holo::Node>("Panel");
        auto* rect = panel->AddComponent<holo::ui::RectTransform>();
        // Anchors at opposite corners make the offsets distances from the parent's edges, so zero
        // offsets fill it.
        rect->SetAnchors({0, 0}, {1, 1});
        rect->SetOffsetMin({0, 0});
        rect->SetOffsetMax({0, 0});
        panel->AddComponent<SafeAreaPanel>();
        // The panel joins the live tree last, with insets, screen area and offsets already set,
        // and the result is read without a frame in between. Ownership moves to the tree, so the
        // node is used through the returned pointer.
        holo::Node* placed = GameEntry::Engine().FindNode("UI Form Instances")->AddChild(std::move(panel));
        auto* r = placed->GetComponent<holo::ui::RectTransform>();
        EXPECT_EQ(r->offsetMin(), c.offsetMin) << c.insets[0] << "/" << c.insets[1];
        EXPECT_EQ(r->offsetMax(), c.offsetMax) << c.insets[0] << "/" << c.insets[1];
    }
}

TEST_F(FrameworkGlue, StartUpRegistersCreationForModelsAndEffects) {
    EXPECT_TRUE(Receiver().selectModel);
    EXPECT_TRUE(Receiver().selectEffect);
    EXPECT_FALSE(Receiver().selectImage) << "picture creation is registered only by its button";
}

TEST(HostEvents, PayloadsAreCompactInDeclaredOrder) {
    // Whole texts are compared, so key order and spacing count. The materials of a pay event are
    // JSON carried inside a string, which is why their quotes come out escaped like those in the
    // title.
    const std::pair<std::string, std::string> cases[] = {
        {MobileMessage::MessageOnly("back"), R"({"message":"back"})"},
        {MobileMessage::SelectMaterial("3", "free"), R"({"message":"selectMaterial","type":"3","mode":"free"})"},
        {MobileMessage::SelectFile("image"), R"({"message":"selectFile","type":"image"})"},
        {MobileMessage::Save("/tmp/v.mp4"), R"({"message":"save","url":"/tmp/v.mp4"})"},
        {MobileMessage::Pay("1", "2", R"(my "best" video)", "[]"),
         R"({"message":"pay","coverId":"1","resultId":"2","title":"my \"best\" video","materials":"[]"})"},
        {MobileMessage::Pay("1", "2", "t", R"([{"type":"2","id":"64"}])"),
         R"({"message":"pay","coverId":"1","resultId":"2","title":"t","materials":"[{\"type\":\"2\",\"id\":\"64\"}]"})"},
    };
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

TEST(HostEvents, AbsentValueOrEmptyMethodSuppressesTheCall) {
    std::vector<std::pair<std::string, std::optional<std::string>>> calls;
    MobileMessage::SetHost([&](const std::string& m, const std::optional<std::string>& v) { calls.emplace_back(m, v); });
    MobileMessage::CallMobileEvent("ReceiveUnityMessage", std::nullopt);
    MobileMessage::CallMobileEvent("", std::string("x"));
    MobileMessage::CallMobileEvent("ReceiveUnityMessage", std::string());
    MobileMessage::CallMobileEvent("ReceiveUnityMessage", std::string("{}"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].second, std::nullopt) << "an empty value calls the method without argument";
    EXPECT_EQ(calls[1].second, std::optional<std::string>("{}"));
    // The callback refers to the local list, so it is taken out before later events could write to
    // a list that is gone.
    MobileMessage::SetHost(nullptr);
}
