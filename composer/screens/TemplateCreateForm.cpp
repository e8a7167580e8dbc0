/*
 * Drives the screen on which a template's texts, 3D texts, pictures and models are replaced.
 * ShowTemplate gets the selected template loaded, ShowEditorUI makes one button per editable item,
 * and a tap runs PrepareEdit and then OnEditClick. Text is typed into one shared input panel,
 * while pictures and models are requested through MobileMessage and come back through callbacks
 * left on AcceptMobileCommand. Two records are kept per item: SavedModules holds the last accepted
 * value, which cancelling a text returns to, and m_own holds the content from before the first
 * edit, which RestoreOwn returns to. Loads finish later, so their callbacks hold weak references
 * and check that the item still has a saved entry before touching it.
 */
#include "screens/TemplateCreateForm.h"

#include <holo/assets/Resources.h>
#include <holo/core/Log.h>
#include <holo/io/HttpUrl.h>
#include <holo/render/MeshRenderer.h>
#include <holo/text/TextMeshGenerator.h>
#include <holo/ui/Button.h>
#include <holo/ui/InputField.h>
#include <holo/ui/RawImage.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Text.h>

#include "bridge/AcceptMobileCommand.h"
#include "bridge/AppConst.h"
#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/LayoutComponents.h"
#include "bridge/MobileMessage.h"
#include "bridge/UIExtension.h"
#include "content/AssetBundleUtility.h"
#include "content/InterfaceWithServer.h"
#include "content/LoadLocalModelFile.h"
#include "document/EditHistory.h"
#include "entities/EntityKinds.h"
#include "entities/LoadEntityManager.h"
#include "entities/PictureFit.h"
#include "entities/TemplateComponents.h"
#include "localization/TextElement.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(TemplateCreateForm);

namespace {
// The Material Icons glyph of each item kind on its button.
const char* IconOf(EditorType type) {
    switch (type) {
        case EditorType::Text:
            return "title";
        case EditorType::VText:
            return "text_fields";
        case EditorType::Model:
            return "view_in_ar";
        case EditorType::Image:
        case EditorType::Picture:
            return "image";
        default:
            return "edit";
    }
}
}  // namespace

// --- Life cycle ---

void TemplateCreateForm::OnInit(const std::any& userData) {
    // Controls are looked up before listeners are attached to them. Both happen here and not in
    // OnOpen, so opening the form again does not attach a second set of listeners and make one tap
    // act twice.
    UGuiForm::OnInit(userData);
    FindComponent();
    SetUpButtonFunction();
}

// The paths have to match the node names in the layout letter for letter, including
// "Button_InputCacel". A control that is not found stays null, which is why the other methods test
// each pointer before use.
void TemplateCreateForm::FindComponent() {
    holo::Node* root = node();
    _rawImage = FindControl<holo::ui::RawImage>("Panel/Image/View/RawImage");
    g_vtextinput = root->Find("Panel/G_VTextInput");
    inputfield_input =
        FindControl<holo::ui::InputField>("Panel/G_VTextInput/outline/InputField_Input");
    button_inputconfirm =
        FindControl<holo::ui::Button>("Panel/G_VTextInput/outline/Button_InputConfirm");
    button_inputcacel =
        FindControl<holo::ui::Button>("Panel/G_VTextInput/outline/Button_InputCacel");
    g_loading = root->Find("Panel/G_Loading");
    g_animation = root->Find("Panel/G_Loading/G_Animation");
    button_back = FindControl<holo::ui::Button>("Panel/Button_Back");
    button_output = FindControl<holo::ui::Button>("Panel/Button_Output");
    button_undo = FindControl<holo::ui::Button>("Panel/Button_Undo");
    button_redo = FindControl<holo::ui::Button>("Panel/Button_Redo");
    rec_buttoncontent =
        FindControl<holo::ui::RectTransform>("Panel/Scroll View/Viewport/Rec_ButtonContent");
    if (!g_vtextinput || !g_loading)
        spdlog::error("TemplateCreateForm: the input panel or loading overlay is missing");
}

