/*
 * Runs the controls of a text editor over a working copy of content, colour and font index. OnInit
 * looks up the controls, picks the first colour and font, then attaches listeners; later, a toggle
 * going on silently clears its siblings, its index is read back from the list, and the result goes
 * into the working copy and out through CallContent, CallColor or CallFont. InitEditorUI drives
 * that same path from code when an item is loaded, so receivers can be called while it runs. The
 * toggles themselves hold the selection, which is why the order of switching matters throughout.
 */
#include "screens/TextEditForm.h"

#include <cmath>

#include <holo/ui/Button.h>
#include <holo/ui/Graphic.h>
#include <holo/ui/InputField.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/ScrollRect.h>
#include <holo/ui/Toggle.h>
#include <holo/ui/ToggleGroup.h>

#include "entities/EditFocus.h"

namespace holostage {

void TextEditForm::OnClose(bool isShutdown, const std::any& userData) {
    EditFocus::Release(this);
    UGuiForm::OnClose(isShutdown, userData);
}

std::vector<holo::ui::Toggle*> TextEditForm::TogglesOf(holo::ui::RectTransform* content) {
    std::vector<holo::ui::Toggle*> out;
    if (!content)
        return out;
    // Looks at direct children and skips those without a Toggle, so an index counts toggles: with
    // a label first and two toggles after it, the toggles are 0 and 1.
    for (const auto& child : content->node()->Children())
        if (auto* t = child->GetComponent<holo::ui::Toggle>())
            out.push_back(t);
    return out;
}

int TextEditForm::OnIndex(holo::ui::RectTransform* content) {
    const auto toggles = TogglesOf(content);
    for (std::size_t i = 0; i < toggles.size(); ++i)
        if (toggles[i]->isOn())
            return static_cast<int>(i);
    return -1;
}

void TextEditForm::KeepOnlyOn(holo::ui::RectTransform* content, int index) {
    const auto toggles = TogglesOf(content);
    for (std::size_t i = 0; i < toggles.size(); ++i)
        if (static_cast<int>(i) != index)
            toggles[i]->SetIsOnWithoutNotify(false);
}

// An index outside the list returns before anything is touched, so the earlier selection stays.
void TextEditForm::SwitchOn(holo::ui::RectTransform* content, int index) {
    const auto toggles = TogglesOf(content);
    if (index < 0 || index >= static_cast<int>(toggles.size()))
        return;
    for (std::size_t i = 0; i < toggles.size(); ++i)
        if (static_cast<int>(i) != index)
            toggles[i]->SetIsOnWithoutNotify(false);
    holo::ui::Toggle* on = toggles[static_cast<std::size_t>(index)];
    // A toggle that is already on is first cleared silently, so that SetIsOn(true) is a real
    // change and its handlers run even when the same entry is chosen again.
    if (on->isOn())
        on->SetIsOnWithoutNotify(false);
    on->SetIsOn(true);
}

namespace {

holo::Color SwatchOf(const holo::ui::Toggle* toggle) {
    // A toggle without a target graphic counts as opaque white.
    const holo::ui::Graphic* g = toggle->targetGraphic.Get();
    return g ? g->color : holo::Color(1.0f);
}

// Colours equal within what 8-bit swatches and float round trips leave.
bool SameColour(const holo::Color& a, const holo::Color& b) {
    // Alpha is compared too. One 8-bit step is 1/255, about 0.0039, so neighbouring swatch values
    // still differ under the 0.001 tolerance.
    for (int i = 0; i < 4; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-3f)
            return false;
    return true;
}

}  // namespace

void TextEditForm::OnInit(const std::any& userData) {
    UGuiForm::OnInit(userData);
    // Must come first: the lines below test the control pointers it fills in.
    FindComponent();
    if (tmpinput_vtext) {
        tmpinput_vtext->onValueChanged.AddListener(
            [this](const std::string& text) { TmpInputText(text); });
    }
    if (toggle_inputcolor)
        toggle_inputcolor->onValueChanged.AddListener([this](bool on) { ColorOnToggle(on); });
    if (toggle_inputfont)
        toggle_inputfont->onValueChanged.AddListener([this](bool on) { FontOnToggle(on); });
    if (tmpinput_vtext)
        tmpinput_vtext->onEndEdit.Invoke(tmpinput_vtext->text());
    // Selected before the listeners below are attached, so this default does not run SaveColor.
    SwitchOn(rec_colortogglecontent, 0);
    // A list keeps one toggle on even while it is hidden and its group cannot see it.
    const auto colours = TogglesOf(rec_colortogglecontent);
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i]->onValueChanged.AddListener([this, i](bool on) {
            // The siblings go off before SaveColor reads the list, because OnIndex returns the
            // first toggle that is on. With 1 on and 3 just tapped, it would otherwise report 1.
            if (on)
                KeepOnlyOn(rec_colortogglecontent, static_cast<int>(i));
            SaveColor(on);
        });
    SwitchOn(rec_fonttogglecontent, 0);
    const auto fonts = TogglesOf(rec_fonttogglecontent);
    for (std::size_t i = 0; i < fonts.size(); ++i)
        fonts[i]->onValueChanged.AddListener([this, i](bool on) {
            if (on)
                KeepOnlyOn(rec_fonttogglecontent, static_cast<int>(i));
            SaveFontIndex(on);
        });
}

