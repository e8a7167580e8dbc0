// Template bodies of ExecuteEvents (included by EventSystem.h).
#pragma once

#include <exception>

#include <spdlog/spdlog.h>

#include "holo/core/Node.h"

namespace holo::ui::ExecuteEvents {

namespace detail {
template <class H>
bool HasHandler(const Node* node) {
    if (!node || !node->ActiveInHierarchy()) return false;
    for (const auto& c : node->Components())
        if (c->Enabled() && !node->IsDestroyPending() && dynamic_cast<H*>(c.get())) return true;
    return false;
}
}  // namespace detail

template <class H>
Node* GetEventHandler(Node* node) {
    for (Node* n = node; n; n = n->Parent())
        if (detail::HasHandler<H>(n)) return n;
    return nullptr;
}

template <class H>
bool Execute(Node* node, const std::function<void(H&)>& call) {
    if (!node || !node->ActiveInHierarchy()) return false;
    // Collect first: a handler may add or remove components.
    std::vector<Ref<Component>> targets;
    for (const auto& c : node->Components())
        if (c->Enabled() && dynamic_cast<H*>(c.get())) targets.emplace_back(c.get());
    bool any = false;
    for (auto& ref : targets) {
        Component* c = ref.Get();
        if (!c || !c->IsActiveAndEnabled()) continue;
        any = true;
        try {
            call(*dynamic_cast<H*>(c));
        } catch (const std::exception& e) {
            spdlog::error("UI event handler {} on '{}' failed: {}", c->TypeName(), node->Name(),
                          e.what());
        } catch (...) {
            spdlog::error("UI event handler {} on '{}' failed", c->TypeName(), node->Name());
        }
    }
    return any;
}

template <class H>
Node* ExecuteHierarchy(Node* node, const std::function<void(H&)>& call) {
    Node* handler = GetEventHandler<H>(node);
    if (handler) Execute<H>(handler, call);
    return handler;
}

}  // namespace holo::ui::ExecuteEvents