void TemplateCreateForm::SetUpButtonFunction() {
    if (button_output)
        button_output->onClick.AddListener(
            [] { UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::RenderSettingForm); });
    if (button_back)
        button_back->onClick.AddListener([this] { BackButton(); });
    if (button_undo)
        button_undo->onClick.AddListener([] { EditHistory::Undo(); });
    if (button_redo)
        button_redo->onClick.AddListener([] { EditHistory::Redo(); });
}

void TemplateCreateForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    // The overlay and the input panel are reset on every opening, since the form may have been
    // left with either of them showing.
    ShowLoading(false);
    HideInput();
    if (_rawImage)
        _rawImage->SetTexture(holo::Resources::LoadRenderTexture("View"));
    ShowTemplate();
}

void TemplateCreateForm::OnUpdate(float elapseSeconds, float realElapseSeconds) {
    UGuiForm::OnUpdate(elapseSeconds, realElapseSeconds);
    // The overlay's spinner turns on real time, so it moves while a recording holds game time.
    if (g_animation && g_loading && g_loading->ActiveSelf())
        g_animation->Rotate({0, 0, -360.0f * realElapseSeconds});
    const std::pair<holo::ui::Button*, bool> history[] = {{button_undo, EditHistory::CanUndo()},
                                                          {button_redo, EditHistory::CanRedo()}};
    for (const auto& [button, can] : history) {
        // Buttons already in the right state are skipped, so the icon is searched for and
        // recoloured only when undo or redo becomes possible or stops being so.
        if (!button || button->IsInteractable() == can)
            continue;
        button->SetInteractable(can);
        if (auto* icon = button->node()->GetComponentInChildren<holo::ui::Text>(true))
            icon->SetColor(can ? kHistoryEnabled : kHistoryDisabled);
    }
}

void TemplateCreateForm::ShowLoading(bool shown) {
    if (g_loading)
        g_loading->SetActive(shown);
}

void TemplateCreateForm::HideInput() {
    if (g_vtextinput)
        g_vtextinput->SetActive(false);
}

// --- Template and its item buttons ---

void TemplateCreateForm::ShowTemplate() {
    // Reaches the selected template by the cheapest route that works. An entity in use is reloaded
    // when the selection is new and left alone when it is not; an entity that exists but is not
    // held here is taken over; if one is already on its way nothing more is asked for; otherwise a
    // new entity is requested. An empty first entry in the selection means nothing has been
    // chosen, and the method does nothing.
    AcceptMobileCommand* receiver = AcceptMobileCommand::Instance();
    if (!receiver || receiver->_template[0].empty())
        return;
    const std::array<std::string, 2> selected = receiver->_template;
    TemplateEntity* shown = mTemplate.Get();
    const bool enabled = shown && shown->Available();
    if (AppConst::TemplateIsNew) {
        // Text typed for the previous template is cleared without notifying, because the field's
        // listener may still be bound to one of that template's items and would write the empty
        // text into it.
        if (inputfield_input)
            inputfield_input->SetTextWithoutNotify("");
        if (enabled) {
            if (auto* entity = EntityExtension::GetEntity<TemplateEntity>(
                    GameEntry::Entity(), EntityId::TemplateEntity)) {
                entity->LoadModel("4", selected[0], selected[1]);
                return;
            }
        }
    } else if (enabled) {
        return;  // the same template is already shown
    }
    // No template entity yet, or it was hidden: a new one loads the selection when shown.
    if (auto* entity = EntityExtension::GetEntity<TemplateEntity>(GameEntry::Entity(),
                                                                  EntityId::TemplateEntity)) {
        mTemplate = entity;
        entity->LoadModel("4", selected[0], selected[1]);
        return;
    }
    auto& entities = GameEntry::Entity();
    // An entity still loading reads the selection itself when it is shown.
    if (m_showingSerial != 0 && entities.IsLoadingEntity(m_showingSerial))
        return;
    const int serial = EntityExtension::GenerateSerialId(entities);
    m_showingSerial = serial;
    EntityExtension::ShowEntity(
        entities, EntityKinds::Get(EntityId::TemplateEntity), "Template", 40,
        std::make_shared<EntityTemplateData>(serial, static_cast<int>(EntityId::TemplateEntity)));
}

