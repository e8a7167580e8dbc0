// The template entity: which nodes are editable, what discovery does to them, sizes of model
// slots, and what loading, reloading and unloading templates leave in the bill.
#include <fmt/format.h>
#include <holo/anim/VideoPlayer.h>
#include <holo/render/MeshFilter.h>
#include <holo/render/MeshRenderer.h>

#include "TemplateTestSupport.h"

using namespace holostage;
using namespace holostage::test;

// A name is split at its underscores and the first part must be exactly "Modify". With a
// "Character" part the item is a 3D text if there is also a "Model" part, otherwise a plain text,
// and "Texture" no longer matters. Without "Character", "Model" or "Texture" alone decides and
// both together give Null. So "Modify_Character_Texture_Model" is VText, but
// "Modify_Texture_Model" is Null.
TEST(TemplateNaming, ModifyNamesGiveTheKindTheirPartsSay) {
    struct Case {
        const char* name;
        EditorType kind;
    } cases[] = {
        {"Modify_Character_Model", EditorType::VText},
        {"Modify_Character", EditorType::Text},
        {"Modify_Model", EditorType::Model},
        {"Modify_Texture", EditorType::Image},
        // "Character" is decided first; a model part with a texture part is nothing.
        {"Modify_Character_Texture_Model", EditorType::VText},
        {"Modify_Texture_Model", EditorType::Null},
        {"Modify_Character_Texture", EditorType::Text},
        // Parts count in any position, with exact case, after an exact first part.
        {"Modify_Model_Character", EditorType::VText},
        {"Modify_Photo_Texture", EditorType::Image},
        {"Modify_character", EditorType::Null},
        {"Modify_TEXTURE", EditorType::Null},
        {"Modify", EditorType::Null},
        {"Modify_", EditorType::Null},
        {"modify_Texture", EditorType::Null},
        {"Image_Modify_Texture", EditorType::Null},
        {"ModifyTexture", EditorType::Null},
        {"Modify_Models", EditorType::Null},
    };
    for (const Case& c : cases) EXPECT_EQ(TemplateEntity::KindOfName(c.name), c.kind) << c.name;
}

// The same numbers turn up as strings in the TextElement of each button, where the language table
// turns 26 into "Text" and 3 into "3D Text". A changed id would therefore change the label the
// user sees.
TEST(TemplateNaming, EachKindIsNamedByItsLanguageId) {
    const std::pair<EditorType, int> ids[] = {{EditorType::VText, 3},
                                              {EditorType::Text, 26},
                                              {EditorType::Model, 4},
                                              {EditorType::Image, 5}};
    for (const auto& [kind, id] : ids)
        EXPECT_EQ(TemplateEntity::NameIndexOf(kind), id) << static_cast<int>(kind);
}

