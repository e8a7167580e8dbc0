// Transparency and interaction switch for a subtree. Effects multiply down through nested
// groups until one sets ignoreParentGroups. Main thread only.
#pragma once

#include "holo/core/Component.h"

namespace holo {
class Node;
}  // namespace holo

namespace holo::ui {

class CanvasGroup : public Component {
    HOLO_COMPONENT(CanvasGroup)
public:
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    // Product of the alphas of the enabled groups on `node` and above it.
    static float EffectiveAlpha(const Node* node);
    // False when an enabled group on or above `node` switches interaction off.
    static bool AllowsInteraction(const Node* node);
    // False when an enabled group on or above `node` lets rays through.
    static bool AllowsRaycasts(const Node* node);
};

}  // namespace holo::ui
