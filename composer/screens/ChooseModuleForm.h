// The style chooser of 3D-tool mode, opened beside the home screen: a text style (a text
// sphere or solid 3D text, with the words and a colour) and a picture style (hologram clip 1
// or 2 with a picture the user picks on the host).
//
// It is also the store of the current style. A 3D-tool item, when shown, subscribes to the
// change notifications and asks for the current style at once; the single-item rule hides
// the previous item. The text and the last picture are process-wide, so they survive closing
// the chooser; closing resets only the first-open set-up, so the next open starts with a
// fresh text sphere showing the default text. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <holo/core/Math.h>
#include <holo/render/Texture.h>

#include "bridge/UGuiForm.h"

namespace holo::ui {
class Button;
class InputField;
class Toggle;
class ToggleGroup;
}  // namespace holo::ui

namespace holostage {

class ChooseModuleForm : public UGuiForm {
    HOLO_COMPONENT(ChooseModuleForm)
public:
    // The words the text style starts with.
    static constexpr const char* kDefaultContent = "全息 HOLO";
    // Debug mode answers a picture request at once with this built-in picture.
    static constexpr const char* kTestPicture = "Textures/test1";
    static constexpr const char* kHologram1 = "HOLOGRAM01";
    static constexpr const char* kHologram2 = "HOLOGRAM02";

    std::function<void(const std::string&)> OnContentChanged;
    std::function<void(const holo::Color&)> OnColorChanged;
    holo::Color currentColor{1.0f, 1.0f, 1.0f, 1.0f};
    static inline std::string Content;
    static inline bool hasSetUp = false;
    std::function<void(const std::shared_ptr<holo::Texture2D>&)> onTextureChanged;
    static inline std::shared_ptr<holo::Texture2D> m_LastTexture;

    // The open chooser, if any.
    static ChooseModuleForm* Open();
    // Forgets the process-wide style (a fresh process, or a test).
    static void ResetStyleState();

    void OnInit(const std::any& userData) override;
    void OnOpen(const std::any& userData) override;
    void OnClose(bool isShutdown, const std::any& userData) override;
    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;

    // --- Used by the 3D-tool items ---
    void SetUpStyle();
    void SetUpPictureStyle();
    void RemoveAllActions();
    void SetMainTex(const std::string& url);

    // --- Handlers ---
    void ChangeStereoContent(const std::string& text);
    void ChangeStereoColor(const holo::Color& colour);
    void VTextButton(bool isOn);
    void PictureButton(bool isOn);
    void TypeToggle(bool isOn);
    void ColorToggle(bool isOn);
    void ShowSphere();
    void ShowToolVText();
    void ChoosePictureButton();
    void Type1Button();
    void Type2Button();

    holo::Node* g_toggleparent = nullptr;
    holo::Node* g_picture = nullptr;
    holo::Node* g_vtextstyle = nullptr;
    holo::Node* g_text_toggleparent = nullptr;
    holo::Node* g_text_typechoose = nullptr;
    holo::Node* g_text_colorchoose = nullptr;
    holo::ui::Button* button_choosepicture = nullptr;
    holo::ui::Button* button_picture_type1 = nullptr;
    holo::ui::Button* button_picture_type2 = nullptr;
    holo::ui::Button* button_sphere = nullptr;
    holo::ui::Button* button_vtext = nullptr;
    holo::ui::InputField* inputfield_content = nullptr;
    holo::ui::Toggle* toggle_text = nullptr;
    holo::ui::Toggle* toggle_picture = nullptr;
    holo::ui::Toggle* toggle_vtext_type = nullptr;
    holo::ui::Toggle* toggle_vtext_color = nullptr;

    // --- Selected states ---
    // Which item is shown and which colour is current, marked on the controls: the chosen
    // swatch's ring, the type buttons of the shown item in the accent; "Choose picture" is
    // disabled while no hologram can take a picture. Kept up to date every frame.
    void RefreshSelection();
    bool IsMarked(const holo::ui::Button* button) const;
    bool IsSwatchMarked(const holo::ui::Button* swatch) const;

private:
    void FindComponent();
    void SetUpButtonFunction();
    void RegisterPictureFunc();
    void InitUIComponent();
    void SetUpText();
    void ShowHologram(const char* asset, int& pendingId);

    // Holograms asked for and still loading, so a second tap cannot show a second one.
    int m_PendingHologram1 = 0;
    int m_PendingHologram2 = 0;
};

}  // namespace holostage
