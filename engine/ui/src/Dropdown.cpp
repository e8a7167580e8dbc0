/*
 * Keeps one selected index into a list of options and opens a pop-up list to change it. Show
 * copies the template, makes one row for each option, and puts an invisible blocker just beneath
 * the list to catch taps elsewhere. A tapped row goes through OnSelectItem, which sets the value
 * and calls Hide; the blocker calls Hide alone. List, blocker and rows are held as references that
 * Hide clears, and disabling the control closes the list too.
 */
#include "holo/ui/Dropdown.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "RefRemap.h"
#include "holo/core/Node.h"
#include "holo/ui/Button.h"
#include "holo/ui/Canvas.h"
#include "holo/ui/GraphicRaycaster.h"
#include "holo/ui/Image.h"
#include "holo/ui/RectTransform.h"
#include "holo/ui/Text.h"
#include "holo/ui/Toggle.h"

namespace holo::ui {

// Out-of-range indices are clamped: with three options, 7 becomes 2 and -1 becomes 0. An empty
// list or an unchanged index returns early without an event. The value and caption are updated
// before listeners run, so they see the new state.
void Dropdown::Set(int index, bool notify) {
    if (options.empty())
        return;
    const int next = std::clamp(index, 0, static_cast<int>(options.size()) - 1);
    if (next == m_value)
        return;
    m_value = next;
    RefreshShownValue();
    if (notify)
        onValueChanged.Invoke(m_value);
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    for (const auto& t : texts) options.push_back({t, nullptr});
    RefreshShownValue();
}

// Resets the index to 0 without raising onValueChanged. With no options left, the caption becomes
// empty.
void Dropdown::ClearOptions() {
    options.clear();
    m_value = 0;
    RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
    const OptionData* shown =
        m_value >= 0 && m_value < static_cast<int>(options.size()) ? &options[m_value] : nullptr;
    if (Text* t = captionText.Get())
        t->SetText(shown ? shown->text : std::string());
    if (Image* img = captionImage.Get()) {
        img->sprite = shown ? shown->image : nullptr;
        // An image with no sprite is disabled so that it doesn't draw a plain box.
        img->SetEnabled(img->sprite != nullptr);
    }
}

// Rows that have since been destroyed are left out, so the result may be shorter than the number
// of options.
std::vector<Toggle*> Dropdown::ItemToggles() const {
    std::vector<Toggle*> out;
    for (auto& r : m_items)
        if (Toggle* t = r.Get())
            out.push_back(t);
    return out;
}

void Dropdown::OnPointerClick(PointerEventData&) {
    if (!IsActiveAndEnabled() || !IsInteractable())
        return;
    if (IsExpanded())
        Hide();
    else
        Show();
}

void Dropdown::Show() {
    RectTransform* tmpl = templateRect.Get();
    if (!IsActiveAndEnabled() || !IsInteractable() || IsExpanded() || !tmpl || options.empty())
        return;
    Node* templateNode = tmpl->node();
    // The search includes inactive nodes because the template is kept inactive. A toggle on the
    // template's root is refused: the row must be a node below it that can be copied on its own.
    Toggle* itemToggle = templateNode->GetComponentInChildren<Toggle>(true);
    if (!itemToggle || itemToggle->node() == templateNode) {
        spdlog::error("Dropdown '{}': the template has no item toggle", node()->Name());
        return;
    }
    Canvas* root = nullptr;
    for (Node* n = node(); n; n = n->Parent())
        if (auto* c = n->GetComponent<Canvas>(); c && c->Enabled())
            root = c->rootCanvas();
    if (!root)
        return;

    // The list is a copy of the template, beside it, sorted above everything.
    Node* list = Node::Instantiate(*templateNode, templateNode->Parent());
    list->SetName("Dropdown List");
    auto* listCanvas = list->AddComponent<Canvas>();
    listCanvas->overrideSorting = true;
    // Above everything, also above a drop-down that sits in a high dialog or toast group.
    const Canvas* own = nullptr;
    for (Node* n = node(); n && !own; n = n->Parent())
        for (Canvas* c : n->GetComponents<Canvas>())
            if (c->Enabled())
                own = c;
    // The list sits at least 100 above the control's own canvas, and never below
    // kListSortingOrder. The blocker later takes the order one lower.
    const int order = std::max(kListSortingOrder, own ? own->EffectiveSortingOrder() + 100 : 0);
    listCanvas->SetSortingOrder(order);
    list->AddComponent<GraphicRaycaster>();

    // The clones of the item and of its labels, found by the template's paths.
    const std::string itemPath = itemToggle->node()->Path().substr(templateNode->Path().size() + 1);
    // The row is found by its path relative to the template; for MakeDropdown's template that is
    // Viewport/Content/Item. The nodes between the template and the row therefore need distinct
    // names.
    Node* itemTemplate = list->Find(itemPath);
    Node* content = itemTemplate ? itemTemplate->Parent() : nullptr;
    if (!itemTemplate || !content) {
        Node::Destroy(list);
        return;
    }
    // Gives a label's path below the row: empty when there is no label, and a dot when the
    // component sits on the row node itself.
    auto relative = [&](const Component* c) -> std::string {
        if (!c)
            return {};
        const std::string full = c->node()->Path(), base = itemToggle->node()->Path();
        return full.size() > base.size() ? full.substr(base.size() + 1) : std::string(".");
    };
    const std::string textPath = itemText ? relative(itemText.Get()) : std::string();
    const std::string imagePath = itemImage ? relative(itemImage.Get()) : std::string();
    const float itemHeight = itemTemplate->GetComponent<RectTransform>()->rect().height;

    m_items.clear();
    for (std::size_t i = 0; i < options.size(); ++i) {
        Node* item = Node::Instantiate(*itemTemplate, content);
        item->SetName("Item " + std::to_string(i) + ": " + options[i].text);
        item->SetActive(true);
        auto* rt = item->GetComponent<RectTransform>();
        rt->SetAnchors(Vec2(0, 1), Vec2(1, 1));
        rt->SetPivot(Vec2(0.5f, 1.0f));
        rt->SetSizeDelta(Vec2(rt->sizeDelta().x, itemHeight));
        // Rows are stacked down from the top of the content: at a height of 120, row 2 starts at
        // -240.
        rt->SetAnchoredPosition(Vec2(0, -itemHeight * static_cast<float>(i)));
        if (!textPath.empty())
            if (Node* tn = textPath == "." ? item : item->Find(textPath))
                if (auto* t = tn->GetComponent<Text>())
                    t->SetText(options[i].text);
        if (!imagePath.empty())
            if (Node* in = imagePath == "." ? item : item->Find(imagePath))
                if (auto* img = in->GetComponent<Image>()) {
                    img->sprite = options[i].image;
                    img->SetEnabled(img->sprite != nullptr);
                }
        auto* toggle = item->GetComponent<Toggle>();
        toggle->SetGroup(nullptr);
        // The state is set before the listener is added, so marking the current option while
        // building can't count as a choice.
        toggle->SetIsOnWithoutNotify(static_cast<int>(i) == m_value);
        Ref<Toggle> ref(toggle);
        const int index = static_cast<int>(i);
        toggle->onValueChanged.AddListener(
            [this, index, ref](bool) { OnSelectItem(index, ref.Get()); });
        m_items.emplace_back(toggle);
    }
    // The copied sample row stays in the content but is hidden, so only the option rows show.
    itemTemplate->SetActive(false);
    if (auto* crt = content->GetComponent<RectTransform>()) {
        crt->SetAnchors(Vec2(0, 1), Vec2(1, 1));
        crt->SetPivot(Vec2(0.5f, 1.0f));
        crt->SetSizeDelta(
            Vec2(crt->sizeDelta().x, itemHeight * static_cast<float>(options.size())));
        crt->SetAnchoredPosition(Vec2(0.0f));
    }
    // A short list shrinks the window to its items.
    if (auto* lrt = list->GetComponent<RectTransform>()) {
        const float wanted = itemHeight * static_cast<float>(options.size());
        const float shown = lrt->rect().height;
        const float viewport = content->Parent() && content->Parent()->GetComponent<RectTransform>()
                                   ? content->Parent()->GetComponent<RectTransform>()->rect().height
                                   : shown;
        // Two rows of 120 need 240; in a viewport of 600 the list shrinks by the spare 360, from
        // 624 to 264, which keeps the 24 of margin.
        if (wanted < viewport)
            lrt->SetSizeDelta(lrt->sizeDelta() - Vec2(0, viewport - wanted));
    }
    list->SetActive(true);
    // A list that would leave the screen at the bottom opens upwards instead.
    if (auto* lrt = list->GetComponent<RectTransform>()) {
        // The list must be active and laid out before its corners are compared with the bottom of
        // the root canvas.
        Canvas::LayoutAll();
        const auto corners = lrt->GetWorldCorners();
        const auto* rootRt = root->node()->GetComponent<RectTransform>();
        const float bottom = rootRt ? rootRt->GetWorldCorners()[0].y : 0.0f;
        if (corners[0].y < bottom) {
            const Vec2 anchorMin = lrt->anchorMin(), anchorMax = lrt->anchorMax();
            // Mirrors the placement vertically. MakeDropdown's anchors at 0 become 1, the pivot
            // goes from 1 to 0, and the offset from -12 to 12, so the list stands 12 above the
            // control.
            lrt->SetAnchors(Vec2(anchorMin.x, 1.0f - anchorMax.y),
                            Vec2(anchorMax.x, 1.0f - anchorMin.y));
            lrt->SetPivot(Vec2(lrt->pivot().x, 1.0f - lrt->pivot().y));
            lrt->SetAnchoredPosition(Vec2(lrt->anchoredPosition().x, -lrt->anchoredPosition().y));
        }
    }

    // Taps outside the list close it.
    Node* blocker = root->node()->CreateChild("Blocker");
    auto* brt = blocker->AddComponent<RectTransform>();
    brt->Stretch();
    auto* bc = blocker->AddComponent<Canvas>();
    bc->overrideSorting = true;
    // One below the list, so rows get their taps first while the blocker covers what is sorted
    // lower. Its image is transparent but can still be hit.
    bc->SetSortingOrder(order - 1);
    blocker->AddComponent<GraphicRaycaster>();
    auto* bimg = blocker->AddComponent<Image>();
    bimg->color = Color(0, 0, 0, 0);
    auto* bbtn = blocker->AddComponent<Button>();
    bbtn->transition = Selectable::Transition::None;
    bbtn->onClick.AddListener([this] { Hide(); });

    m_list = list;
    m_blocker = blocker;
    Canvas::LayoutAll();
}

void Dropdown::OnSelectItem(int index, Toggle* toggle) {
    // Tapping the selected option switches its toggle off: it still stays the selection.
    if (toggle && !toggle->isOn())
        toggle->SetIsOnWithoutNotify(true);
    // The value is set before Hide, so listeners run while the list still exists.
    SetValue(index);
    Hide();
}

// When the list is closed, the references are empty and nothing is destroyed. Nodes are
// deactivated before Destroy, so they stop being drawn and hit whenever the destruction takes
// effect.
void Dropdown::Hide() {
    m_items.clear();
    for (Ref<Node>* r : {&m_list, &m_blocker})
        if (Node* n = r->Get()) {
            n->SetActive(false);
            Node::Destroy(n);
        }
    m_list.Reset();
    m_blocker.Reset();
}

void Dropdown::OnEnable() {
    Selectable::OnEnable();
    if (RectTransform* t = templateRect.Get())
        t->node()->SetActive(false);
    RefreshShownValue();
}

void Dropdown::OnDisable() {
    // The blocker hangs under the root canvas and the list beside the template, so disabling this
    // component alone would leave both on screen and the blocker taking taps.
    Hide();
    Selectable::OnDisable();
}

void Dropdown::OnCloned(const CloneMap& map) {
    Selectable::OnCloned(map);
    templateRect = detail::Remap(templateRect, map);
    captionText = detail::Remap(captionText, map);
    captionImage = detail::Remap(captionImage, map);
    itemText = detail::Remap(itemText, map);
    itemImage = detail::Remap(itemImage, map);
    onValueChanged.RemoveAllListeners();
    // An open list and its blocker belong to the original, so the clone drops its references
    // without destroying the nodes and starts closed.
    m_list.Reset();
    m_blocker.Reset();
    m_items.clear();
}

}  // namespace holo::ui
