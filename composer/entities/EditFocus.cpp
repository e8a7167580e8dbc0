/*
 * Draws the item being edited a second time, over a darkened scene, and points to it when it has
 * left the view. Show and Release edit a stack of holders, and Apply, run by both and again in
 * every LateUpdate, brings the scene in line with the topmost holder whose item is still
 * available. It moves the item's nodes to a layer of their own, which a second camera draws after
 * a veil camera has darkened the main picture. Node layers, the main camera's mask and the
 * stickers' alpha belong to others, so each is remembered when changed and Restore gives it back.
 */
#include "entities/EditFocus.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <holo/core/Engine.h>
#include <holo/core/Node.h>
#include <holo/core/Time.h>
#include <holo/render/Camera.h>
#include <holo/render/Material.h>
#include <holo/render/Mesh.h>
#include <holo/render/MeshFilter.h>
#include <holo/render/MeshRenderer.h>
#include <holo/render/Renderer.h>
#include <holo/text/FontLibrary.h>
#include <holo/ui/CanvasGroup.h>
#include <holo/ui/Image.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Sprite.h>
#include <holo/ui/Text.h>

#include "bridge/GameEntry.h"
#include "bridge/RenderLayers.h"
#include "bridge/UIExtension.h"
#include "entities/EntityObject.h"
#include "entities/PasterEntity.h"
#include "screens/FreeCreateForm.h"

