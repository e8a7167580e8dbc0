// The rules screens rely on: toggle groups tell every listener, sliders clamp and stay silent
// without a change, input fields report every edit, drop-downs select through their list,
// scroll views report and take normalised positions.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "holo/text/FontLibrary.h"
#include "holo/text/TextLayout.h"
#include "holo/ui/Button.h"
#include "holo/ui/Controls.h"
#include "holo/ui/Dropdown.h"
#include "holo/ui/Image.h"
#include "holo/ui/InputField.h"
#include "holo/ui/ScrollRect.h"
#include "holo/ui/Slider.h"
#include "holo/ui/Text.h"
#include "holo/ui/Toggle.h"
#include "holo/ui/ToggleGroup.h"
#include "ui_fixture.h"

namespace holo::ui::test {
namespace {

// Averages two opposite world corners, 0 and 2, to get the middle of the rectangle. The tests hand
// the result to Tap as a touch position. The node must have a RectTransform, since the pointer is
// used without a check.
Vec2 CentreOf(const Node& n) {
    const auto c = n.GetComponent<RectTransform>()->GetWorldCorners();
    return Vec2((c[0] + c[2]) * 0.5f);
}

// --- Toggles ---

class ToggleGroupTest : public UiFixture {
protected:
    // The base SetUp has to run first, because AddRect creates nodes under its canvas.
    void SetUp() override {
        UiFixture::SetUp();
        Node* g = AddRect("G_Paths", {540, 960}, {900, 120});
        group = g->AddComponent<ToggleGroup>();
        for (int i = 0; i < 3; ++i) {
            // Positions count from the group's bottom-left corner, so the centres 150, 450 and 750
            // spread three 200-wide toggles evenly over its 900 pixels.
            Node* n = AddRect("Toggle_Path" + std::to_string(i + 1), {150.0f + 300 * i, 60},
                              {200, 100}, g);
            Toggle* t =
                controls::MakeChipToggle(*n, "PATH" + std::to_string(i + 1), Look::Dark, i == 0);
            t->SetGroup(group);
            // Each listener needs its own copy of the index. A reference to the loop variable
            // would dangle once the loop is over.
            const int index = i;
            t->onValueChanged.AddListener([this, index](bool on) { told.push_back({index, on}); });
            toggles.push_back(t);
        }
        engine->Tick();  // the group starts
        // The listeners are already attached when the group starts, so anything told until now is
        // dropped and a test sees its own changes alone.
        told.clear();
    }
    ToggleGroup* group = nullptr;
    std::vector<Toggle*> toggles;
    // Pairs of toggle index and new state, in the order the listeners were called.
    std::vector<std::pair<int, bool>> told;
};

// Toggle 0 is on from SetUp, so one tap on toggle 2 has to produce two changes.
TEST_F(ToggleGroupTest, TurningOneOnTurnsTheOthersOffAndTellsEach) {
    Tap(CentreOf(*toggles[2]->node()));
    EXPECT_FALSE(toggles[0]->isOn());
    EXPECT_TRUE(toggles[2]->isOn());
    // The one switched off and the one switched on both told their listeners.
    const std::vector<std::pair<int, bool>> expect = {{0, false}, {2, true}};
    // Comparing vectors also checks the order: the old toggle reports off before the new one
    // reports on.
    EXPECT_EQ(told, expect);
}

TEST_F(ToggleGroupTest, TheLastOneOnStaysOnUnlessTheGroupAllowsSwitchingOff) {
    Tap(CentreOf(*toggles[0]->node()));
    EXPECT_TRUE(toggles[0]->isOn()) << "one toggle of the group is always on";
    group->allowSwitchOff = true;
    // What the refused tap may have told is left out of the check, and the next tap is judged by
    // its own calls.
    told.clear();
    Tap(CentreOf(*toggles[0]->node()));
    EXPECT_FALSE(toggles[0]->isOn());
    EXPECT_EQ(told, (std::vector<std::pair<int, bool>>{{0, false}}));
}

// Switching on toggle 1 also turns off toggle 0. Clearing afterwards removes both reports, which
// leaves one toggle on for the group call to switch off.
TEST_F(ToggleGroupTest, SwitchAllOffTellsTheHandlersEvenWithoutSwitchOff) {
    toggles[1]->SetIsOn(true);
    told.clear();
    group->SetAllTogglesOff();
    EXPECT_FALSE(group->AnyTogglesOn());
    EXPECT_EQ(told, (std::vector<std::pair<int, bool>>{{1, false}}))
        << "only the toggle that was on changed, and it was told";
    EXPECT_FALSE(group->allowSwitchOff) << "the group's own setting is kept";

    // One toggle must be on again before the silent form is tried, otherwise an empty list would
    // prove nothing.
    toggles[0]->SetIsOn(true);
    told.clear();
    group->SetAllTogglesOff(false);
    EXPECT_FALSE(toggles[0]->isOn());
    EXPECT_TRUE(told.empty()) << "the silent form tells no one";
}

// Members 1 and 2 are created on and member 0 off, so the group has to settle a conflict. The
// check counts the active toggles after one frame and leaves open which of them stays on.
TEST_F(ToggleGroupTest, AGroupStartsWithExactlyOneOn) {
    Node* g = AddRect("G_Other", {540, 400}, {600, 100});
    auto* other = g->AddComponent<ToggleGroup>();
    std::vector<Toggle*> members;
    for (int i = 0; i < 3; ++i) {
        Node* n = AddRect(fmt::format("T{}", i), {100.0f + 200 * i, 50}, {100, 100}, g);
        Toggle* t = controls::MakeToggle(*n, "", Look::Dark, i > 0);  // two on, one off
        t->SetGroup(other);
        members.push_back(t);
    }
    engine->Tick();
    EXPECT_EQ(other->ActiveToggles().size(), 1u);
}

// --- Sliders ---

class SliderTest : public UiFixture {
protected:
    // The slider runs from 0 to 10 and begins at 5. The record is not cleared after the first
    // frame, so starting up must tell nothing: the disabled-slider test expects it to be empty.
    void SetUp() override {
        UiFixture::SetUp();
        Node* n = AddRect("Slider_S", {540, 960}, {856, 88});
        slider = controls::MakeSlider(*n, 0, 10, 5, false, Look::Dark);
        slider->onValueChanged.AddListener([this](float v) { told.push_back(v); });
        engine->Tick();
    }
    Slider* slider = nullptr;
    std::vector<float> told;
};

// The cases share one slider and run in order. Whole-number mode is set before the value, so it
// applies to the value being set: 2.4 becomes 2, 2.6 becomes 3, and 11 is held at 10.
TEST_F(SliderTest, ValuesAreClampedAndRounded) {
    struct Case {
        float set;
        bool whole;
        float expect;
    };
    const Case cases[] = {{12, false, 10}, {-3, false, 0},  {2.5f, false, 2.5f},
                          {2.4f, true, 2}, {2.6f, true, 3}, {11, true, 10}};
    for (const Case& c : cases) {
        slider->SetWholeNumbers(c.whole);
        slider->SetValue(c.set);
        EXPECT_FLOAT_EQ(slider->value(), c.expect) << c.set << (c.whole ? " whole" : "");
    }
}

// The value goes 5, 5, 10, 10, 10, 8, 3. The step to 10 and the step to 8 are told, while the last
// one is silent by request.
TEST_F(SliderTest, OnlyARealChangeIsTold) {
    slider->SetValue(5);  // already 5
    slider->SetValue(20);
    slider->SetValue(30);  // clamps to 10 again: no change
    slider->SetMaxValue(10);
    EXPECT_EQ(told, std::vector<float>{10}) << "one change, one call";
    slider->SetMaxValue(8);  // the range cuts the value: that is a change
    EXPECT_EQ(told, (std::vector<float>{10, 8}));
    slider->SetValueWithoutNotify(3);
    EXPECT_EQ(told.size(), 2u);
    EXPECT_FLOAT_EQ(slider->value(), 3);
}

TEST_F(SliderTest, ATapSetsTheValueUnderTheFingerAndADragFollows) {
    Tap(slider->ScreenPointForValue(2));
    EXPECT_NEAR(slider->value(), 2, 1e-3);
    // The drag starts where the tap left the value, so the press itself asks for no new value and
    // the movement carries it from 2 to 8.
    const Vec2 from = slider->ScreenPointForValue(2);
    Drag(from, slider->ScreenPointForValue(8) - from);
    EXPECT_NEAR(slider->value(), 8, 1e-3);
    // Calling back() on an empty vector is undefined, so the test stops here if nothing was told.
    ASSERT_FALSE(told.empty());
    EXPECT_NEAR(told.back(), 8, 1e-3);
}

TEST_F(SliderTest, ADisabledSliderIgnoresTheFinger) {
    slider->SetInteractable(false);
    // The tap aims at 9, well away from the current 5, so a tap that got through would show in the
    // value.
    Tap(slider->ScreenPointForValue(9));
    EXPECT_FLOAT_EQ(slider->value(), 5);
    EXPECT_TRUE(told.empty());
}

// --- Captions ---

TEST_F(UiFixture, CaptionsShrinkUntilTheirWordsFitWholeInsideTheirBox) {
    // The first case is built on this width: four characters of 28 make 112, more than 108, so the
    // font size must drop to 27 or less.
    Node* n = AddRect("Text_Caption", {540, 960}, {108, 56});
    auto* caption = n->AddComponent<Text>();
    caption->fontSize = 28;
    caption->resizeTextForBestFit = true;
    caption->resizeTextMinSize = 12;
    caption->keepWordsWhole = true;
    caption->verticalOverflow = VerticalWrapMode::Truncate;
    struct Case {
        const char* words;
        bool shrinks;
        size_t lines;
    };
    const Case cases[] = {
        {"立体文字", true, 1},  // 112 wide at 28: smaller, never "立体文 / 字"
        {"3D text", false, 1},
        {"Volumetrischer Text", true, 2},  // breaks at its space, each word whole
    };
    for (const Case& c : cases) {
        caption->SetText(c.words);
        EXPECT_EQ(caption->shownFontSize() < 28, c.shrinks) << c.words;
        // The words are laid out a second time with the size the caption chose, the same font and
        // the same box. This yields the line count and the broken-word flag. The rectangle below
        // must match the node's size, and KeepAll must match keepWordsWhole.
        TextSettings s;
        s.font = FontLibrary::Default().Get(caption->font);
        s.size = static_cast<float>(caption->shownFontSize());
        s.wordBreak = WordBreak::KeepAll;
        const TextLayoutResult r = LayoutText(c.words, s, Rect{0, 0, 108, 56}, nullptr);
        EXPECT_FALSE(r.wordBroken) << c.words;
        EXPECT_EQ(r.lines.size(), c.lines) << c.words;
        // The half pixel leaves room for fractional glyph widths and line heights.
        EXPECT_LE(r.size.x, 108.5f) << c.words;
        EXPECT_LE(r.size.y, 56.5f) << c.words;
    }
    // Wrapped at its own size, a caption keeps CJK words whole: it breaks at its space only.
    Node* wide = AddRect("Text_Wide", {540, 600}, {130, 120});
    // Of the 130 pixels, the four characters take 112. The remaining 18 do not hold the space and
    // the digit, so the line has to break.
    auto* two = wide->AddComponent<Text>();
    two->fontSize = 28;
    two->keepWordsWhole = true;
    two->SetText("立体文字 1");
    // Caret 4 stands before the space and caret 5 before the digit. Y grows upwards, so a smaller
    // y means a lower line.
    EXPECT_LT(two->CaretRect(5).y, two->CaretRect(4).y) << "the second line starts at 1";
    EXPECT_FLOAT_EQ(two->CaretRect(3).y, two->CaretRect(0).y) << "立体文字 stays whole";
}

// --- Input fields ---

class InputFieldTest : public UiFixture {
protected:
    // The second control lies well below the field and gives a test something else to tap when the
    // field should lose focus.
    void SetUp() override {
        UiFixture::SetUp();
        Node* n = AddRect("InputField_Input", {540, 960}, {800, 120});
        field = controls::MakeInputField(*n, "Name", Look::Dark);
        field->onValueChanged.AddListener([this](const std::string& t) { changes.push_back(t); });
        field->onEndEdit.AddListener([this](const std::string& t) { ends.push_back(t); });
        other = AddRect("Button_Other", {540, 300}, {300, 120});
        controls::MakeButton(*other, "Other", Look::Dark);
        engine->Tick();
    }
    // The text is put into the input first and the frame then delivers it. A field without focus
    // does not take it.
    void Type(const std::string& text) {
        Input::TypeText(text);
        engine->Tick();
    }
    void Press(Key k) {
        Input::PressKey(k);
        engine->Tick();
    }
    InputField* field = nullptr;
    Node* other = nullptr;
    // Both lists hold the whole text at the time of the call, not the single character that was
    // typed.
    std::vector<std::string> changes, ends;
};

TEST_F(InputFieldTest, TypingTellsEveryCharacter) {
    Tap(CentreOf(*field->node()));
    ASSERT_TRUE(field->isFocused());
    Type("ab世");
    // The three characters arrive in one frame but are told one by one. The last takes three bytes
    // in UTF-8 and still counts as one edit.
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "ab", "ab世"}));
    EXPECT_EQ(field->text(), "ab世");
    EXPECT_EQ(field->textComponent->text(), "ab世");
    EXPECT_FALSE(field->placeholder->Enabled()) << "the placeholder hides once there is text";
    EXPECT_TRUE(ends.empty());
}

