/*
 * Connects the style chooser's controls to handlers, holds the current words, colour and picture,
 * and passes each change to whichever item has set the callbacks. OnInit finds the controls and
 * then wires them; OnOpen resets the toggles and, on the first open after a close, asks for a text
 * sphere and stores the default words. Taps show a sphere, a solid text or a hologram through the
 * entity system, while a picked picture travels from the host through the command receiver into
 * SetMainTex. The marks on the buttons and swatches are not set by the taps: RefreshSelection
 * works them out again on every update from the item shown and the colour stored.
 */
#include "screens/ChooseModuleForm.h"

#include <holo/assets/Resources.h>
#include <holo/core/Log.h>
#include <holo/io/HttpUrl.h>
#include <holo/ui/Button.h>
#include <holo/ui/Controls.h>
#include <holo/ui/Graphic.h>
#include <holo/ui/Image.h>
#include <holo/ui/InputField.h>
#include <holo/ui/Text.h>
#include <holo/ui/Toggle.h>
#include <holo/ui/ToggleGroup.h>

#include "bridge/AcceptMobileCommand.h"
#include "bridge/AppConst.h"
#include "bridge/AssetUtility.h"
#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/LayoutComponents.h"
#include "bridge/MobileMessage.h"
#include "bridge/MyUtilities.h"
#include "bridge/UIExtension.h"
#include "content/InterfaceWithServer.h"
#include "entities/HologramEntity.h"
#include "entities/SingleEntityManager.h"
#include "entities/SphereEntity.h"
#include "entities/ToolItemContent.h"
#include "entities/ToolVTextEntity.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(ChooseModuleForm);

namespace {
// Given to both text items, while the holograms go in with the default priority below.
constexpr int kTextPriority = 40;
// The framework's priority when a caller names none.
constexpr int kDefaultPriority = 0;
// The ring of a swatch that is not the current colour.
const holo::Color kSwatchRing{0.8f, 0.8f, 0.8f, 1.0f};

// A chip's caption reads white on the accent fill while it is on.
void TintChip(holo::ui::Toggle* toggle, bool isOn) {
    // A missing toggle or a chip without a "Label" child is left as it is.
    holo::Node* label = toggle ? toggle->node()->Find("Label") : nullptr;
    if (auto* text = label ? label->GetComponent<holo::ui::Text>() : nullptr)
        text->SetColor(isOn ? holo::Color(1, 1, 1, 1) : holo::Color(0.2f, 0.2f, 0.2f, 1));
}

// A type button of the shown item is filled with the accent, its caption white.
void MarkButton(holo::ui::Button* button, bool marked) {
    if (!button)
        return;
    // The accent written here is the same palette value that IsMarked compares against, so both
    // must keep reading the Light look.
    const holo::ui::Palette& p = holo::ui::Palette::Of(holo::ui::Look::Light);
    if (auto* fill = button->node()->GetComponent<holo::ui::Image>())
        fill->SetColor(marked ? p.accent : p.field);
    holo::Node* label = button->node()->Find("Text");
    if (auto* text = label ? label->GetComponent<holo::ui::Text>() : nullptr)
        text->SetColor(marked ? holo::Color(1, 1, 1, 1) : p.text);
}

// Compares all four components, alpha included, with a tolerance of 1/512. One step of an 8-bit
// channel is 1/255, about 0.0039, so neighbouring 8-bit colours still count as different while
// rounding noise of up to about 0.0019 does not.
bool SameColour(const holo::Color& a, const holo::Color& b) {
    return glm::all(glm::lessThan(glm::abs(a - b), holo::Color(1.0f / 512.0f)));
}

void AllTogglesOff(holo::Node* parent) {
    auto* group = parent ? parent->GetComponent<holo::ui::ToggleGroup>() : nullptr;
    if (group)
        group->SetAllTogglesOff(true);
}
}  // namespace

// Null while the framework is not running or the form is not open, so callers have to check the
// result.
ChooseModuleForm* ChooseModuleForm::Open() {
    return GameEntry::Framework() ? UIExtension::GetUIForm<ChooseModuleForm>(
                                        GameEntry::UI(), UIFormId::ChooseModuleForm)
                                  : nullptr;
}

// Clears the static members only; currentColor belongs to each form instance and keeps its value.
void ChooseModuleForm::ResetStyleState() {
    Content.clear();
    hasSetUp = false;
    m_LastTexture.reset();
}

// --- Life cycle ---

