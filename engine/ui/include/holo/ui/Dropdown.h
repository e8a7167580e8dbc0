// A drop-down: shows the selected option in its caption; a tap opens the option list (a copy
// of the inactive template, drawn above everything with a full-screen blocker behind it), and
// tapping an option selects it and closes the list. onValueChanged is told the new index only
// when the selection changes. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "holo/core/Signal.h"
#include "holo/ui/Selectable.h"

namespace holo::ui {

class RectTransform;
class Text;
class Image;
class Toggle;
struct Sprite;

class Dropdown : public Selectable, public IPointerClickHandler {
    HOLO_COMPONENT(Dropdown)
public:
    static constexpr int kListSortingOrder = 30000;

    struct OptionData {
        std::string text;
        std::shared_ptr<Sprite> image;
    };

    std::vector<OptionData> options;
    // The inactive list shown when opened; holds a Toggle for one item.
    Ref<RectTransform> templateRect;
    Ref<Text> captionText;
    Ref<Image> captionImage;
    // Inside the template's item.
    Ref<Text> itemText;
    Ref<Image> itemImage;
    Signal<int> onValueChanged;

    int value() const { return m_value; }
    // Clamped to the options; tells listeners when it changed.
    void SetValue(int index) { Set(index, true); }
    void SetValueWithoutNotify(int index) { Set(index, false); }
    void AddOptions(const std::vector<std::string>& texts);
    void ClearOptions();
    void RefreshShownValue();

    void Show();
    void Hide();
    bool IsExpanded() const { return static_cast<bool>(m_list); }
    // The open list's item toggles, one per option in order (empty when closed).
    std::vector<Toggle*> ItemToggles() const;
    Node* ListNode() const { return m_list.Get(); }

    void OnPointerClick(PointerEventData& e) override;
    void OnEnable() override;
    void OnDisable() override;
    void OnCloned(const CloneMap& map) override;

private:
    void Set(int index, bool notify);
    void OnSelectItem(int index, Toggle* toggle);

    int m_value = 0;
    Ref<Node> m_list;
    Ref<Node> m_blocker;
    std::vector<Ref<Toggle>> m_items;
};

}  // namespace holo::ui
