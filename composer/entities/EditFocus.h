// Keeps the item being edited in sight while an editor or a sheet is open: after the main
// camera drew the scene, it is dimmed and the item drawn again over it, by a camera of its own
// on the main camera's pose. An editor that asks for it also frames the item, widening that
// camera's view until the whole item fits with a margin (a new text or label is seen whole before
// it is placed); the main camera then leaves the item out until the focus ends, or a recording
// starts. While a sheet moves the item out of the view, a hint at the view's edge points to where
// it went.
//
// Editors hold the focus by owner: the latest holder's item is shown; releasing hands the
// focus back to the one before (the edit row under a text editor). Nothing of it is recorded:
// while a recording runs at its capture rate the scene is drawn as it is. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include <holo/core/Component.h>
#include <holo/core/Math.h>
#include <holo/core/Object.h>

#include "bridge/RenderLayers.h"

namespace holo {
class Camera;
class Node;
}  // namespace holo

namespace holostage {

class EntityObject;

class EditFocus : public holo::Component {
    HOLO_COMPONENT_NOCOPY(EditFocus)
public:
    // The render layers of the focused item and of the dimming veil (which the main camera
    // leaves out).
    static constexpr int kLayer = RenderLayers::EditFocus;
    static constexpr int kVeilLayer = RenderLayers::EditVeil;
    // How much of the scene's light the veil takes away.
    static constexpr float kVeilAlpha = 0.6f;
    // The stickers over the view let this much of themselves show while another item is edited.
    static constexpr float kStickerAlpha = 0.35f;
    // Framing leaves this much of the view's half size free around the item.
    static constexpr float kFrameFill = 0.88f;

    static void Show(const void* owner, EntityObject* entity, bool frame);
    static void Release(const void* owner);
    // The item shown, when a focus is held and drawn.
    static EntityObject* Focused();
    // The focus camera, the out-of-view hint and its direction on the view (x right, y up);
    // for tests and the selection frame.
    static holo::Camera* FocusCamera();
    static holo::Node* Hint();
    static bool HintShown();
    static holo::Vec2 HintDirection();

    void LateUpdate() override;
    void OnDestroy() override;

private:
    struct Holder {
        const void* owner;
        holo::Ref<EntityObject> entity;
        bool frame;
    };
    static EditFocus* Get(bool create);
    void Apply();
    void Restore();
    void Relayer(holo::Node& node);
    bool EnsureCameras(holo::Camera& main);
    void Frame(holo::Camera& main, EntityObject& entity, bool frame);
    void UpdateHint(const holo::Camera& main, EntityObject* entity);
    void DimStickers(bool dim);

    std::vector<Holder> m_holders;
    std::vector<std::pair<holo::Ref<holo::Node>, int>> m_moved;  // nodes re-layered, their layer
    holo::Ref<holo::Node> m_focusNode;
    holo::Ref<holo::Node> m_veilNode;
    holo::Ref<holo::Node> m_hint;
    // The main camera, while a framed item is left to the focus alone (no larger ghost of it
    // under the veil).
    holo::Ref<holo::Camera> m_mainWithout;
    holo::Ref<holo::Node> m_dimmedStickers;
    float m_stickerAlpha = 1.0f;  // the sticker layer's own alpha before it was dimmed
    holo::Ref<EntityObject> m_shown;
    holo::Vec2 m_hintDirection{0.0f};
};

}  // namespace holostage