namespace holostage {

namespace {

holo::Ref<EditFocus> s_instance;

constexpr holo::Color kAccent{0.0f, 0.34f, 0.996f, 1.0f};
constexpr float kHintSide = 112.0f;
constexpr float kHintMargin = 48.0f;
// In degrees; it both limits the widened view and sizes the veil's sheet, which has to cover that
// view.
constexpr float kWidestView = 120.0f;

// World box of what the item draws (every enabled renderer below it), false when it draws
// nothing.
bool DrawnBounds(holo::Node& root, holo::Bounds& out) {
    bool any = false;
    for (holo::Renderer* r : root.GetComponentsInChildren<holo::Renderer>()) {
        if (!r->Enabled())
            continue;
        // The first box is copied, since merging it would take in whatever the caller's box held
        // before.
        if (!any)
            out = r->bounds();
        else
            out.Encapsulate(r->bounds());
        any = true;
    }
    return any;
}

// The box's corners in the camera's own axes (z along its view).
std::vector<holo::Vec3> CornersSeenBy(const holo::Camera& camera, const holo::Bounds& box) {
    const holo::Node* eye = camera.node();
    const holo::Vec3 origin = eye->Position(), right = eye->Right(), up = eye->Up(),
                     forward = eye->Forward();
    std::vector<holo::Vec3> corners;
    const holo::Vec3 lo = box.Min(), hi = box.Max();
    // Each bit of i picks the low or high side of one axis: i = 5 (binary 101) gives hi.x, lo.y,
    // hi.z.
    for (int i = 0; i < 8; ++i) {
        const holo::Vec3 p(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
        const holo::Vec3 d = p - origin;
        corners.emplace_back(glm::dot(d, right), glm::dot(d, up), glm::dot(d, forward));
    }
    return corners;
}

// Null while the framework or the form is not there; stickers are then left undimmed and no hint
// is placed.
holo::Node* ViewNode() {
    if (!GameEntry::Framework())
        return nullptr;
    auto* free = UIExtension::GetUIForm<FreeCreateForm>(GameEntry::UI(), UIFormId::FreeCreateForm);
    return free ? free->node()->Find("Panel/Image/View") : nullptr;
}

}  // namespace

// --- Holders ---

EditFocus* EditFocus::Get(bool create) {
    // Only Show with an item asks for creation, so queries and releases never bring the node into
    // being.
    if (EditFocus* focus = s_instance.Get())
        return focus;
    holo::Engine* engine = holo::Engine::Current();
    if (!create || !engine)
        return nullptr;
    holo::Node* node = engine->CreateNode("EditFocus");
    s_instance = node->AddComponent<EditFocus>();
    return s_instance.Get();
}

// An owner has at most one entry: showing again replaces it and moves it to the top. A null entity
// just withdraws the owner's hold.
void EditFocus::Show(const void* owner, EntityObject* entity, bool frame) {
    EditFocus* focus = Get(entity != nullptr);
    if (!focus)
        return;
    std::erase_if(focus->m_holders, [owner](const Holder& h) { return h.owner == owner; });
    if (entity)
        focus->m_holders.push_back({owner, entity, frame});
    // Applied at once as well as each frame, so Focused() already answers for the new holder when
    // this returns.
    focus->Apply();
}

void EditFocus::Release(const void* owner) {
    EditFocus* focus = Get(false);
    if (!focus)
        return;
    std::erase_if(focus->m_holders, [owner](const Holder& h) { return h.owner == owner; });
    focus->Apply();
}

EntityObject* EditFocus::Focused() {
    EditFocus* focus = Get(false);
    return focus ? focus->m_shown.Get() : nullptr;
}

// The camera's node is switched off, not destroyed, when a focus ends, so a camera returned here
// does not mean that an item is focused.
holo::Camera* EditFocus::FocusCamera() {
    EditFocus* focus = Get(false);
    holo::Node* node = focus ? focus->m_focusNode.Get() : nullptr;
    return node ? node->GetComponent<holo::Camera>() : nullptr;
}

holo::Node* EditFocus::Hint() {
    EditFocus* focus = Get(false);
    return focus ? focus->m_hint.Get() : nullptr;
}

bool EditFocus::HintShown() {
    holo::Node* hint = Hint();
    return hint && hint->ActiveSelf();
}

holo::Vec2 EditFocus::HintDirection() {
    EditFocus* focus = Get(false);
    return focus ? focus->m_hintDirection : holo::Vec2(0.0f);
}

// Repeated every frame to catch what changes during a focus: nodes added below the item, the main
// camera's settings, an item that is gone, a recording that starts.
void EditFocus::LateUpdate() {
    Apply();
}

void EditFocus::OnDestroy() {
    Restore();
}

// --- Showing the item ---

void EditFocus::Apply() {
    while (!m_holders.empty() &&
           (!m_holders.back().entity || !m_holders.back().entity->Available()))
        m_holders.pop_back();
    holo::Camera* main = holo::Camera::Main();
    EntityObject* entity = m_holders.empty() ? nullptr : m_holders.back().entity.Get();
    // A recording draws the scene as it is.
    if (!entity || !main || !main->node() || holo::Time::captureFramerate > 0) {
        Restore();
        return;
    }
    // The former item's nodes must get their layers back before another's are moved; for the same
    // item the records stay and only new nodes are added.
    if (m_shown.Get() != entity)
        Restore();
    m_shown = entity;
    Relayer(*entity->node());
    if (!EnsureCameras(*main))
        return;
    // A sticker lies over the view; the others give way to the item being edited.
    DimStickers(dynamic_cast<PasterEntity*>(entity) == nullptr);
    const bool frame = m_holders.back().frame;
    Frame(*main, *entity, frame);
    UpdateHint(*main, frame ? nullptr : entity);
}

// Runs every frame over the whole item. Nodes already on kLayer are skipped, or the next pass
// would record kLayer as their own layer and Restore could not bring them back. The range test
// keeps the shift within the mask's 32 bits.
void EditFocus::Relayer(holo::Node& node) {
    // Only what the main camera would draw moves; a canvas another camera renders stays.
    const int layer = node.Layer();
    if (layer != kLayer && layer >= 0 && layer < 32 &&
        (RenderLayers::MainCameraMask & (1u << layer))) {
        m_moved.emplace_back(&node, layer);
        node.SetLayer(kLayer);
    }
    // Children are visited even when their parent stays, as each node has its own layer.
    for (const auto& child : node.Children()) Relayer(*child);
}

// Can run every frame without a focus: once the records are cleared there is nothing left to give
// back. A node that other code has since moved off kLayer keeps its newer layer.
void EditFocus::Restore() {
    for (auto& [ref, layer] : m_moved)
        if (holo::Node* n = ref.Get(); n && n->Layer() == kLayer)
            n->SetLayer(layer);
    m_moved.clear();
    m_shown.Reset();
    if (holo::Camera* main = m_mainWithout.Get())
        main->cullingMask |= 1u << kLayer;
    m_mainWithout.Reset();
    if (holo::Node* n = m_focusNode.Get())
        n->SetActive(false);
    if (holo::Node* n = m_veilNode.Get())
        n->SetActive(false);
    if (holo::Node* n = m_hint.Get())
        n->SetActive(false);
    DimStickers(false);
}

// The stickers' alpha is read only on the change from undimmed to dimmed. Without the early return
// below, a second frame would take 0.35 for the original and dim it to 0.1225.
void EditFocus::DimStickers(bool dim) {
    holo::Node* stickers = m_dimmedStickers.Get();
    if (!dim) {
        if (stickers)
            if (auto* group = stickers->GetComponent<holo::ui::CanvasGroup>())
                group->alpha = m_stickerAlpha;
        m_dimmedStickers.Reset();
        return;
    }
    if (stickers)
        return;
    holo::Node* view = ViewNode();
    stickers = view ? view->Find("Rec_PasterPos") : nullptr;
    if (!stickers)
        return;
    auto* group = stickers->GetComponent<holo::ui::CanvasGroup>();
    if (!group)
        group = stickers->AddComponent<holo::ui::CanvasGroup>();
    m_stickerAlpha = group->alpha;
    group->alpha = kStickerAlpha * m_stickerAlpha;
    m_dimmedStickers = stickers;
}

// Both cameras are children of the main camera's node and so share its pose. They are created
// once, but target, view angle, clip planes and rect are copied on every call because the main
// camera's may change.
bool EditFocus::EnsureCameras(holo::Camera& main) {
    holo::Node* eye = main.node();
    auto follow = [&main](holo::Camera& camera) {
        camera.SetTargetTexture(main.targetTexture());
        camera.fieldOfView = main.fieldOfView;
        camera.nearClipPlane = main.nearClipPlane;
        camera.farClipPlane = main.farClipPlane;
        camera.rect = main.rect;
    };
    if (!m_veilNode) {
        holo::Node* veil = eye->CreateChild("EditFocusVeil");
        auto* camera = veil->AddComponent<holo::Camera>();
        // Clearing nothing keeps the main camera's picture, which the sheet then darkens.
        camera->clearFlags = holo::CameraClearFlags::Nothing;
        camera->cullingMask = 1u << kVeilLayer;
        // The depths set the drawing order: scene, veil at +1, item at +2.
        camera->depth = main.depth + 1;
        // A dark sheet just beyond the near plane, wide enough for any view it is given.
        holo::Node* sheet = veil->CreateChild("Sheet");
        sheet->SetLayer(kVeilLayer);
        // With a near plane of 0.1 the sheet lies at 0.2 and is about 1.39 wide. Half of that,
        // 0.69, is twice the 0.35 that half a 120 degree view spans there, which leaves room for a
        // view wider than high.
        const float z = main.nearClipPlane * 2.0f;
        const float side = 4.0f * z * std::tan(0.5f * kWidestView * holo::kDeg2Rad);
        sheet->SetLocalPosition({0, 0, z});
        sheet->AddComponent<holo::MeshFilter>(holo::shapes::Quad(side, side));
        auto material = holo::Material::Create("Transparent");
        material->SetColor("_Color", holo::Color(0.0f, 0.0f, 0.0f, kVeilAlpha));
        sheet->AddComponent<holo::MeshRenderer>(material);
        m_veilNode = veil;
    }
    if (!m_focusNode) {
        holo::Node* node = eye->CreateChild("EditFocusCamera");
        auto* camera = node->AddComponent<holo::Camera>();
        // The item's own depth test, over the dimmed scene.
        camera->clearFlags = holo::CameraClearFlags::Depth;
        camera->cullingMask = 1u << kLayer;
        camera->depth = main.depth + 2;
        m_focusNode = node;
    }
    m_veilNode->SetActive(true);
    m_focusNode->SetActive(true);
    auto* veil = m_veilNode->GetComponent<holo::Camera>();
    auto* focus = m_focusNode->GetComponent<holo::Camera>();
    if (!veil || !focus)
        return false;
    follow(*veil);
    follow(*focus);
    return true;
}

// Starts from the main camera's angle, so that every early return below leaves the item drawn
// exactly over its place in the scene.
void EditFocus::Frame(holo::Camera& main, EntityObject& entity, bool frame) {
    auto* camera = m_focusNode->GetComponent<holo::Camera>();
    camera->fieldOfView = main.fieldOfView;
    if (frame) {
        // The camera is remembered with the change, so the layer bit goes back to the same one,
        // here when a holder without framing takes over, or in Restore.
        main.cullingMask &= ~(1u << kLayer);
        m_mainWithout = &main;
    } else if (m_mainWithout.Get() == &main) {
        main.cullingMask |= 1u << kLayer;
        m_mainWithout.Reset();
    }
    holo::Bounds box;
    if (!frame || !DrawnBounds(*entity.node(), box))
        return;
    // The view widens just enough for every corner of the item to sit inside the margin.
    float need = 0.0f;
    for (const holo::Vec3& c : CornersSeenBy(main, box)) {
        // A corner at or behind the near plane has no usable projection, so the view is not
        // widened at all.
        if (c.z <= main.nearClipPlane)
            return;
        // The largest tangent from the view's axis to a corner; x and y count against the same
        // half angle, as in a square view.
        need = std::max(need, std::max(std::abs(c.x), std::abs(c.y)) / c.z);
    }
    // A need of 0.88 gives atan(1), 45 degrees, so a 90 degree view. The clamp never narrows below
    // the main view, so small items keep their size, and it requires that view to be at most
    // kWidestView.
    const float half = std::atan(need / kFrameFill) / holo::kDeg2Rad;
    camera->fieldOfView = std::clamp(2.0f * half, main.fieldOfView, kWidestView);
}

// --- The out-of-view hint ---

void EditFocus::UpdateHint(const holo::Camera& main, EntityObject* entity) {
    holo::Bounds box;
    bool out = false;
    // Down is kept when the item lies straight behind the camera, where there is no sideways
    // offset to normalise.
    holo::Vec2 direction(0.0f, -1.0f);
    if (entity && DrawnBounds(*entity->node(), box)) {
        const float t = std::tan(0.5f * main.fieldOfView * holo::kDeg2Rad);
        holo::Vec2 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
        bool anyInFront = false;
        for (const holo::Vec3& c : CornersSeenBy(main, box)) {
            // Dividing by a negative depth would mirror the corner to the wrong side.
            if (c.z <= main.nearClipPlane)
                continue;
            const holo::Vec2 p(c.x / (c.z * t), c.y / (c.z * t));
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
            anyInFront = true;
        }
        if (!anyInFront) {
            // Behind the camera: the way back is towards where its centre lies, turned round.
            const holo::Vec3 centre = CornersSeenBy(main, holo::Bounds{box.center, {}})[0];
            const holo::Vec2 flat(centre.x, centre.y);
            if (glm::length(flat) > 1e-4f)
                direction = glm::normalize(flat);
            out = true;
        } else if (lo.x > 1 || hi.x < -1 || lo.y > 1 || hi.y < -1) {
            // Past an edge the box's middle is beyond 1 on that axis, so its length is never zero.
            // A box from (1.2, -0.2) to (1.8, 0.2) has its middle at (1.5, 0) and gives (1, 0).
            direction = glm::normalize(0.5f * (lo + hi));
            out = true;
        }
    }
    m_hintDirection = out ? direction : holo::Vec2(0.0f);
    holo::Node* hint = m_hint.Get();
    if (!out) {
        if (hint)
            hint->SetActive(false);
        return;
    }
    holo::Node* view = ViewNode();
    if (!view)
        return;
    // The form may have come back with a new view node; the hint is then rebuilt under that one.
    if (!hint || hint->Parent() != view) {
        if (hint)
            holo::Node::Destroy(hint);
        hint = view->CreateChild("Image_OffViewHint");
        auto* rt = hint->AddComponent<holo::ui::RectTransform>();
        rt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
        rt->SetSizeDelta({kHintSide, kHintSide});
        auto* chip = hint->AddComponent<holo::ui::Image>();
        chip->SetSprite(holo::ui::Sprite::Find("UI/Rounded56"));
        chip->color = kAccent;
        // Touches go through the hint to the view below it.
        chip->raycastTarget = false;
        holo::Node* icon = hint->CreateChild("Icon");
        auto* irt = icon->AddComponent<holo::ui::RectTransform>();
        irt->SetAnchors({0, 0}, {1, 1});
        irt->SetSizeDelta({0, 0});
        auto* glyph = icon->AddComponent<holo::ui::Text>();
        glyph->font = std::string(holo::FontLibrary::kIconFont);
        glyph->fontSize = 72;
        glyph->alignment = holo::ui::TextAnchor::MiddleCenter;
        glyph->SetColor(holo::Color(1.0f));
        glyph->raycastTarget = false;
        glyph->SetText("arrow_forward");
        m_hint = hint;
    }
    hint->SetActive(true);
    // On the edge of the view, along the way to the item.
    auto* rt = hint->GetComponent<holo::ui::RectTransform>();
    const auto* viewRect = view->GetComponent<holo::ui::RectTransform>();
    const holo::Vec2 half = viewRect ? 0.5f * viewRect->Size() : holo::Vec2(540.0f);
    // Keeps the whole chip inside: its centre stays 48 + 56 = 104 from the edge, so a half size of
    // 540 leaves 436.
    const holo::Vec2 reach = half - holo::Vec2(kHintMargin + 0.5f * kHintSide);
    // The smaller factor belongs to the edge that is met first. For (0.8, 0.6) and a reach of 436
    // they are 545 and about 727, so the hint sits at (436, 327). A component near zero sets no
    // limit; the direction has unit length, so the other one does.
    const float k = std::min(std::abs(direction.x) > 1e-4f ? reach.x / std::abs(direction.x)
                                                           : std::numeric_limits<float>::max(),
                             std::abs(direction.y) > 1e-4f ? reach.y / std::abs(direction.y)
                                                           : std::numeric_limits<float>::max());
    rt->SetAnchoredPosition(direction * k);
    // The angle counts from the right, so an item above the view, direction (0, 1), turns the
    // arrow by 90 degrees.
    if (holo::Node* icon = hint->Find("Icon"))
        icon->SetLocalEulerAngles({0, 0, std::atan2(direction.y, direction.x) / holo::kDeg2Rad});
}

}  // namespace holostage
