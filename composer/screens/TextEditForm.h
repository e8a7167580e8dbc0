// What the volumetric-text editor and the label editor share: a working copy of the words,
// colour and font, the controls that edit them, and three receivers the edited item installs.
// Every change reaches the item at once through its receiver; confirm or cancel clears them,
// so a closed editor never drives an item.
//
// A colour is the colour of its toggle's swatch (the layout sets it); a font index is the
// position of its toggle among its siblings. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <holo/core/Math.h>

#include "bridge/UGuiForm.h"
#include "entities/EntityObject.h"

namespace holo::ui {
class Button;
class InputField;
class RectTransform;
class ScrollRect;
class Toggle;
class ToggleGroup;
}  // namespace holo::ui

namespace holostage {

class TextEditForm : public UGuiForm {
public:
    holo::Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    std::string mContent;
    int mFontIndex = 0;

    void OnInit(const std::any& userData) override;
    // Hands the edited item's place in sight back (entities/EditFocus.h).
    void OnClose(bool isShutdown, const std::any& userData) override;

    // --- Handlers ---
    void TmpInputText(const std::string& text);
    void ColorOnToggle(bool on);
    void FontOnToggle(bool on);
    void SaveColor(bool on);
    void SaveFontIndex(bool on);

    holo::Node* g_edititem = nullptr;
    holo::Node* g_textinput = nullptr;
    holo::Node* g_togglegroup = nullptr;
    holo::Node* g_allscrollview = nullptr;
    holo::ui::ScrollRect* g_colorscrollview = nullptr;
    holo::ui::ScrollRect* g_fontscrollview = nullptr;
    holo::ui::Button* button_confirm = nullptr;
    holo::ui::InputField* tmpinput_vtext = nullptr;
    holo::ui::Toggle* toggle_inputcolor = nullptr;
    holo::ui::Toggle* toggle_inputfont = nullptr;
    holo::ui::RectTransform* rec_colortogglecontent = nullptr;
    holo::ui::RectTransform* rec_fonttogglecontent = nullptr;

protected:
    // The three receivers, as the concrete editor names them.
    virtual void CallContent(const std::string& text) = 0;
    virtual void CallColor(const holo::Color& colour) = 0;
    virtual void CallFont(int index) = 0;

    // Copies the item's words, colour and font into the working copy and the controls.
    void InitEditorUI(const std::string& content, const holo::Color& colour, int fontIndex);
    // Calls every receiver with the working values.
    void PushWorkingValues();
    // Every toggle of the main group off (handlers told).
    void AllMainTogglesOff();
    static void ShowScroll(holo::ui::ScrollRect* view, bool shown);
    // Toggles of a list in child order (hidden lists included).
    static std::vector<holo::ui::Toggle*> TogglesOf(holo::ui::RectTransform* content);
    // The position of the toggle that is on, or -1.
    static int OnIndex(holo::ui::RectTransform* content);
    // Switches on the toggle at `index` and the others off, whether or not the list is shown;
    // only the switched-on toggle's handlers are told.
    static void SwitchOn(holo::ui::RectTransform* content, int index);
    // Switches every toggle but the one at `index` off, telling nobody.
    static void KeepOnlyOn(holo::ui::RectTransform* content, int index);

private:
    void FindComponent();
};

// The entity carried by an editor's user data, if it is of kind T.
template <class T>
T* EditedEntity(const std::any& userData) {
    if (const auto* ref = std::any_cast<holo::Ref<EntityObject>>(&userData))
        return dynamic_cast<T*>(ref->Get());
    if (const auto* raw = std::any_cast<EntityObject*>(&userData))
        return dynamic_cast<T*>(*raw);
    if (const auto* exact = std::any_cast<T*>(&userData))
        return *exact;
    return nullptr;
}

}  // namespace holostage
