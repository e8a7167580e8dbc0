// Behaviour attached to a Node. Life cycle (called by the engine, main thread):
//   Awake      once, when the node is first active in the scene
//   OnEnable   each time the component becomes enabled and active in the hierarchy
//   Start      once, before the first Update
//   Update / LateUpdate   every frame while enabled and active
//   OnDisable  each time it stops being enabled and active
//   OnDestroy  once, when it (or its node) is destroyed at the end of the frame
// The node owns its components. Routines started by a component stop when its node is
// deactivated or it is destroyed.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "holo/core/Object.h"
#include "holo/core/Routine.h"

namespace holo {

class Node;

// Original node -> clone node, for components that keep references into their own subtree.
class CloneMap {
public:
    void Add(const Node* original, Node* clone) { m_map[original] = clone; }
    // The clone of a node inside the cloned subtree, or the node itself when it lies outside.
    Node* Map(Node* original) const {
        auto it = m_map.find(original);
        return it == m_map.end() ? original : it->second;
    }

private:
    std::unordered_map<const Node*, Node*> m_map;
};

class Component : public Object {
public:
    Component() = default;
    Component(const Component& other) : Object(other), m_enabled(other.m_enabled) {}
    ~Component() override;

    Node* GetNode() const { return m_node; }
    // Shorthand used everywhere in behaviour code.
    Node* node() const { return m_node; }

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // Enabled, and its node active in the scene.
    bool IsActiveAndEnabled() const;

    virtual const char* TypeName() const = 0;
    // A copy for Instantiate; nullptr when the type cannot be copied (it is then skipped).
    virtual std::unique_ptr<Component> Clone() const = 0;
    // Called on a fresh clone once the whole subtree exists.
    virtual void OnCloned(const CloneMap&) {}

    // --- Routines ---
    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();

    // Life cycle; see the block above.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

    template <class T>
    T* GetComponent() const;

private:
    friend class Node;
    friend class Engine;
    Node* m_node = nullptr;
    bool m_enabled = true;
    bool m_awoken = false;
    bool m_started = false;
    bool m_enabledCalled = false;  // OnEnable delivered and not yet matched by OnDisable
    bool m_destroyPending = false;
    bool m_destroyed = false;
};

}  // namespace holo

// Declares the type name and a copy-based Clone() for a component class.
#define HOLO_COMPONENT(Type)                                                              \
public:                                                                                   \
    static constexpr const char* kTypeName = #Type;                                       \
    const char* TypeName() const override { return #Type; }                               \
    std::unique_ptr<::holo::Component> Clone() const override {                           \
        return std::make_unique<Type>(*this);                                             \
    }                                                                                     \
                                                                                          \
private:

// For components whose state cannot be copied; Instantiate skips them.
#define HOLO_COMPONENT_NOCOPY(Type)                                                       \
public:                                                                                   \
    static constexpr const char* kTypeName = #Type;                                       \
    const char* TypeName() const override { return #Type; }                               \
    std::unique_ptr<::holo::Component> Clone() const override { return nullptr; }         \
                                                                                          \
private:
