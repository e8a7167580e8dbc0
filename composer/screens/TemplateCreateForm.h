// The template-mode screen: the live view, one button per editable item of the template, a
// text input panel for text and 3D-text items, the host's pickers for pictures and models, a
// loading overlay while a replacement model loads, and the output button into rendering.
//
// SavedModules remembers, per item, the value the user confirmed last, so that cancelling an
// edit restores it. Its keys and node values are weak handles: an entry of a template that is
// gone never keeps a node alive and never dangles; such entries are dropped when seen.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <holo/render/Material.h>
#include <holo/render/Texture.h>

#include "bridge/Contracts.h"
#include "bridge/UGuiForm.h"
#include "entities/OncePerFrame.h"
#include "entities/TemplateEntity.h"

namespace holo::ui {
class Button;
class InputField;
class RawImage;
class RectTransform;
class Text;
}  // namespace holo::ui

namespace holostage {

class TemplateCreateForm : public UGuiForm, public ITemplateScreen {
    HOLO_COMPONENT(TemplateCreateForm)
public:
    static constexpr const char* kItemButton = "ui/EditorItem.json";
    // Undo and redo in the light look: primary text while there is a step to take, faded
    // otherwise.
    static constexpr holo::Color kHistoryEnabled{0.2f, 0.2f, 0.2f, 1.0f};
    static constexpr holo::Color kHistoryDisabled{0.6f, 0.6f, 0.6f, 0.4f};

    // The last confirmed value of one item: a text (text and 3D-text items), a texture
    // (picture items) or the model in a slot (model items). A replacement also keeps where it
    // came from (the picture file; the model's material id and address), so that the
    // composition can name it; empty while the item shows the template's own content.
    struct SavedValue {
        std::string text;
        std::shared_ptr<holo::Texture> texture;
        holo::Ref<holo::Node> model;
        std::string picture;
        std::string materialId;
        std::string materialUrl;
    };

    // The scale that gives a replacement model of largest half-extent `size` the slot's
    // `oldBounds`; 1 for a model without meshes (size 0).
    static float ReplacementScale(float oldBounds, float size) {
        return size > 0 ? oldBounds / size : 1.0f;
    }

    void OnInit(const std::any& userData) override;
    void OnOpen(const std::any& userData) override;

    void ShowTemplate() override;
    void ShowEditorUI(const std::vector<EditorItem>& list, TemplateEntity* templateEntity);
    void OnEditClick(EditorType type);
    void InitEditModel(const EditorItem& data);
    // What an item's button does before it asks the host or opens the input panel: binds the
    // input panel or the host's picker answer to the item. A rebuilt composition answers in
    // the host's place.
    void PrepareEdit(const EditorItem& data);

    void EditText(const std::string& content);
    void SaveEditText(holo::Node* go, const std::string& content);
    void EditVText(holo::Node* parent, const std::string& content);
    void BuildVText(holo::Node* parent);
    void SaveEditVText(holo::Node* go, const std::string& content);
    void SetEditImage(holo::Node* go, const std::string& address, float surfaceAspect);
    void SetEditModel(const std::string& id, const std::string& address);
    // Fills the picture item `go` (a slot of width:height `surfaceAspect`) with the picture.
    void DownLoadPicture(holo::Node* go, const std::string& url, float surfaceAspect);
    void BackButton();
    // Shows the template's own content on an item again and forgets what was confirmed for it,
    // as before its first edit (an undo of that edit). False when the item was never edited.
    bool RestoreOwn(const EditorItem& item);
    // The words a text or 3D-text item showed before its first edit.
    std::string OwnText(const holo::Node* go) const;

    // --- SavedModules ---
    const SavedValue* Saved(const holo::Node* go) const;
    bool HasSaved(const holo::Node* go) const { return Saved(go) != nullptr; }
    std::size_t SavedCount() const;
    // The 3D text built for an item, and the content it shows.
    holo::Node* BuiltVText(const holo::Node* item) const;
    std::string ContentOf(const holo::Node* item) const;

    // Controls.
    holo::ui::RawImage* _rawImage = nullptr;
    holo::Node* g_vtextinput = nullptr;
    holo::ui::InputField* inputfield_input = nullptr;
    holo::ui::Button* button_inputconfirm = nullptr;
    holo::ui::Button* button_inputcacel = nullptr;
    holo::Node* g_loading = nullptr;
    holo::Node* g_animation = nullptr;
    holo::ui::Button* button_back = nullptr;
    holo::ui::Button* button_output = nullptr;
    holo::ui::Button* button_undo = nullptr;
    holo::ui::Button* button_redo = nullptr;
    holo::ui::RectTransform* rec_buttoncontent = nullptr;

    // State.
    holo::Ref<TemplateEntity> mTemplate;
    holo::Ref<holo::ui::Text> modelText;
    std::string mContent;
    OncePerFrame m_vtextRebuild;
    holo::Ref<holo::Node> _modelParent;
    holo::Ref<holo::Node> _model;
    float _oldBounds = 0;
    std::shared_ptr<holo::Texture> _texture;

    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;

private:
    void FindComponent();
    void SetUpButtonFunction();
    void InitEditVText(holo::Node* go);
    void InitEditText(holo::Node* go);
    void InitEditImage(holo::Node* go, float surfaceAspect);
    void RebindInput(std::function<void(const std::string&)> changed, std::function<void()> cancel,
                     std::function<void()> confirm);
    void HideInput();
    void SetSaved(holo::Node* go, SavedValue value);
    SavedValue* SavedMutable(const holo::Node* go);
    void Prune();
    void ShowLoading(bool shown);

    std::vector<std::pair<holo::Ref<holo::Node>, SavedValue>> SavedModules;
    // What an item showed before its first edit: its text, a copy of its picture's material, a
    // free-standing copy of the model in its slot.
    struct OwnContent {
        std::string text;
        std::shared_ptr<holo::Material> material;
        std::shared_ptr<holo::Node> model;
    };
    std::vector<std::pair<holo::Ref<holo::Node>, OwnContent>> m_own;
    void KeepOwn(holo::Node* go, EditorType type);
    // One built 3D text and its content per 3D-text item.
    struct VTextState {
        holo::Ref<holo::Node> item;
        holo::Ref<holo::Node> built;
        std::string content;
        std::shared_ptr<holo::Material> material;
    };
    std::vector<VTextState> m_vTexts;
    VTextState* VTextOf(const holo::Node* item, bool create);
    // Item buttons asked for and not yet made belong to this listing.
    unsigned m_listing = 0;
    int m_showingSerial = 0;
};

}  // namespace holostage
