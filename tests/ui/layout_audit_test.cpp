// The screen audit: a panel of another screen that cuts a control, a text that overflows, a
// target too small to touch, and the layouts that are fine.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "holo/ui/Button.h"
#include "holo/ui/Image.h"
#include "holo/ui/LayoutAudit.h"
#include "holo/ui/RectMask2D.h"
#include "holo/ui/Text.h"
#include "ui_fixture.h"

namespace holo::ui::test {
namespace {

using Kind = LayoutProblem::Kind;

class LayoutAuditTest : public UiFixture {
protected:
    // A second screen drawn above the first.
    Node* Sheet() {
        Node* top = engine->CreateNode("Sheet");
        auto* rt = top->AddComponent<RectTransform>();
        (void)rt;
        auto* c = top->AddComponent<Canvas>();
        top->AddComponent<CanvasScaler>();
        c->SetSortingOrder(10);
        return top;
    }
    Node* ButtonAt(const std::string& name, Vec2 pos, Vec2 size, Node* parent = nullptr) {
        Node* n = AddRect(name, pos, size, parent);
        n->AddComponent<Image>();
        n->AddComponent<Button>();
        return n;
    }
    Image* Panel(Node* parent, Vec2 pos, Vec2 size, float alpha = 1.0f,
                 const char* name = "Panel") {
        Node* n = AddRect(name, pos, size, parent);
        auto* image = n->AddComponent<Image>();
        image->SetColor({0.13f, 0.13f, 0.13f, alpha});
        return image;
    }
    std::vector<LayoutProblem> Audit(Kind kind) {
        for (Canvas* c : Canvas::All()) c->UpdateLayout();
        std::vector<LayoutProblem> out;
        for (auto& p : AuditLayout())
            if (p.kind == kind)
                out.push_back(p);
        return out;
    }
};

TEST_F(LayoutAuditTest, APanelOfAnotherScreenMayHideARowWholeButNeverCutIt) {
    struct Case {
        const char* name;
        Vec2 pos, size;
        float alpha;
        bool sameScreen;
        bool cut;
    } cases[] = {
        {"over its lower half", {540, 500}, {1080, 140}, 1.0f, false, true},
        {"over one end", {60, 560}, {200, 400}, 1.0f, false, true},
        {"over all of it", {540, 560}, {1080, 300}, 1.0f, false, false},
        {"beside it", {540, 300}, {1080, 200}, 1.0f, false, false},
        {"touching its edge", {540, 400}, {1080, 200}, 1.0f, false, false},
        {"a faint veil over half", {540, 500}, {1080, 140}, 0.2f, false, false},
        {"a dimming veil over half", {540, 500}, {1080, 140}, 0.72f, false, false},
        {"its own screen's badge", {540, 500}, {200, 140}, 1.0f, true, false},
        {"its own screen's sheet across it", {540, 500}, {1080, 140}, 1.0f, true, true},
    };
    for (const Case& c : cases) {
        // A fresh screen for each case; only one engine at a time.
        TearDown();
        SetUp();
        // A 120-px row centred at y 560: from 500 to 620.
        ButtonAt("Row", {540, 560}, {1000, 120});
        Node* parent = c.sameScreen ? canvasNode : Sheet();
        Panel(parent, c.pos, c.size, c.alpha);
        const auto found = Audit(Kind::Cut);
        EXPECT_EQ(found.size(), c.cut ? 1u : 0u) << c.name;
        if (c.cut && !found.empty()) {
            EXPECT_EQ(found[0].path, "Canvas/Row") << c.name;
            EXPECT_NE(found[0].other.find("Panel"), std::string::npos) << c.name;
        }
    }
}

TEST_F(LayoutAuditTest, APanelMadeOfPiecesHidesARowWholeWhenTogetherTheyCoverIt) {
    ButtonAt("Row", {540, 560}, {1000, 120});
    Node* sheet = Sheet();
    Panel(sheet, {270, 560}, {540, 200}, 1.0f, "Left");
    Panel(sheet, {810, 560}, {540, 200}, 1.0f, "Right");
    EXPECT_TRUE(Audit(Kind::Cut).empty());
}

TEST_F(LayoutAuditTest, AControlSeenThroughADimVeilIsStillCutByAButtonOnTheVeil) {
    ButtonAt("Row", {540, 560}, {1000, 120});
    Node* sheet = Sheet();
    Panel(sheet, {540, 960}, {1080, 1920}, 0.72f, "Dim");
    ButtonAt("Cancel", {540, 620}, {360, 120}, sheet);
    const auto found = Audit(Kind::Cut);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "Canvas/Row");
    EXPECT_EQ(found[0].other, "Sheet/Cancel");
}

TEST_F(LayoutAuditTest, AReadOutDrawnOverAControlOfAnotherScreenCutsItWhereItsGlyphsAre) {
    ButtonAt("Card", {540, 560}, {400, 160});
    Node* sheet = Sheet();
    // A wide rectangle, but the glyphs sit only at its centre.
    Node* n = AddRect("ReadOut", {540, 620}, {1080, 60}, sheet);
    auto* t = n->AddComponent<Text>();
    t->SetText("00:10/00:30");
    t->fontSize = 28;
    t->alignment = TextAnchor::MiddleCenter;
    const auto found = Audit(Kind::Cut);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].other, "Sheet/ReadOut");

    // Moved off the card it cuts nothing, though its rectangle still spans the screen width.
    n->GetComponent<RectTransform>()->SetAnchoredPosition({540, 700});
    EXPECT_TRUE(Audit(Kind::Cut).empty());
}