void TemplateCreateForm::ShowEditorUI(const std::vector<EditorItem>& list,
                                      TemplateEntity* templateEntity) {
    // Each call takes a new listing number, and the load callbacks compare theirs with the current
    // one. If listing 1 is still loading when listing 2 starts, its callbacks find 1 != 2 and add
    // nothing, so the two sets of buttons never mix.
    const unsigned listing = ++m_listing;
    if (rec_buttoncontent)
        for (const auto& child : rec_buttoncontent->node()->Children())
            holo::Node::Destroy(child.get());
    mTemplate = templateEntity;
    if (!GameEntry::Framework() || !rec_buttoncontent)
        return;
    holo::Ref<TemplateCreateForm> self = this;
    // The button asset is requested once per item and the item is captured by value, so the
    // caller's list need not outlive this call. Buttons are added as the callbacks run, so their
    // order follows the order in which the loads finish.
    for (const EditorItem& item : list) {
        GameEntry::Resource().LoadAsset(
            kItemButton,
            [self, listing, item](const std::string&, const std::any& asset, float) {
                TemplateCreateForm* form = self.Get();
                // Buttons of an earlier listing that arrive late are not made.
                if (!form || listing != form->m_listing || !form->rec_buttoncontent)
                    return;
                const auto* tree = std::any_cast<std::shared_ptr<holo::Node>>(&asset);
                if (!tree || !*tree) {
                    spdlog::error("TemplateCreateForm: {} is not a node tree", kItemButton);
                    return;
                }
                holo::Node* button =
                    holo::Node::Instantiate(**tree, form->rec_buttoncontent->node());
                if (holo::Node* name = button->Find("Name/NameText")) {
                    auto* element = name->GetComponent<TextElement>();
                    if (!element)
                        element = name->AddComponent<TextElement>();
                    element->SetIndex(item.nameIndex);
                }
                if (holo::Node* icon = button->Find("Icon"))
                    if (auto* glyph = icon->GetComponent<holo::ui::Text>())
                        glyph->SetText(IconOf(item.type));
                if (holo::Node* index = button->Find("Name/NameIndex"))
                    if (auto* text = index->GetComponent<holo::ui::Text>())
                        text->SetText(std::to_string(item.itemIndex));
                if (holo::Node* click = button->Find("Button"))
                    if (auto* b = click->GetComponent<holo::ui::Button>())
                        b->onClick.AddListener([self, item] {
                            if (TemplateCreateForm* f = self.Get())
                                f->InitEditModel(item);
                        });
            },
            [](const std::string& name, holo::fw::LoadStatus, const std::string& error) {
                spdlog::error("TemplateCreateForm: the item button {} did not load: {}", name,
                              error);
            });
    }
}

// --- Editing ---

void TemplateCreateForm::InitEditModel(const EditorItem& data) {
    if (!data.go) {
        spdlog::warn("TemplateCreateForm: the item of this button is gone");
        return;
    }
    // Preparation comes first because it installs the listeners and callbacks that receive the
    // answer. Asking for input before that could deliver the new value to the item edited
    // previously.
    PrepareEdit(data);
    OnEditClick(data.type);
}

void TemplateCreateForm::PrepareEdit(const EditorItem& data) {
    holo::Node* go = data.go.Get();
    if (!go)
        return;
    // The template's own content is copied before any case below can alter the item; copied later,
    // it would no longer be the original.
    KeepOwn(go, data.type);
    switch (data.type) {
        case EditorType::VText:
            InitEditVText(go);
            break;
        case EditorType::Text:
            InitEditText(go);
            break;
        case EditorType::Model: {
            // The size, the slot and the current model are remembered for SetEditModel, which runs
            // only once a model has been chosen and is given nothing but its id and address.
            _oldBounds = data.bounds;
            _modelParent = go;
            _model = go->ChildCount() > 0 ? go->Child(0) : nullptr;
            // A value is saved only on the first edit. Opening the item again keeps the saved
            // entry, which by then describes the last accepted replacement.
            if (!HasSaved(go))
                SetSaved(go, SavedValue{{}, nullptr, _model, {}, {}, {}});
            holo::Ref<TemplateCreateForm> self = this;
            if (AcceptMobileCommand* receiver = AcceptMobileCommand::Instance()) {
                receiver->selectModel = [self](const std::string& id, const std::string& url) {
                    if (TemplateCreateForm* form = self.Get())
                        form->SetEditModel(id, url);
                };
                receiver->TestModel(false);
            }
            break;
        }
        case EditorType::Image:
            InitEditImage(go, data.surfaceAspect);
            break;
        default:
            break;
    }
}