void TextEditForm::FindComponent() {
    holo::Node* root = node();
    g_edititem = root->Find("G_EditItem");
    g_textinput = root->Find("G_EditItem/G_TextInput");
    g_togglegroup = root->Find("G_EditItem/G_ToggleGroup");
    g_allscrollview = root->Find("G_EditItem/G_AllScrollView");
    g_colorscrollview =
        FindControl<holo::ui::ScrollRect>("G_EditItem/G_AllScrollView/G_ColorScrollView");
    g_fontscrollview =
        FindControl<holo::ui::ScrollRect>("G_EditItem/G_AllScrollView/G_FontScrollView");
    button_confirm = FindControl<holo::ui::Button>("G_EditItem/ButtonParent/Button_Confirm");
    tmpinput_vtext = FindControl<holo::ui::InputField>("G_EditItem/G_TextInput/TMPInput_VText");
    toggle_inputcolor = FindControl<holo::ui::Toggle>("G_EditItem/G_ToggleGroup/Toggle_InputColor");
    toggle_inputfont = FindControl<holo::ui::Toggle>("G_EditItem/G_ToggleGroup/Toggle_InputFont");
    rec_colortogglecontent = FindControl<holo::ui::RectTransform>(
        "G_EditItem/G_AllScrollView/G_ColorScrollView/Viewport/Rec_ColorToggleContent");
    rec_fonttogglecontent = FindControl<holo::ui::RectTransform>(
        "G_EditItem/G_AllScrollView/G_FontScrollView/Viewport/Rec_FontToggleContent");
}

// --- Handlers ---

void TextEditForm::TmpInputText(const std::string& text) {
    mContent = text;
    CallContent(text);
}

void TextEditForm::ColorOnToggle(bool on) {
    ShowScroll(g_colorscrollview, on);
}
void TextEditForm::FontOnToggle(bool on) {
    ShowScroll(g_fontscrollview, on);
}

void TextEditForm::SaveColor(bool on) {
    // The toggle going off is ignored; the one going on does the saving.
    if (!on)
        return;
    const int index = OnIndex(rec_colortogglecontent);
    if (index < 0)
        return;
    mColor = SwatchOf(TogglesOf(rec_colortogglecontent)[static_cast<std::size_t>(index)]);
    CallColor(mColor);
}

void TextEditForm::SaveFontIndex(bool on) {
    if (!on)
        return;
    const int index = OnIndex(rec_fonttogglecontent);
    if (index < 0)
        return;
    mFontIndex = index;
    CallFont(mFontIndex);
}

// --- Shared steps ---

void TextEditForm::InitEditorUI(const std::string& content, const holo::Color& colour,
                                int fontIndex) {
    mContent = content;
    mColor = colour;
    mFontIndex = fontIndex;
    if (tmpinput_vtext)
        tmpinput_vtext->SetText(mContent);
    ShowScroll(g_colorscrollview, true);
    const auto colours = TogglesOf(rec_colortogglecontent);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // The first match wins. SwitchOn runs SaveColor, which replaces mColor with the swatch's
        // own colour and calls CallColor. If no swatch matches, mColor keeps the item's colour and
        // the list keeps its earlier selection.
        if (SameColour(SwatchOf(colours[i]), mColor)) {
            SwitchOn(rec_colortogglecontent, static_cast<int>(i));
            break;
        }
    }
    SwitchOn(rec_fonttogglecontent, mFontIndex);
}

// Sends the stored values rather than the toggles' state, so a colour that matches no swatch is
// still passed on.
void TextEditForm::PushWorkingValues() {
    CallContent(mContent);
    CallColor(mColor);
    CallFont(mFontIndex);
}

void TextEditForm::AllMainTogglesOff() {
    if (!g_togglegroup)
        return;
    // Handlers are told, so a main toggle going off also hides its list through ColorOnToggle or
    // FontOnToggle.
    if (auto* group = g_togglegroup->GetComponent<holo::ui::ToggleGroup>())
        group->SetAllTogglesOff(true);
}

void TextEditForm::ShowScroll(holo::ui::ScrollRect* view, bool shown) {
    if (view)
        view->node()->SetActive(shown);
}

}  // namespace holostage