TEST_F(LayoutAuditTest, ARowScrolledOutOfItsListIsNotCut) {
    Node* list = AddRect("List", {540, 800}, {1080, 240});
    list->AddComponent<RectMask2D>();
    // Half inside the list's window: its scrolled-out half is not drawn at all.
    ButtonAt("Row", {540, 300}, {1000, 120}, list);
    Node* sheet = Sheet();
    // Covers the row's scrolled-out half only.
    Panel(sheet, {540, 620}, {1080, 120});
    EXPECT_TRUE(Audit(Kind::Cut).empty());
}

TEST_F(LayoutAuditTest, TouchTargetsBelowTheMinimumAreNamed) {
    struct Case {
        Vec2 size;
        bool interactable;
        bool small;
    } cases[] = {
        {{96, 96}, true, true},    {{72, 200}, true, true},   {{300, 100}, true, true},
        {{120, 120}, true, false}, {{360, 120}, true, false}, {{40, 40}, false, false},
    };
    for (const Case& c : cases) {
        // A fresh screen for each case; only one engine at a time.
        TearDown();
        SetUp();
        Node* b = ButtonAt("Pill", {540, 960}, c.size);
        b->GetComponent<Button>()->SetInteractable(c.interactable);
        EXPECT_EQ(Audit(Kind::SmallTarget).size(), c.small ? 1u : 0u)
            << c.size.x << " x " << c.size.y << (c.interactable ? "" : " (disabled)");
    }
}

TEST_F(LayoutAuditTest, ATextThatNeedsMoreRoomThanItsRectangleIsNamed) {
    struct Case {
        const char* text;
        Vec2 size;
        HorizontalWrapMode wrap;
        bool overflows;
    } cases[] = {
        {"Output", {300, 56}, HorizontalWrapMode::Overflow, false},
        {"A caption far too long for its pill", {160, 56}, HorizontalWrapMode::Overflow, true},
        {"Two words", {600, 44}, HorizontalWrapMode::Wrap, false},
        {"Words that wrap onto three lines here", {220, 44}, HorizontalWrapMode::Wrap, true},
        {"添加贴纸并确认", {120, 56}, HorizontalWrapMode::Overflow, true},
    };
    for (const Case& c : cases) {
        // A fresh screen for each case; only one engine at a time.
        TearDown();
        SetUp();
        Node* n = AddRect("Caption", {540, 960}, c.size);
        auto* t = n->AddComponent<Text>();
        t->fontSize = 36;
        t->horizontalOverflow = c.wrap;
        t->SetText(c.text);
        EXPECT_EQ(Audit(Kind::TextOverflow).size(), c.overflows ? 1u : 0u) << c.text;
    }
}

}  // namespace
}  // namespace holo::ui::test