void TemplateCreateForm::OnEditClick(EditorType type) {
    // Text kinds are edited on this screen, so the panel opens and takes the focus. Models and
    // pictures are chosen outside it: the message only asks for a choice, and the result arrives
    // later through selectModel or selectImage.
    switch (type) {
        case EditorType::VText:
        case EditorType::Text:
            if (g_vtextinput)
                g_vtextinput->SetActive(true);
            if (inputfield_input)
                inputfield_input->ActivateInputField();
            break;
        case EditorType::Model:
            MobileMessage::CallMobileEvent(MobileMessage::kMethod,
                                           MobileMessage::SelectMaterial("2", "template"));
            break;
        case EditorType::Picture:
        case EditorType::Image:
            MobileMessage::CallMobileEvent(MobileMessage::kMethod,
                                           MobileMessage::SelectFile("image"));
            break;
        default:
            break;
    }
}

void TemplateCreateForm::RebindInput(std::function<void(const std::string&)> changed,
                                     std::function<void()> cancel, std::function<void()> confirm) {
    if (!inputfield_input || !button_inputcacel || !button_inputconfirm)
        return;
    // One input field and one pair of buttons serve every text item, so the previous item's
    // listeners have to go first; otherwise typing for one item would also change the one edited
    // before it. If any of the three controls is missing, nothing is rebound.
    inputfield_input->onValueChanged.RemoveAllListeners();
    button_inputcacel->onClick.RemoveAllListeners();
    button_inputconfirm->onClick.RemoveAllListeners();
    inputfield_input->onValueChanged.AddListener(std::move(changed));
    button_inputcacel->onClick.AddListener(std::move(cancel));
    button_inputconfirm->onClick.AddListener(std::move(confirm));
}

void TemplateCreateForm::InitEditVText(holo::Node* go) {
    VTextState* state = VTextOf(go, true);
    if (auto* renderer = go->GetComponent<holo::MeshRenderer>()) {
        // The item's own mesh is hidden because generated letters take its place. Its material is
        // taken only while none is stored, so later edits keep the look found first.
        renderer->SetEnabled(false);
        // The item's own material becomes the look of the 3D text built for it.
        if (!state->material && renderer->sharedMaterial())
            state->material = renderer->sharedMaterial();
    }
    if (!HasSaved(go))
        SetSaved(go, SavedValue{state->content, nullptr, {}, {}, {}, {}});
    // The field is filled without notifying, because until RebindInput runs it is still wired to
    // the item edited before, whose text this would overwrite.
    if (inputfield_input)
        inputfield_input->SetTextWithoutNotify(state->content);
    holo::Ref<TemplateCreateForm> self = this;
    holo::Ref<holo::Node> item = go;
    RebindInput(
        [self, item](const std::string& text) {
            if (TemplateCreateForm* f = self.Get(); f && item)
                f->EditVText(item.Get(), text);
        },
        [self, item] {
            TemplateCreateForm* f = self.Get();
            if (!f)
                return;
            f->HideInput();
            const SavedValue* saved = f->Saved(item.Get());
            // Here the field is set with notification on purpose: the change runs through the
            // listener above into EditVText, which rebuilds the letters from the saved text.
            if (f->inputfield_input)
                f->inputfield_input->SetText(saved ? saved->text : std::string());
        },
        [self, item] {
            TemplateCreateForm* f = self.Get();
            if (!f)
                return;
            f->SaveEditVText(item.Get(), f->mContent);
            f->HideInput();
        });
}