// The size starts from an empty box at the origin and grows around the bounds of each mesh; the
// result is the largest half side. Replacement models are scaled by this value, so a change here
// changes how large they appear.
TEST(TemplateSlotSize, LargestHalfExtentOfTheBoxAtTheOriginAroundEveryMesh) {
    // Only the bounds are set, the mesh has no vertices, so the result cannot come from geometry.
    // The node is returned for the caller to move or scale.
    auto meshNode = [](holo::Node& parent, const char* name, holo::Bounds b) {
        holo::Node* n = parent.CreateChild(name);
        auto mesh = std::make_shared<holo::Mesh>();
        mesh->SetBounds(b);
        n->AddComponent<holo::MeshFilter>(mesh);
        return n;
    };
    // The second and third results follow from the growing. The box from 2 to 4 in x is joined
    // with the origin, giving 0 to 4 and half of that, 2, where its own half side would be 1. The
    // two meshes reach from -2.5 to 1 in y, which is 3.5 high, so 1.75.
    struct Case {
        const char* what;
        std::vector<holo::Bounds> meshes;
        float expected;
    } cases[] = {
        {"no mesh", {}, 0.0f},
        {"one centred box", {holo::Bounds{{0, 0, 0}, {1, 2, 0.5f}}}, 2.0f},
        {"a box away from the origin is measured from the origin",
         {holo::Bounds::FromMinMax({2, 2, 2}, {4, 3, 2.5f})},
         2.0f},
        {"two meshes together",
         {holo::Bounds{{0, 0, 0}, {1, 1, 1}}, holo::Bounds{{0, -2, 0}, {0.5f, 0.5f, 0.5f}}},
         1.75f},
    };
    for (const Case& c : cases) {
        // A new slot for each case, so that meshes of an earlier one do not add to the box.
        holo::Node slot("Modify_Model");
        int i = 0;
        for (const auto& b : c.meshes) meshNode(slot, fmt::format("m{}", i++).c_str(), b);
        EXPECT_FLOAT_EQ(TemplateEntity::MaxBoundSize(&slot), c.expected) << c.what;
    }
    // Node transforms are not applied: a scaled, moved child still counts its own bounds.
    holo::Node slot("Modify_Model");
    holo::Node* child = meshNode(slot, "Scaled", holo::Bounds{{0, 0, 0}, {1, 1, 1}});
    // With the scale applied the result would be at least 10, so the expected 1 shows that only
    // the mesh's own bounds count.
    child->SetLocalScale({10, 10, 10});
    child->SetLocalPosition({5, 0, 0});
    EXPECT_FLOAT_EQ(TemplateEntity::MaxBoundSize(&slot), 1.0f);
    // A missing slot counts as one without meshes.
    EXPECT_FLOAT_EQ(TemplateEntity::MaxBoundSize(nullptr), 0.0f);
}

// Covers the whole result of discovery on the fixture template: the list itself, the changes made
// to the nodes, and the buttons built from the list.
TEST_F(TemplateMode, ItemsAreFoundInHierarchyOrderAndNumberedWithinTheirKind) {
    ASSERT_TRUE(ShowTemplate("900", "templates/fixture", 5));
    const auto& items = Template()->EditorItems();
    struct Want {
        EditorType type;
        int nameIndex, itemIndex;
        const char* node;
    } want[] = {
        {EditorType::Text, 26, 1, "Modify_Character"},
        {EditorType::VText, 3, 1, "Modify_Character_Model"},
        {EditorType::VText, 3, 2, "Modify_Character_Model_Second"},
        {EditorType::Image, 5, 1, "Modify_Texture"},
        {EditorType::Model, 4, 1, "Modify_Model"},
    };
    // Must stop the test on a mismatch, because the loop below uses the index of `items` for
    // `want` as well.
    ASSERT_EQ(items.size(), std::size(want))
        << "the inactive picture and Modify_Texture_Model are not offered";
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].type, want[i].type) << i;
        EXPECT_EQ(items[i].nameIndex, want[i].nameIndex) << i;
        EXPECT_EQ(items[i].itemIndex, want[i].itemIndex) << i;
        // Checked before the node is used, since `go` is a reference that can be empty.
        ASSERT_TRUE(items[i].go) << i;
        EXPECT_EQ(items[i].go->Name(), want[i].node) << i;
        EXPECT_TRUE(items[i].go->ActiveInHierarchy()) << i;
    }
    // What discovery did to the items.
    auto* text = items[0].go->GetComponentInChildren<holo::ui::Text>();
    ASSERT_TRUE(text);
    // The fixture gives this label "Default text", so an empty string can only come from
    // discovery.
    EXPECT_EQ(text->text(), "") << "a text item starts empty";
    // The plate stays in place as the box that typed letters are fitted into, but it must not be
    // drawn behind them. A picture item, checked next, keeps its renderer on because the picture
    // is shown on that very mesh.
    EXPECT_FALSE(items[1].go->GetComponent<holo::MeshRenderer>()->Enabled())
        << "a 3D-text item hides its own mesh";
    EXPECT_TRUE(items[3].go->GetComponent<holo::MeshRenderer>()->Enabled());
    // The slot is turned by 30 degrees and the box by 10, yet the value is exactly 1 because
    // rotations do not enter into it.
    EXPECT_FLOAT_EQ(items[4].bounds, 1.0f) << "the default model is a box of half-extent 1";
    // Only the child of "Modify_Model" counts as a placed model. "Thing" under
    // "Modify_Texture_Model" is left out, as its parent is no item.
    const auto slots = Template()->TemplateModels(Template()->ModelNode());
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0]->Name(), "DefaultBox");
    // Each button shows its kind's name and its number.
    const std::pair<const char*, const char*> labels[] = {
        {"26", "1"}, {"3", "1"}, {"3", "2"}, {"5", "1"}, {"4", "1"}};
    for (std::size_t i = 0; i < std::size(labels); ++i) {
        holo::Node* button = ButtonNode(i);
        ASSERT_TRUE(button) << i;
        // The id is compared here and the translated text further down, so a failure tells a wrong
        // id from a wrong translation.
        EXPECT_EQ(button->Find("Name/NameText")->GetComponent<TextElement>()->Id(), labels[i].first)
            << i;
        EXPECT_EQ(button->Find("Name/NameIndex")->GetComponent<holo::ui::Text>()->text(),
                  labels[i].second)
            << i;
    }
    EXPECT_EQ(ButtonNode(0)->Find("Name/NameText")->GetComponent<holo::ui::Text>()->text(), "Text");
    EXPECT_EQ(ButtonNode(1)->Find("Name/NameText")->GetComponent<holo::ui::Text>()->text(),
              "3D Text");
}