void ChooseModuleForm::OnInit(const std::any& userData) {
    UGuiForm::OnInit(userData);
    // The controls have to be found first: the binding step skips every pointer that is still
    // null.
    FindComponent();
    SetUpButtonFunction();
}

void ChooseModuleForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    // Runs on every open and puts the toggles and panels in their starting state; SetUpText then
    // does its work only if a close has cleared hasSetUp since.
    InitUIComponent();
    SetUpText();
}

void ChooseModuleForm::OnClose(bool isShutdown, const std::any& userData) {
    UGuiForm::OnClose(isShutdown, userData);
    hasSetUp = false;
    // The picture is GPU memory: it must not outlive the device.
    if (isShutdown) m_LastTexture.reset();
}

void ChooseModuleForm::OnUpdate(float elapseSeconds, float realElapseSeconds) {
    UGuiForm::OnUpdate(elapseSeconds, realElapseSeconds);
    // Polled, because the shown item and the picture callback are changed from outside this form.
    RefreshSelection();
}

void ChooseModuleForm::FindComponent() {
    using holo::ui::Button;
    using holo::ui::Toggle;
    holo::Node* root = node();
    g_toggleparent = root->Find("Panel/G_ToggleParent");
    g_picture = root->Find("Panel/G_Picture");
    g_vtextstyle = root->Find("Panel/G_VTextStyle");
    g_text_toggleparent = root->Find("Panel/G_VTextStyle/G_Text_ToggleParent");
    g_text_typechoose = root->Find("Panel/G_VTextStyle/G_Text_TypeChoose");
    g_text_colorchoose = root->Find("Panel/G_VTextStyle/G_Text_ColorChoose");
    // Only reported: the uses of these groups check for null, so the rest of the form still works
    // when one is absent.
    if (!g_toggleparent || !g_picture || !g_vtextstyle || !g_text_toggleparent ||
        !g_text_typechoose || !g_text_colorchoose)
        spdlog::error("ChooseModuleForm: a group is missing from the layout");
    // These paths have to match the node names of the layout; a node renamed or moved there must
    // be changed here as well.
    button_choosepicture = FindControl<Button>("Panel/G_Picture/Button_ChoosePicture");
    button_picture_type1 = FindControl<Button>("Panel/G_Picture/TypeChoose/Button_Picture_Type1");
    button_picture_type2 = FindControl<Button>("Panel/G_Picture/TypeChoose/Button_Picture_Type2");
    button_sphere = FindControl<Button>("Panel/G_VTextStyle/G_Text_TypeChoose/Button_Sphere");
    button_vtext = FindControl<Button>("Panel/G_VTextStyle/G_Text_TypeChoose/Button_VText");
    inputfield_content = FindControl<holo::ui::InputField>("Panel/G_VTextStyle/InputField_Content");
    toggle_text = FindControl<Toggle>("Panel/G_ToggleParent/Toggle_Text");
    toggle_picture = FindControl<Toggle>("Panel/G_ToggleParent/Toggle_Picture");
    toggle_vtext_type =
        FindControl<Toggle>("Panel/G_VTextStyle/G_Text_ToggleParent/Toggle_VText_Type");
    toggle_vtext_color =
        FindControl<Toggle>("Panel/G_VTextStyle/G_Text_ToggleParent/Toggle_VText_Color");
}

void ChooseModuleForm::SetUpButtonFunction() {
    if (inputfield_content)
        inputfield_content->onValueChanged.AddListener(
            [this](const std::string& text) { ChangeStereoContent(text); });
    // Gives a toggle one listener that first repaints its chip and then calls the member handler.
    // The chip is also painted once at binding, since no change event has come yet to do it.
    auto bindToggle = [this](holo::ui::Toggle* toggle, void (ChooseModuleForm::*handler)(bool)) {
        if (!toggle)
            return;
        TintChip(toggle, toggle->isOn());
        toggle->onValueChanged.AddListener([this, handler, toggle](bool isOn) {
            TintChip(toggle, isOn);
            (this->*handler)(isOn);
        });
    };
    bindToggle(toggle_text, &ChooseModuleForm::VTextButton);
    bindToggle(toggle_picture, &ChooseModuleForm::PictureButton);
    bindToggle(toggle_vtext_type, &ChooseModuleForm::TypeToggle);
    bindToggle(toggle_vtext_color, &ChooseModuleForm::ColorToggle);
    if (button_sphere)
        button_sphere->onClick.AddListener([this] { ShowSphere(); });
    if (button_vtext)
        button_vtext->onClick.AddListener([this] { ShowToolVText(); });
    // Colours come from whatever buttons the layout puts under this group, so a swatch can be
    // added or repainted there without a change here.
    if (g_text_colorchoose)
        for (holo::ui::Button* button :
             g_text_colorchoose->GetComponentsInChildren<holo::ui::Button>(true)) {
            // The listener looks its swatch up through this reference at each tap and does nothing
            // once the swatch is gone.
            holo::Ref<holo::ui::Button> ref = button;
            button->onClick.AddListener([this, ref] {
                if (!ref)
                    return;
                // The swatch's own colour, as the layout paints it.
                if (auto* image = ref->node()->GetComponent<holo::ui::Graphic>())
                    ChangeStereoColor(image->GetColor());
            });
        }
    RegisterPictureFunc();
    if (button_choosepicture)
        // Its disabled look is set by RefreshSelection, not faded on top.
        button_choosepicture->colors.disabledColor = holo::Color(1.0f);
    // Gives the buttons and swatches their first marks before any update has run.
    RefreshSelection();
}