void TemplateCreateForm::InitEditText(holo::Node* go) {
    // The search takes in inactive children, so a label that is hidden at the moment can still be
    // edited. modelText then stands for the item being edited, and EditText writes to it directly
    // on every change.
    modelText = go->GetComponentInChildren<holo::ui::Text>(true);
    holo::ui::Text* text = modelText.Get();
    if (!HasSaved(go))
        SetSaved(go, SavedValue{text ? text->text() : std::string(), nullptr, {}, {}, {}, {}});
    if (inputfield_input)
        inputfield_input->SetTextWithoutNotify(text ? text->text() : std::string());
    holo::Ref<TemplateCreateForm> self = this;
    holo::Ref<holo::Node> item = go;
    RebindInput(
        [self](const std::string& content) {
            if (TemplateCreateForm* f = self.Get())
                f->EditText(content);
        },
        [self, item] {
            TemplateCreateForm* f = self.Get();
            if (!f)
                return;
            const SavedValue* saved = f->Saved(item.Get());
            // Setting the field notifies the listener, so EditText puts the saved text back on the
            // label as well as in the field.
            if (f->inputfield_input)
                f->inputfield_input->SetText(saved ? saved->text : std::string());
            f->HideInput();
        },
        [self, item] {
            TemplateCreateForm* f = self.Get();
            if (!f)
                return;
            holo::ui::Text* label = f->modelText.Get();
            // The label already shows what was typed, so it is the source of the accepted text,
            // and the next cancel returns to this value.
            f->SaveEditText(item.Get(), label ? label->text() : std::string());
            f->HideInput();
        });
}

void TemplateCreateForm::InitEditImage(holo::Node* go, float surfaceAspect) {
    auto* renderer = go->GetComponent<holo::MeshRenderer>();
    holo::Material* material = renderer ? renderer->material() : nullptr;
    _texture = material ? material->GetTexture("_MainTex") : nullptr;
    if (!HasSaved(go))
        SetSaved(go, SavedValue{{}, _texture, {}, {}, {}, {}});
    holo::Ref<TemplateCreateForm> self = this;
    holo::Ref<holo::Node> item = go;
    // Assigning selectImage replaces the callback of the picture edited before, so the next chosen
    // image goes to this item. The aspect ratio is captured along with it, since each item brings
    // its own.
    if (AcceptMobileCommand* receiver = AcceptMobileCommand::Instance())
        receiver->selectImage = [self, item, surfaceAspect](const std::string& address) {
            TemplateCreateForm* f = self.Get();
            if (f && item)
                f->SetEditImage(item.Get(), address, surfaceAspect);
        };
}

void TemplateCreateForm::EditText(const std::string& content) {
    if (holo::ui::Text* text = modelText.Get())
        text->SetText(content);
}

void TemplateCreateForm::SaveEditText(holo::Node* go, const std::string& content) {
    if (SavedValue* saved = SavedMutable(go))
        saved->text = content;
}

void TemplateCreateForm::SaveEditVText(holo::Node* go, const std::string& content) {
    if (SavedValue* saved = SavedMutable(go))
        saved->text = content;
}

void TemplateCreateForm::EditVText(holo::Node* parent, const std::string& content) {
    mContent = content;
    if (!parent)
        return;
    // The content is stored at once and only the mesh waits. BuildVText reads the stored content
    // when it runs, so a delayed rebuild shows the latest text and not the one it was requested
    // for.
    VTextOf(parent, true)->content = content;
    // A paste changes the text once per character in one frame: the letters are built at the
    // first change and once more, for the last, at the frame's end.
    holo::Ref<holo::Node> item = parent;
    m_vtextRebuild.Request(*this, content.size(), [this, item] {
        if (holo::Node* p = item.Get())
            BuildVText(p);
    });
}

void TemplateCreateForm::BuildVText(holo::Node* parent) {
    VTextState* state = VTextOf(parent, true);
    // The old letters are removed before the content is looked at, so clearing the text leaves the
    // item without letters. The same holds when the generator returns nothing.
    if (holo::Node* built = state->built.Get())
        holo::Node::Destroy(built);
    state->built.Reset();
    if (state->content.empty())
        return;
    holo::TextMeshGenerator& generator = holo::TextMeshGenerator::Default();
    holo::TextMeshSettings settings = generator.Defaults();
    if (state->material)
        settings.material = settings.edgeMaterial = state->material;
    std::unique_ptr<holo::Node> text = generator.Build(state->content, settings);
    if (!text)
        return;
    text->SetName("VText");
    holo::Node* placed = parent->AddChild(std::move(text));
    // The letters start from a neutral transform, so FitTextToItem works from the same starting
    // state whatever the generator left on the node.
    placed->SetLocalPosition({0, 0, 0});
    placed->SetLocalScale({1, 1, 1});
    placed->SetLocalRotation(holo::IdentityQuat());
    FitTextToItem(*parent, *placed);
    state->built = placed;
}