// Uses a sample template and not the fixture, because the fixture has no video.
TEST_F(TemplateMode, TheTemplateIsNamedPlacedAndBilledAndItsAnimationAndVideosLoop) {
    ASSERT_TRUE(ShowTemplate("111", "templates/template_01", 5));
    holo::Node* root = Template()->ModelNode();
    EXPECT_EQ(root->Name(), "template_birthday") << "the first asset's file name";
    // The loaded tree hangs under the entity's own node with no offset and no scaling, so it
    // appears just where its author put it.
    EXPECT_EQ(root->Parent(), Template()->Model());
    EXPECT_EQ(root->LocalPosition(), holo::Vec3(0));
    EXPECT_EQ(root->LocalScale(), holo::Vec3(1));
    EXPECT_EQ(Bill(), R"([{"type":"4","id":"111"}])");
    ASSERT_TRUE(Template()->Animation());
    EXPECT_EQ(Template()->AnimationClip(), "template_birthday");
    EXPECT_EQ(Template()->Animation()->wrapMode(), holo::WrapMode::Loop);
    const auto players = Template()->VideoPlayers();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_TRUE(players[0]->isLooping);
    // The address leads into the streaming assets folder that SetUp passed to SetPlatformPaths,
    // not to the cloud.
    EXPECT_EQ(players[0]->url(), AppConst::StreamingAssetsPath() + "/Video/aurora.mp4");
}

TEST_F(TemplateMode, RePlayRewindsTheAnimationAndTheVideos) {
    ASSERT_TRUE(ShowTemplate("111", "templates/template_01", 5));
    holo::AnimationState* state = Template()->Animation()->GetState(Template()->AnimationClip());
    holo::VideoPlayer* video = Template()->VideoPlayers().at(0);
    // Both have to be well past the start first, otherwise the zeros below would prove nothing.
    // The video must also be prepared, hence the longer limit.
    ASSERT_TRUE(FramesUntil(
        [&] { return video->isPrepared() && video->time() > 0.5 && state->time > 0.5f; }, 600))
        << "the animation starts with the video";
    Template()->RePlay();
    // No frame runs between RePlay and these checks, so the times are exactly zero and need no
    // tolerance.
    EXPECT_FLOAT_EQ(state->time, 0.0f);
    EXPECT_DOUBLE_EQ(video->time(), 0.0);
}

