// Points a copied reference at the clone of its target when the target was cloned too.
#pragma once

#include "holo/core/Component.h"
#include "holo/core/Node.h"

namespace holo::ui::detail {

inline Ref<Node> Remap(const Ref<Node>& ref, const CloneMap& map) {
    Node* n = ref.Get();
    return n ? Ref<Node>(map.Map(n)) : ref;
}

// The component of the same type and index on the cloned node.
template <class T>
Ref<T> Remap(const Ref<T>& ref, const CloneMap& map) {
    T* c = ref.Get();
    if (!c || !c->node())
        return ref;
    Node* original = c->node();
    Node* clone = map.Map(original);
    if (clone == original)
        return ref;
    const auto from = original->template GetComponents<T>();
    const auto to = clone->template GetComponents<T>();
    for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
        if (from[i] == c)
            return Ref<T>(to[i]);
    return Ref<T>();
}

}  // namespace holo::ui::detail
