/*
 * Answers what the canvas groups from a node up to the top of the tree add up to: a product of
 * alphas, or a yes or no for interaction and raycasts. The three walks share one shape: disabled
 * groups are skipped, and a group that ignores its parents ends the climb.
 */
#include "holo/ui/CanvasGroup.h"

#include "holo/core/Node.h"

namespace holo::ui {

float CanvasGroup::EffectiveAlpha(const Node* node) {
    float alpha = 1.0f;
    for (const Node* n = node; n; n = n->Parent()) {
        bool stop = false;
        for (CanvasGroup* g : n->GetComponents<CanvasGroup>()) {
            if (!g->Enabled())
                continue;
            alpha *= g->alpha;
            // The stop takes effect after this node's remaining groups are read, so siblings on
            // the same node still count. With no group at all the result stays 1.
            stop = stop || g->ignoreParentGroups;
        }
        if (stop)
            break;
    }
    return alpha;
}

bool CanvasGroup::AllowsInteraction(const Node* node) {
    for (const Node* n = node; n; n = n->Parent()) {
        bool stop = false;
        for (CanvasGroup* g : n->GetComponents<CanvasGroup>()) {
            if (!g->Enabled())
                continue;
            if (!g->interactable)
                return false;
            stop = stop || g->ignoreParentGroups;
        }
        if (stop)
            break;
    }
    return true;
}

bool CanvasGroup::AllowsRaycasts(const Node* node) {
    for (const Node* n = node; n; n = n->Parent()) {
        bool stop = false;
        for (CanvasGroup* g : n->GetComponents<CanvasGroup>()) {
            if (!g->Enabled())
                continue;
            if (!g->blocksRaycasts)
                return false;
            stop = stop || g->ignoreParentGroups;
        }
        if (stop)
            break;
    }
    return true;
}

}  // namespace holo::ui