TEST_F(TemplateMode, ASecondTemplateTakesTheFirstOneAndItsModelsOutOfTheBill) {
    ASSERT_TRUE(ShowTemplate("900", "templates/fixture", 5));
    // A Ref does not keep its node alive and turns false once the node is destroyed, which makes
    // it the way to see the old template go.
    holo::Ref<holo::Node> first = Template()->ModelNode();
    Click(4);  // the model item
    Send(R"({"message":"selectMaterial","materials":[{"type":"2","id":"64","url":")" + base +
         R"(/models/bigbox.zip"}]})");
    // The id is searched with its quotes, so that a longer id containing 64 would not match.
    ASSERT_TRUE(FramesUntil([&] { return Bill().find("\"64\"") != std::string::npos; }));
    EXPECT_EQ(Bill(), R"([{"type":"4","id":"900"},{"type":"2","id":"64"}])");

    ASSERT_TRUE(ShowTemplate("222", "templates/template_02", 5));
    // The model with id 64 was billed for a slot of the first template, so its entry has to go
    // together with that template.
    EXPECT_EQ(Bill(), R"([{"type":"4","id":"222"}])")
        << "no entry of the first template or of its slot is left";
    // Destruction is deferred, so the node needs a few frames to disappear.
    Frames(2);
    EXPECT_FALSE(first) << "the first template is destroyed";
}

// Each case starts with a working template on screen, fails to load another and then loads the
// first again. That last step also prepares the following case.
TEST_F(TemplateMode, ATemplateThatCannotBeFetchedShowsOneNoticeAndTheScreenStaysUsable) {
    ASSERT_TRUE(ShowTemplate("111", "templates/template_01", 5));
    struct Case {
        const char* what;
        const char* id;
        const char* path;
    } cases[] = {
        {"a template address that answers 404", "404", "templates/missing"},
        {"a bundle whose first asset is no node tree", "405", "templates/broken"},
    };
    for (const Case& c : cases) {
        events.clear();
        SelectTemplate(c.id, c.path);
        ASSERT_TRUE(FramesUntil([&] { return IsOpen(UIFormId::HttpErrorToastForm); })) << c.what;
        // Extra frames give a late second notice or a loading form that stays open the time to
        // show up.
        Frames(30);
        EXPECT_FALSE(IsOpen(UIFormId::CommonLoadingForm)) << c.what;
        EXPECT_TRUE(IsOpen(UIFormId::TemplateCreateForm)) << c.what;
        EXPECT_EQ(Buttons(), 0u) << c.what << ": no buttons of a template that is gone";
        // The entity itself survives a failed load; only its loaded node is gone. Calling
        // Template() without a null check relies on that.
        EXPECT_EQ(Template()->ModelNode(), nullptr) << c.what;
        EXPECT_EQ(Bill(), "[]") << c.what;
        auto& ui = GameEntry::UI();
        // Closing the notice tells one from two: a second one would still be open after these
        // frames.
        UIExtension::CloseUIForm(ui, UIExtension::GetUIForm(ui, UIFormId::HttpErrorToastForm));
        Frames(3);
        // One notice only, and the screen works afterwards.
        EXPECT_FALSE(IsOpen(UIFormId::HttpErrorToastForm)) << c.what;
        ASSERT_TRUE(ShowTemplate("111", "templates/template_01", 5)) << c.what;
    }
}

TEST_F(TemplateMode, UnloadingOnAModeSwitchRemovesTheTemplateAndItsBillEntries) {
    ASSERT_TRUE(ShowTemplate("111", "templates/template_01", 5));
    holo::Ref<holo::Node> root = Template()->ModelNode();
    // Leaving template mode takes the whole entity away, unlike a failed load, which leaves an
    // entity without a node. So the last check asks for the entity itself and not for its node.
    Send(R"({"message":"unityStartMode","mode":"free"})");
    Frames(5);
    EXPECT_FALSE(root);
    EXPECT_EQ(Bill(), "[]");
    EXPECT_EQ(
        EntityExtension::GetEntity<TemplateEntity>(GameEntry::Entity(), EntityId::TemplateEntity),
        nullptr);
}