TEST_F(InputFieldTest, KeysEditAtTheCaret) {
    field->SetTextWithoutNotify("hello");
    Tap(CentreOf(*field->node()));
    // Focusing selects the whole text, so the caret is moved first. Backspace would otherwise
    // delete the selection instead of one letter.
    Press(Key::End);
    Press(Key::Left);
    Press(Key::Backspace);  // hel|o
    Type("L");              // helL|o
    Press(Key::Home);
    Press(Key::Delete);  // elLo
    EXPECT_EQ(field->text(), "elLo");
    // Three of the key presses only move the caret and add no entry.
    EXPECT_EQ(changes, (std::vector<std::string>{"helo", "helLo", "elLo"}));
}

TEST_F(InputFieldTest, ArabicCaretMovesInLogicalOrderAndShowsAtTheLettersLeadingEdge) {
    Tap(CentreOf(*field->node()));
    Type("سلام");
    Text* t = field->textComponent.Get();
    // Caret positions count characters, not bytes: these four letters take eight bytes in UTF-8.
    // The second and third letters are commonly joined into one ligature, yet the caret between
    // them must still get its own place.
    ASSERT_EQ(field->caretPosition(), 4u);
    // Each next character stands left of the one before it.
    for (std::size_t i = 1; i <= 4; ++i)
        EXPECT_LT(t->CaretRect(i).x, t->CaretRect(i - 1).x) << "caret " << i;
    Press(Key::Left);  // one character back in the text: visually to the right
    EXPECT_EQ(field->caretPosition(), 3u);
    Press(Key::Backspace);  // removes the third letter
    EXPECT_EQ(field->text(), "سلم");
    // The caret is now at 2, between the second and the last letter, so typing puts the removed
    // letter back where it was.
    Type("ا");
    EXPECT_EQ(field->text(), "سلام");
}