void TemplateCreateForm::SetEditImage(holo::Node* go, const std::string& address,
                                      float surfaceAspect) {
    DownLoadPicture(go, address, surfaceAspect);
}

void TemplateCreateForm::DownLoadPicture(holo::Node* go, const std::string& address,
                                         float surfaceAspect) {
    if (!go || address.empty())
        return;
    const bool isUrl = address.rfind("file://", 0) == 0 || address.rfind("http://", 0) == 0 ||
                       address.rfind("https://", 0) == 0;
    const std::string url = isUrl ? address : holo::FileUrl(address);
    holo::Ref<TemplateCreateForm> self = this;
    holo::Ref<holo::Node> item = go;
    auto stream = InterfaceWithServer::Instance()->DownLoadTexture(url);
    stream->Subscribe(
        // The slot is measured at discovery: the template's animation moves it by the time the
        // picture is decoded, and by how far depends on how long the decoding took.
        [self, item, address, surfaceAspect](const std::shared_ptr<holo::Texture2D>& texture) {
            TemplateCreateForm* f = self.Get();
            holo::Node* go = item.Get();
            if (!f || !go || !texture)
                return;
            // A missing saved entry means the item was restored to its own content, or its entry
            // was dropped, while the picture was loading. The late picture is then ignored and
            // does not overwrite the restored one.
            SavedValue* saved = f->SavedMutable(go);
            if (!saved)
                return;
            // When the same texture object comes back it is not placed again, but its address is
            // still recorded below.
            if (saved->texture != texture)
                if (auto* renderer = go->GetComponent<holo::MeshRenderer>())
                    if (holo::Material* material = renderer->material())
                        PlacePictureFilled(*material, "_MainTex", texture, surfaceAspect);
            saved->texture = texture;
            saved->picture = address;
        },
        [](const std::string& error) { spdlog::warn("template picture not loaded: {}", error); });
}

void TemplateCreateForm::SetEditModel(const std::string& id, const std::string& address) {
    ShowLoading(true);
    holo::Ref<TemplateCreateForm> self = this;
    // Slot and size are copied now because _modelParent and _oldBounds change as soon as another
    // model item is prepared, which can happen while this download runs.
    holo::Ref<holo::Node> slot = _modelParent;
    const float oldBounds = _oldBounds;
    LoadLocalModelFile::DownLoadZipFile(
        address,
        [self, slot, oldBounds, id, address](holo::Node* root) {
            TemplateCreateForm* f = self.Get();
            if (!f) {
                // The callback has to dispose of the loaded node itself: each path either destroys
                // it or hangs it into the slot. Returning without doing so would leave a model
                // that belongs to nothing.
                if (root)
                    holo::Node::Destroy(root);
                return;
            }
            holo::Node* parent = slot.Get();
            if (!root || !parent || !f->HasSaved(parent)) {
                // The slot belonged to a template that is gone meanwhile.
                if (root)
                    holo::Node::Destroy(root);
                f->ShowLoading(false);
                return;
            }
            TemplateEntity* entity = f->mTemplate.Get();
            holo::Node* templateRoot = entity ? entity->ModelNode() : nullptr;
            auto& bill = AssetBundleUtility::Instance()->BillDic;
            holo::Quat rotation = holo::IdentityQuat();
            for (const auto& child : parent->Children()) {
                // Children already marked for destruction are passed over, so they are not removed
                // twice and their rotation is not taken. The rotation of the model being replaced
                // is carried over to the new one; an empty slot gives no rotation.
                if (child->IsDestroyPending())
                    continue;
                rotation = child->LocalRotation();
                // The old model leaves BillDic and the template entity's list before it is
                // destroyed, so neither keeps an entry for a node that is going away.
                bill.Remove(child.get());
                if (entity)
                    entity->RemoveTemplateModel(templateRoot, child.get());
                holo::Node::Destroy(child.get());
            }
            // The size is measured before the model joins the slot, so the slot's own scale cannot
            // enter into it. The local scale, position and rotation are set after the parent,
            // which makes them relative to the slot.
            const float c = TemplateEntity::MaxBoundSize(root);
            spdlog::info("--------max------{}------------oldBounds-----{}", c, oldBounds);
            // A model without meshes has no size to match: it keeps scale 1.
            const float s = ReplacementScale(oldBounds, c);
            f->_model = root;
            root->SetParent(parent, false);
            root->SetLocalScale({s, s, s});
            root->SetLocalPosition({0, 0, 0});
            root->SetLocalRotation(rotation);
            AssetBundleUtility::Instance()->AddBill(root, MyMaterial{"2", id});
            if (entity)
                entity->AddTemplateModel(templateRoot, root);
            if (SavedValue* saved = f->SavedMutable(parent)) {
                saved->model = root;
                saved->materialId = id;
                saved->materialUrl = address;
            }
            f->ShowLoading(false);
        },
        [self](LoadLocalModelFile::Failure, const std::string& reason) {
            // The loader has shown the network notice when the download failed.
            spdlog::warn("replacement model not loaded: {}", reason);
            if (TemplateCreateForm* f = self.Get())
                f->ShowLoading(false);
        });
}