void ChooseModuleForm::RegisterPictureFunc() {
    if (button_choosepicture)
        button_choosepicture->onClick.AddListener([this] { ChoosePictureButton(); });
    if (button_picture_type1)
        button_picture_type1->onClick.AddListener([this] { Type1Button(); });
    if (button_picture_type2)
        button_picture_type2->onClick.AddListener([this] { Type2Button(); });
}

void ChooseModuleForm::InitUIComponent() {
    // Turning the group off first makes the next step a change of state even if the text toggle
    // was still on from the last time, so its handler runs and brings the panels into line.
    AllTogglesOff(g_toggleparent);
    if (toggle_text)
        toggle_text->SetIsOn(true);
    AllTogglesOff(g_text_toggleparent);
    if (toggle_vtext_type)
        toggle_vtext_type->SetIsOn(true);
}

void ChooseModuleForm::SetUpText() {
    if (hasSetUp)
        return;
    // Only OnClose and ResetStyleState clear this flag, so a repeated open without a close keeps
    // the item and words the user has.
    hasSetUp = true;
    if (toggle_vtext_type)
        toggle_vtext_type->SetIsOn(true);
    // Runs the button's own listeners, so the first sphere takes the same route as a tap.
    if (button_sphere)
        button_sphere->onClick.Invoke();
    if (!inputfield_content)
        return;
    // A text equal to the field's own fires no change: store and pass it on regardless.
    const bool unchanged = inputfield_content->text() == kDefaultContent;
    inputfield_content->SetText(kDefaultContent);
    if (unchanged)
        ChangeStereoContent(kDefaultContent);
    // No user edit ends here, so listeners for the end of an edit are told by hand.
    inputfield_content->onEndEdit.Invoke(inputfield_content->text());
}

// --- Style store ---

void ChooseModuleForm::SetUpStyle() {
    // Replays the stored words and colour through the callbacks, for an item that has just set
    // them. A callback that is not set is skipped.
    if (OnContentChanged)
        OnContentChanged(Content);
    if (OnColorChanged)
        OnColorChanged(currentColor);
}

void ChooseModuleForm::SetUpPictureStyle() {
    // Does nothing until SetMainTex has loaded a picture. The debug picture of ChoosePictureButton
    // goes straight to the callback and is not remembered here.
    if (m_LastTexture && onTextureChanged)
        onTextureChanged(m_LastTexture);
}

void ChooseModuleForm::RemoveAllActions() {
    // Drops the callbacks of the text style only; onTextureChanged is left untouched.
    OnContentChanged = nullptr;
    OnColorChanged = nullptr;
}

void ChooseModuleForm::ChangeStereoContent(const std::string& text) {
    // Stored before the callback and whether or not one is set, so an item shown later can still
    // get these words through SetUpStyle.
    Content = text;
    if (OnContentChanged)
        OnContentChanged(text);
}

void ChooseModuleForm::ChangeStereoColor(const holo::Color& colour) {
    currentColor = colour;
    // Moves the ring to the new swatch at once instead of at the next update.
    RefreshSelection();
    if (OnColorChanged)
        OnColorChanged(colour);
}

// --- Style switches ---

void ChooseModuleForm::VTextButton(bool isOn) {
    // Nothing to do when switched off: PictureButton(true) swaps the two panels itself.
    if (!isOn)
        return;
    if (g_vtextstyle)
        g_vtextstyle->SetActive(true);
    if (g_picture)
        g_picture->SetActive(false);
}