// The characters are a, b, space, then four Arabic letters at 3 to 6. The range 1 to 5 is
// continuous in the text, but the Arabic word runs right to left, so its two unselected letters
// lie between the selected parts on screen.
TEST_F(InputFieldTest, SelectionOfMixedTextCoversExactlyTheSelectedLetters) {
    field->SetTextWithoutNotify("ab سلام");
    Text* t = field->textComponent.Get();
    // "b" and the first two Arabic letters: on screen "b", then, apart, the Arabic word's
    // right end.
    const std::vector<Rect> pieces = t->SelectionRects(1, 5);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_NEAR(pieces[0].x, t->CaretRect(1).x, 0.5f);
    const float right = t->CaretRect(3).x;  // the Arabic word's first letter's right edge
    EXPECT_NEAR(pieces[1].x + pieces[1].width, right, 0.5f);
    // Caret 5 stands between the second and third Arabic letters, which is the left end of the
    // selected part of that word.
    EXPECT_NEAR(pieces[1].x, t->CaretRect(5).x, 0.5f);
    EXPECT_TRUE(t->SelectionRects(2, 2).empty());
}

TEST_F(InputFieldTest, FocusSelectsAllSoTypingReplaces) {
    field->SetText("old");
    changes.clear();
    Tap(CentreOf(*field->node()));
    Type("n");
    EXPECT_EQ(field->text(), "n");
    // Replacing the selection is told once, with no empty text reported in between.
    EXPECT_EQ(changes, std::vector<std::string>{"n"});
}