void TemplateCreateForm::BackButton() {
    MobileMessage::SendMessageOnly("back");
    LoadEntityManager::Instance()->RegisterEvents();
    // Outside debug mode the form is not closed here; the "back" message is sent and the form
    // stays as it is. In debug mode it closes itself and opens the background form.
    if (AppConst::IsDebug) {
        Close();
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::BackgroundForm);
    }
}

// --- The template's own content ---

void TemplateCreateForm::KeepOwn(holo::Node* go, EditorType type) {
    Prune();
    // Only the first call for a node stores anything. Later calls find the entry and return, so an
    // edited state can never replace the original.
    for (const auto& [key, own] : m_own)
        if (key.Get() == go)
            return;
    OwnContent own;
    switch (type) {
        case EditorType::VText:
            if (const VTextState* state = VTextOf(go, false))
                own.text = state->content;
            break;
        case EditorType::Text:
            if (auto* text = go->GetComponentInChildren<holo::ui::Text>(true))
                own.text = text->text();
            break;
        case EditorType::Image:
            // Material and model are deep copies, not references to the live objects, because
            // later edits change or destroy those. The model copy is made without a parent and so
            // stays out of the scene tree.
            if (auto* renderer = go->GetComponent<holo::MeshRenderer>();
                renderer && renderer->sharedMaterial())
                own.material = renderer->sharedMaterial()->Copy();
            break;
        case EditorType::Model:
            if (go->ChildCount() > 0)
                own.model = holo::Node::Instantiate(*go->Child(0));
            break;
        default:
            break;
    }
    m_own.emplace_back(holo::Ref<holo::Node>(go), std::move(own));
}

// Gives the text from before the first edit. It is empty when nothing was kept for the node, and
// also for pictures and models, whose entries hold no text.
std::string TemplateCreateForm::OwnText(const holo::Node* go) const {
    for (const auto& [key, own] : m_own)
        if (go && key.Get() == go)
            return own.text;
    return {};
}