void ChooseModuleForm::PictureButton(bool isOn) {
    AcceptMobileCommand* receiver = AcceptMobileCommand::Instance();
    if (isOn) {
        if (g_vtextstyle)
            g_vtextstyle->SetActive(false);
        if (g_picture)
            g_picture->SetActive(true);
        holo::Ref<ChooseModuleForm> self = this;
        // While the picture style is on, a picture chosen on the host is routed to SetMainTex. The
        // receiver keeps this callback beyond the call, hence the check that the form still
        // exists.
        if (receiver)
            receiver->selectImage = [self](const std::string& url) {
                if (self)
                    self->SetMainTex(url);
            };
    } else if (receiver) {
        // Switching the style off unhooks the form, so later pictures from the host no longer
        // reach it.
        receiver->selectImage = nullptr;
    }
}

void ChooseModuleForm::TypeToggle(bool isOn) {
    // This handler and ColorToggle each set both groups, so the order of their events does not
    // matter. Picking colour, for example, sends "type off" and "colour on", and either one alone
    // leaves the colours visible and the types hidden.
    if (g_text_colorchoose)
        g_text_colorchoose->SetActive(!isOn);
    if (g_text_typechoose)
        g_text_typechoose->SetActive(isOn);
}

void ChooseModuleForm::ColorToggle(bool isOn) {
    if (g_text_colorchoose)
        g_text_colorchoose->SetActive(isOn);
    if (g_text_typechoose)
        g_text_typechoose->SetActive(!isOn);
}

// --- Selected states ---

bool ChooseModuleForm::IsMarked(const holo::ui::Button* button) const {
    // Reads the state back from the painted fill. Exact equality is enough because MarkButton
    // assigns this very palette value.
    const auto* fill = button ? button->node()->GetComponent<holo::ui::Image>() : nullptr;
    return fill && fill->GetColor() == holo::ui::Palette::Of(holo::ui::Look::Light).accent;
}

bool ChooseModuleForm::IsSwatchMarked(const holo::ui::Button* swatch) const {
    holo::Node* ring = swatch ? swatch->node()->Find("Ring") : nullptr;
    const auto* image = ring ? ring->GetComponent<holo::ui::Image>() : nullptr;
    return image && image->GetColor() == holo::ui::Palette::Of(holo::ui::Look::Light).accent;
}

void ChooseModuleForm::RefreshSelection() {
    // An item that is no longer available counts as none. The casts and the hologram test below
    // then all fail, and no type button is marked.
    Entity* shown = SingleEntityManager::LastEntity();
    if (shown && !shown->Available())
        shown = nullptr;
    MarkButton(button_sphere, dynamic_cast<SphereEntity*>(shown) != nullptr);
    MarkButton(button_vtext, dynamic_cast<ToolVTextEntity*>(shown) != nullptr);
    // Both clips are shown by the same class, HologramEntity, so a cast cannot tell them apart.
    // The record is looked up by asset name instead, and its logic object compared with the item
    // shown.
    auto hologramShown = [&](const char* asset) {
        if (!GameEntry::Framework())
            return false;
        const holo::fw::EntityRecord* record =
            GameEntry::Entity().GetEntity(AssetUtility::GetEntityAsset(asset));
        return record && record->logic && record->logic == shown;
    };
    MarkButton(button_picture_type1, hologramShown(kHologram1));
    MarkButton(button_picture_type2, hologramShown(kHologram2));

    if (g_text_colorchoose)
        for (holo::ui::Button* swatch :
             g_text_colorchoose->GetComponentsInChildren<holo::ui::Button>(true)) {
            const auto* paint = swatch->node()->GetComponent<holo::ui::Graphic>();
            holo::Node* ring = swatch->node()->Find("Ring");
            auto* image = ring ? ring->GetComponent<holo::ui::Image>() : nullptr;
            // A button without its own paint or without a "Ring" child is not a swatch and stays
            // as it is.
            if (!paint || !image)
                continue;
            const bool chosen = SameColour(paint->GetColor(), currentColor);
            image->SetColor(chosen ? holo::ui::Palette::Of(holo::ui::Look::Light).accent
                                   : kSwatchRing);
            // The chosen ring also grows by 12 percent, so the choice does not show by colour
            // alone.
            ring->SetLocalScale(chosen ? holo::Vec3(1.12f, 1.12f, 1.0f) : holo::Vec3(1.0f));
        }

    if (button_choosepicture) {
        // A picture can be taken only while some item has set onTextureChanged;
        // ChoosePictureButton tests the same condition.
        const bool canAct = static_cast<bool>(onTextureChanged);
        // This runs every frame, so the setter is called only when the state really changes.
        if (button_choosepicture->interactable() != canAct)
            button_choosepicture->SetInteractable(canAct);
        const holo::ui::Palette& p = holo::ui::Palette::Of(holo::ui::Look::Light);
        if (auto* fill = button_choosepicture->node()->GetComponent<holo::ui::Image>())
            fill->SetColor(canAct ? p.accent : p.track);
        holo::Node* label = button_choosepicture->node()->Find("Text");
        if (auto* text = label ? label->GetComponent<holo::ui::Text>() : nullptr)
            text->SetColor(canAct ? holo::Color(1, 1, 1, 1) : p.textSecondary);
    }
}