TEST_F(InputFieldTest, EditingEndsOnEnterAndOnLosingFocus) {
    Tap(CentreOf(*field->node()));
    Type("one");
    Press(Key::Enter);
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(ends, std::vector<std::string>{"one"});
    Type("x");
    EXPECT_EQ(field->text(), "one") << "keys after the end of editing are not taken";

    // The tap selects "one", so the next text replaces it and the second end of editing reports
    // "two" rather than "onetwo".
    Tap(CentreOf(*field->node()));
    Type("two");
    Tap(CentreOf(*other));
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(ends, (std::vector<std::string>{"one", "two"}));
}

// A limit of 0 means no limit. In "-1a2-3" the letter and the second minus are refused, which
// leaves "-123". In "1.2.3" the second point is refused.
TEST_F(InputFieldTest, LimitsAndContentTypesRefuseCharacters) {
    struct Case {
        InputField::ContentType type;
        int limit;
        const char* typed;
        const char* expect;
    };
    const Case cases[] = {
        {InputField::ContentType::Standard, 3, "abcdef", "abc"},
        {InputField::ContentType::IntegerNumber, 0, "-1a2-3", "-123"},
        {InputField::ContentType::DecimalNumber, 0, "1.2.3", "1.23"},
        {InputField::ContentType::Alphanumeric, 0, "a b_c9", "abc9"},
    };
    for (const Case& c : cases) {
        // One field serves all cases, so the text left by the previous case is removed before the
        // next type and limit apply.
        field->SetTextWithoutNotify("");
        field->contentType = c.type;
        field->characterLimit = c.limit;
        field->ActivateInputField();
        Type(c.typed);
        EXPECT_EQ(field->text(), c.expect) << c.typed;
        field->DeactivateInputField();
    }
}