bool TemplateCreateForm::RestoreOwn(const EditorItem& item) {
    holo::Node* go = item.go.Get();
    const OwnContent* own = nullptr;
    for (const auto& [key, value] : m_own)
        if (go && key.Get() == go)
            own = &value;
    // False means the item was never prepared for editing, so there is nothing to undo.
    if (!own)
        return false;
    switch (item.type) {
        case EditorType::VText:
            VTextOf(go, true)->content = own->text;
            // The letters are rebuilt at once. A rebuild still queued by EditVText does no harm,
            // because it too reads the stored content, which is the original again.
            BuildVText(go);
            break;
        case EditorType::Text:
            if (auto* text = go->GetComponentInChildren<holo::ui::Text>(true))
                text->SetText(own->text);
            break;
        case EditorType::Image:
            // A fresh copy is handed out and the kept one stays untouched, so the item can be
            // edited and restored any number of times. The model below is instantiated from its
            // kept copy for the same reason.
            if (auto* renderer = go->GetComponent<holo::MeshRenderer>(); renderer && own->material)
                renderer->SetSharedMaterial(own->material->Copy());
            break;
        case EditorType::Model: {
            if (!own->model)
                break;
            TemplateEntity* entity = mTemplate.Get();
            holo::Node* templateRoot = entity ? entity->ModelNode() : nullptr;
            auto& bill = AssetBundleUtility::Instance()->BillDic;
            for (const auto& child : go->Children()) {
                if (child->IsDestroyPending())
                    continue;
                bill.Remove(child.get());
                if (entity)
                    entity->RemoveTemplateModel(templateRoot, child.get());
                holo::Node::Destroy(child.get());
            }
            holo::Node* placed = holo::Node::Instantiate(*own->model, go);
            if (entity)
                entity->AddTemplateModel(templateRoot, placed);
            // If this slot is the one being edited, _model has to follow, as the node it pointed
            // to was just destroyed.
            if (_modelParent.Get() == go)
                _model = placed;
            // A replacement still loading for this slot is dropped when it arrives.
            ShowLoading(false);
            break;
        }
        default:
            break;
    }
    // Dropping the saved entry makes the next edit record the restored content as its starting
    // point. It is also what makes downloads still under way for this item discard their result.
    // The entry in m_own stays for another restore.
    std::erase_if(SavedModules, [go](const auto& e) { return !e.first || e.first.Get() == go; });
    return true;
}

// --- SavedModules ---

void TemplateCreateForm::Prune() {
    // Drops the records of nodes that no longer exist from all three lists. Erasing may move the
    // remaining entries, so a pointer obtained from Saved or VTextOf should not be held across a
    // call that prunes.
    std::erase_if(SavedModules, [](const auto& e) { return !e.first; });
    std::erase_if(m_vTexts, [](const VTextState& s) { return !s.item; });
    std::erase_if(m_own, [](const auto& e) { return !e.first; });
}

const TemplateCreateForm::SavedValue* TemplateCreateForm::Saved(const holo::Node* go) const {
    // The null check is more than a guard: a record whose node is gone also yields null from
    // Get(), so a null argument would match that stale record.
    if (!go)
        return nullptr;
    for (const auto& [key, value] : SavedModules)
        if (key.Get() == go)
            return &value;
    return nullptr;
}

TemplateCreateForm::SavedValue* TemplateCreateForm::SavedMutable(const holo::Node* go) {
    return const_cast<SavedValue*>(Saved(go));
}

void TemplateCreateForm::SetSaved(holo::Node* go, SavedValue value) {
    if (!go)
        return;
    // Dead records are cleared before the search, so the pointer found next stays valid for the
    // assignment.
    Prune();
    if (SavedValue* saved = SavedMutable(go)) {
        *saved = std::move(value);
        return;
    }
    SavedModules.emplace_back(holo::Ref<holo::Node>(go), std::move(value));
}

std::size_t TemplateCreateForm::SavedCount() const {
    std::size_t n = 0;
    // Pruning happens only now and then, so the list may hold records of vanished nodes; only
    // those whose node still exists are counted.
    for (const auto& e : SavedModules) n += e.first ? 1 : 0;
    return n;
}

TemplateCreateForm::VTextState* TemplateCreateForm::VTextOf(const holo::Node* item, bool create) {
    // Finds the item's 3D text state and, if asked to, adds an empty one. With create set and a
    // non-null item the result is never null, which callers such as BuildVText rely on; without
    // create, null means the item has no state yet.
    for (VTextState& s : m_vTexts)
        if (item && s.item.Get() == item)
            return &s;
    if (!create || !item)
        return nullptr;
    Prune();
    m_vTexts.push_back(
        VTextState{holo::Ref<holo::Node>(const_cast<holo::Node*>(item)), {}, {}, nullptr});
    return &m_vTexts.back();
}

holo::Node* TemplateCreateForm::BuiltVText(const holo::Node* item) const {
    // Null covers both an item without state and one whose letters are not built, for example
    // because its text is empty.
    for (const VTextState& s : m_vTexts)
        if (item && s.item.Get() == item)
            return s.built.Get();
    return nullptr;
}

std::string TemplateCreateForm::ContentOf(const holo::Node* item) const {
    for (const VTextState& s : m_vTexts)
        if (item && s.item.Get() == item)
            return s.content;
    return {};
}

}  // namespace holostage