// --- Items ---

void ChooseModuleForm::ShowSphere() {
    auto& entities = GameEntry::Entity();
    // Each tap takes a fresh serial id and fresh data, so it asks for a new item even if a sphere
    // is already shown.
    const int serial = EntityExtension::GenerateSerialId(entities);
    EntityExtension::ShowEntity<SphereEntity>(
        entities, "Sphere", kTextPriority,
        std::make_shared<EntitySphereData>(serial, static_cast<int>(EntityId::SphereEntity)));
}

void ChooseModuleForm::ShowToolVText() {
    auto& entities = GameEntry::Entity();
    const int serial = EntityExtension::GenerateSerialId(entities);
    EntityExtension::ShowEntity<ToolVTextEntity>(
        entities, "Sphere", kTextPriority,
        std::make_shared<EntityToolVTextData>(serial, static_cast<int>(EntityId::ToolVTextEntity)));
}

// Shows a hologram unless the same clip is already present or still loading. The first tap finds
// neither and stores a new id; a second tap during loading stops at IsLoadingEntity, and one after
// loading stops at GetEntity. Once the item has gone, both tests let the request through again.
void ChooseModuleForm::ShowHologram(const char* asset, int& pendingId) {
    auto& entities = GameEntry::Entity();
    const std::string entityAsset = AssetUtility::GetEntityAsset(asset);
    if (entities.GetEntity(entityAsset))
        return;
    // 0 means this clip has not been asked for yet.
    if (pendingId != 0 && entities.IsLoadingEntity(pendingId))
        return;
    pendingId = MyUtility::GenGUID();
    // The clip's template path travels as user data for the new HologramEntity.
    entities.ShowEntity(
        pendingId, [] { return std::make_unique<HologramEntity>(); }, entityAsset, "Model",
        kDefaultPriority, std::any(ToolItemContent::TemplatePath(asset)));
}

// Each clip has its own pending id, so loading one does not block a request for the other.
void ChooseModuleForm::Type1Button() {
    ShowHologram(kHologram1, m_PendingHologram1);
}
void ChooseModuleForm::Type2Button() {
    ShowHologram(kHologram2, m_PendingHologram2);
}

// --- Pictures ---

void ChooseModuleForm::ChoosePictureButton() {
    // With no item to receive a picture the host is not asked at all. Otherwise its answer arrives
    // later through the selectImage callback that PictureButton installed.
    if (!onTextureChanged)
        return;
    MobileMessage::CallMobileEvent(MobileMessage::kMethod, MobileMessage::SelectFile("image"));
    if (AppConst::IsDebug)
        if (auto picture = holo::Resources::LoadTexture(kTestPicture))
            onTextureChanged(picture);
}

void ChooseModuleForm::SetMainTex(const std::string& url) {
    // The load finishes later, perhaps after the form has gone, so the callback holds a checked
    // reference instead of `this`.
    holo::Ref<ChooseModuleForm> self = this;
    auto stream = InterfaceWithServer::Instance()->DownLoadTexture(holo::FileUrl(url));
    stream->Subscribe(
        [self](const std::shared_ptr<holo::Texture2D>& texture) {
            // An empty result keeps the last good picture.
            if (!texture)
                return;
            // Kept even if the form is gone, since the member is static; only the notification
            // needs a living form.
            m_LastTexture = texture;
            if (self && self->onTextureChanged)
                self->onTextureChanged(texture);
        },
        [url](const std::string& error) {
            spdlog::warn("picture '{}' not loaded: {}", url, error);
        });
}

}  // namespace holostage
