// Timeline parts keep references into their own track or ruler subtree; a cloned track must
// point at its own parts, not at the template's.
#pragma once

#include <string>

#include <holo/core/Component.h>
#include <holo/core/Json.h>
#include <holo/core/Node.h>
#include <holo/ui/Layout.h>

namespace holostage::timeline {

// The component of the same type and index on the clone of the target's node; the reference
// itself when its target lies outside the cloned subtree.
template <class T>
holo::Ref<T> Remap(const holo::Ref<T>& ref, const holo::CloneMap& map) {
    T* target = ref.Get();
    if (!target || !target->node())
        return ref;
    holo::Node* original = target->node();
    holo::Node* clone = map.Map(original);
    if (clone == original)
        return ref;
    const auto from = original->template GetComponents<T>();
    const auto to = clone->template GetComponents<T>();
    for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
        if (from[i] == target)
            return holo::Ref<T>(to[i]);
    return holo::Ref<T>();
}

// Binds `field` of `self` to the T on the node a layout path names, once the tree exists.
template <class Owner, class T>
void BindLayoutRef(holo::Node& node, const holo::Json& desc, const char* key,
                   holo::ui::LayoutContext& ctx, Owner* self, holo::Ref<T> Owner::*field) {
    auto it = desc.find(key);
    if (it == desc.end())
        return;
    if (!it->is_string()) {
        ctx.Warn(std::string("\"") + key + "\" of '" + node.Name() + "' is not a path");
        return;
    }
    holo::Ref<Owner> owner(self);
    ctx.Resolve(node, it->get<std::string>(), [owner, field, key, &ctx](holo::Node* target) {
        Owner* o = owner.Get();
        if (!o)
            return;
        T* component = target->GetComponent<T>();
        if (!component)
            ctx.Warn(std::string("\"") + key + "\" names '" + target->Name() +
                     "', which lacks the part");
        o->*field = component;
    });
}

}  // namespace holostage::timeline
