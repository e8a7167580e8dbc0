// The item that holds the current template of template mode: fetches the template's bundle,
// instantiates it, loops its animation and videos, finds its editable items by their node
// names and hands them to the template screen, rewinds it when a recording starts, and takes
// the template and its bill entries away again.
//
// Editable items are nodes named "Modify_<parts>" (split at "_"; the parts decide the kind):
//   Character + Model -> VText   Character -> Text   Model -> Model   Texture -> Image
// (a Model part with Texture, or anything else, is not editable). Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <holo/anim/Animation.h>
#include <holo/anim/VideoPlayer.h>

#include "bridge/Contracts.h"
#include "entities/EntityObject.h"

namespace holostage {

enum class EditorType { Null = 0, VText = 1, Model = 2, Picture = 3, Image = 4, Text = 5 };

struct EditorItem {
    EditorType type = EditorType::Null;
    int32_t nameIndex = 0;  // language id of the kind's name
    int32_t itemIndex = 0;  // number within its kind, from 1, in discovery order
    holo::Ref<holo::Node> go;
    float bounds = 0;  // model items: largest half-extent of the default model's meshes
    // Picture items: the slot's width:height where the template placed it, before its animation
    // moved it (see SurfaceAspect); 0 when the slot has nothing to measure.
    float surfaceAspect = 0;
};

class TemplateEntity : public EntityObject, public ITemplateModel, public ITemplateReplay {
    HOLO_COMPONENT(TemplateEntity)
public:
    static constexpr const char* TEXTURE = "Texture";
    static constexpr const char* MODEL = "Model";
    static constexpr const char* CHARACTER = "Character";

    // The kind a node name gives, Null when the node is not editable.
    static EditorType KindOfName(std::string_view name);
    // The language id of a kind's name (0 for Null and Picture).
    static int32_t NameIndexOf(EditorType type);
    // Largest half-extent of the box at the origin grown around every mesh's own bounds.
    static float MaxBoundSize(const holo::Node* go);

    void OnShow(const std::any& userData) override;
    void LoadModel(const std::string& type, const std::string& id, const std::string& url) override;
    void UnLoadModel() override;
    void RePlay() override;

    void DestroyLastTemplate();
    void InitMaterial();
    void GetAllEditors();

    const std::vector<EditorItem>& EditorItems() const { return mEditorItems; }
    holo::Animation* Animation() const { return _animation.Get(); }
    const std::string& AnimationClip() const { return _animationState; }
    std::vector<holo::VideoPlayer*> VideoPlayers() const;

    // --- Model slots of the current template root ---
    // The nodes placed into the model slots of `root` (its default models and replacements).
    std::vector<holo::Node*> TemplateModels(const holo::Node* root) const;
    void AddTemplateModel(holo::Node* root, holo::Node* model);
    void RemoveTemplateModel(const holo::Node* root, const holo::Node* model);

private:
    // Walks active nodes depth-first, the root first.
    void Discover(holo::Node& node, int (&counters)[6]);
    void TellScreen();

    holo::Ref<holo::Animation> _animation;
    std::string _animationState;  // the default clip's state, by name
    std::vector<holo::Ref<holo::VideoPlayer>> _videoPlayers;
    std::vector<std::pair<holo::Ref<holo::Node>, std::vector<holo::Ref<holo::Node>>>>
        templateModelList;
    std::vector<EditorItem> mEditorItems;
    // Each load has a number; a bundle that arrives for an earlier load is dropped.
    unsigned m_loadNumber = 0;
};

}  // namespace holostage