TEST_F(InputFieldTest, SetTextTellsOnlyAChange) {
    field->SetText("same");
    field->SetText("same");
    EXPECT_EQ(changes, std::vector<std::string>{"same"});
}

// --- Drop-downs ---

class DropdownTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        Node* n = AddRect("Dropdown_Size", {540, 1200}, {600, 120});
        dropdown = controls::MakeDropdown(*n, {"512", "720", "1024"}, Look::Dark);
        dropdown->onValueChanged.AddListener([this](int v) { told.push_back(v); });
        engine->Tick();
    }
    Dropdown* dropdown = nullptr;
    // Holds the indices of the chosen options, not their captions.
    std::vector<int> told;
};

TEST_F(DropdownTest, TappingAnOptionSelectsItAndClosesTheList) {
    EXPECT_EQ(dropdown->captionText->text(), "512");
    Tap(CentreOf(*dropdown->node()));
    ASSERT_TRUE(dropdown->IsExpanded());
    // The items are read while the list is open and are not used after the tap that closes it.
    const auto items = dropdown->ItemToggles();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0]->isOn()) << "the current option is ticked";
    Tap(CentreOf(*items[2]->node()));
    EXPECT_EQ(dropdown->value(), 2);
    EXPECT_EQ(dropdown->captionText->text(), "1024");
    EXPECT_EQ(told, std::vector<int>{2});
    EXPECT_FALSE(dropdown->IsExpanded());
}

TEST_F(DropdownTest, ChoosingTheCurrentOptionOrTappingOutsideChangesNothing) {
    Tap(CentreOf(*dropdown->node()));
    Tap(CentreOf(*dropdown->ItemToggles()[0]->node()));
    EXPECT_FALSE(dropdown->IsExpanded());
    Tap(CentreOf(*dropdown->node()));
    // The control's lower edge is at 1140, so this point is far below it.
    Tap(Vec2(540, 100));  // the blocker takes taps outside the list
    EXPECT_FALSE(dropdown->IsExpanded());
    EXPECT_TRUE(told.empty());
}

// The control covers y from 40 to 160, which leaves 40 pixels below it for three options. Each
// item's centre must lie above its top edge, 160, and tapping one shows that the upward list also
// takes touches.
TEST_F(DropdownTest, AListThatWouldLeaveTheScreenOpensUpwards) {
    Node* n = AddRect("Dropdown_Low", {540, 100}, {600, 120});
    Dropdown* low = controls::MakeDropdown(*n, {"a", "b", "c"}, Look::Dark);
    engine->Tick();
    Tap(CentreOf(*low->node()));
    ASSERT_TRUE(low->IsExpanded());
    for (Toggle* item : low->ItemToggles())
        EXPECT_GT(CentreOf(*item->node()).y, 160)
            << item->node()->Name() << " is above the control";
    Tap(CentreOf(*low->ItemToggles()[1]->node()));
    EXPECT_EQ(low->value(), 1);
}

TEST_F(DropdownTest, ValuesAreClampedToTheOptions) {
    dropdown->SetValue(7);
    EXPECT_EQ(dropdown->value(), 2);
    dropdown->SetValue(-1);
    EXPECT_EQ(dropdown->value(), 0);
    // Listeners receive the clamped index, not the requested 7 or -1.
    EXPECT_EQ(told, (std::vector<int>{2, 0}));
}

// --- Scroll views ---

class ScrollRectTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        Node* n = AddRect("Scroll_Items", {540, 960}, {1000, 140});
        scroll = controls::MakeScrollView(*n, true, false, Look::Dark, true, 20);
        for (int i = 0; i < 10; ++i) {
            Node* item = scroll->content->node()->CreateChild("Item" + std::to_string(i));
            item->AddComponent<RectTransform>()->SetSizeDelta({180, 0});
            controls::MakeButton(*item, "Item", Look::Dark);
        }
        scroll->onValueChanged.AddListener([this](Vec2 p) { told.push_back(p); });
        // The content gets its width from the layout, and the first scroll test reads it without
        // running another frame.
        engine->Tick();
    }
    ScrollRect* scroll = nullptr;
    std::vector<Vec2> told;
};

// Ten items make 1800 and nine gaps 180, together 1980. The view shows 1000, so position 1 moves
// the content by -980 and position 0.5 by half of that, -490.
TEST_F(ScrollRectTest, NormalisedPositionsPlaceTheContent) {
    // Ten 180-wide items with 20 between: 1980 wide, 980 of it hidden.
    EXPECT_NEAR(scroll->content->rect().width, 1980, 1e-3);
    EXPECT_NEAR(scroll->horizontalNormalizedPosition(), 0, 1e-4);
    scroll->SetHorizontalNormalizedPosition(1);
    EXPECT_NEAR(scroll->content->anchoredPosition().x, -980, 1e-2);
    scroll->SetHorizontalNormalizedPosition(0.5f);
    EXPECT_NEAR(scroll->horizontalNormalizedPosition(), 0.5f, 1e-4);
    EXPECT_NEAR(scroll->content->anchoredPosition().x, -490, 1e-2);
    ASSERT_FALSE(told.empty());
    EXPECT_NEAR(told.back().x, 0.5f, 1e-4);
}

// The view starts at x 40, so the finger lands 660 into the content, on the fourth item, which
// spans 600 to 780. The item moves along with the finger and is still under it at release, so the
// click has to be held back because of the drag.
TEST_F(ScrollRectTest, ADragScrollsWithoutClickingTheItemUnderTheFinger) {
    int clicks = 0;
    for (auto* b : scroll->content->node()->GetComponentsInChildren<Button>())
        b->onClick.AddListener([&] { ++clicks; });
    // Without inertia the content stops where the finger stops, so the offset can be compared with
    // the full -300.
    scroll->inertia = false;
    Drag(Vec2(700, 960), Vec2(-300, 0));
    EXPECT_NEAR(scroll->content->anchoredPosition().x, -300, 1e-2);
    EXPECT_EQ(clicks, 0) << "a drag is not a tap";
}

TEST_F(ScrollRectTest, ContentPastTheEdgeSpringsBack) {
    scroll->inertia = false;
    Drag(Vec2(300, 960), Vec2(200, 0));  // past the start
    // Only the direction is checked, because how far the content follows beyond its edge is not
    // fixed here.
    EXPECT_GT(scroll->content->anchoredPosition().x, 0);
    // The content returns over several frames after release, so the test lets 120 pass and accepts
    // half a pixel of remaining offset.
    engine->RunFrames(120);
    EXPECT_NEAR(scroll->content->anchoredPosition().x, 0, 0.5);
}

}  // namespace
}  // namespace holo::ui::test
