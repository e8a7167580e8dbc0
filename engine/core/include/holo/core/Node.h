// A node of the scene: name, transform, ordered children, active flag, tag, layer, components.
//
// Ownership: a parent owns its children (std::unique_ptr), a node owns its components. The
// engine's scene root owns every node in the scene; templates (bundle assets, layouts) are
// free-standing trees that never run life-cycle calls until instantiated into the scene.
// Hold nodes you do not own through Ref<Node>. Destroy() is deferred to the end of the frame.
// Main thread only.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "holo/core/Component.h"
#include "holo/core/Math.h"
#include "holo/core/Object.h"

namespace holo {

class Engine;

enum class Space { Self, World };

class Node final : public Object {
public:
    explicit Node(std::string name = "Node");
    ~Node() override;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    const std::string& Tag() const { return m_tag; }
    void SetTag(std::string tag) { m_tag = std::move(tag); }
    int Layer() const { return m_layer; }
    void SetLayer(int layer) { m_layer = layer; }
    void SetLayerRecursively(int layer);

    // --- Hierarchy ---
    Node* Parent() const { return m_parent; }
    std::size_t ChildCount() const { return m_children.size(); }
    Node* Child(std::size_t index) const {
        return index < m_children.size() ? m_children[index].get() : nullptr;
    }
    std::span<const std::unique_ptr<Node>> Children() const { return m_children; }
    // Takes ownership; keeps the local transform (the child moves with its new parent).
    Node* AddChild(std::unique_ptr<Node> child);
    Node* CreateChild(std::string name);
    // Moves this node under `parent` (nullptr: the scene root when in a scene).
    void SetParent(Node* parent, bool worldPositionStays = true);
    // Removes this node from its parent and hands over ownership.
    std::unique_ptr<Node> Detach();
    int SiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling() { SetSiblingIndex(static_cast<int>(m_parent ? m_parent->ChildCount() : 1) - 1); }
    Node* Root();
    bool IsChildOf(const Node* ancestor) const;
    // Descendant by "a/b/c" relative to this node (inactive nodes included); nullptr if absent.
    Node* Find(std::string_view path) const;
    // The first node named `name` in a depth-first walk, this node first; nullptr if none.
    Node* FindDeep(std::string_view name);
    // Names from the scene root (or template root) down to this node, joined with '/'.
    std::string Path() const;

    // --- Activity ---
    bool ActiveSelf() const { return m_active; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);
    // Whether the node belongs to a running engine's scene.
    bool InScene() const { return m_engine != nullptr; }
    Engine* GetEngine() const { return m_engine; }

    // --- Transform (local) ---
    const Vec3& LocalPosition() const { return m_localPosition; }
    const Quat& LocalRotation() const { return m_localRotation; }
    const Vec3& LocalScale() const { return m_localScale; }
    void SetLocalPosition(const Vec3& p);
    void SetLocalRotation(const Quat& q);
    void SetLocalScale(const Vec3& s);
    Vec3 LocalEulerAngles() const { return EulerAngles(m_localRotation); }
    void SetLocalEulerAngles(const Vec3& degrees) { SetLocalRotation(Euler(degrees)); }

    // --- Transform (world) ---
    const Mat4& LocalToWorld() const;
    Mat4 WorldToLocal() const { return glm::inverse(LocalToWorld()); }
    Vec3 Position() const { return Vec3(LocalToWorld()[3]); }
    void SetPosition(const Vec3& p);
    Quat Rotation() const;
    void SetRotation(const Quat& q);
    Vec3 EulerAnglesWorld() const { return EulerAngles(Rotation()); }
    Vec3 LossyScale() const;
    Vec3 TransformPoint(const Vec3& p) const { return Vec3(LocalToWorld() * Vec4(p, 1)); }
    Vec3 InverseTransformPoint(const Vec3& p) const { return Vec3(WorldToLocal() * Vec4(p, 1)); }
    Vec3 TransformDirection(const Vec3& d) const { return Rotation() * d; }
    Vec3 InverseTransformDirection(const Vec3& d) const { return glm::inverse(Rotation()) * d; }
    Vec3 TransformVector(const Vec3& v) const { return Vec3(LocalToWorld() * Vec4(v, 0)); }
    Vec3 Forward() const { return TransformDirection({0, 0, 1}); }
    Vec3 Right() const { return TransformDirection({1, 0, 0}); }
    Vec3 Up() const { return TransformDirection({0, 1, 0}); }
    void Translate(const Vec3& delta, Space space = Space::Self);
    void Rotate(const Vec3& eulerDegrees, Space space = Space::Self);

    // --- Components ---
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        return static_cast<T*>(AddComponent(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    Component* AddComponent(std::unique_ptr<Component> component);
    std::span<const std::unique_ptr<Component>> Components() const { return m_components; }

    template <class T>
    T* GetComponent() const {
        for (const auto& c : m_components)
            if (!c->m_destroyPending)
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : m_components)
            if (!c->m_destroyPending)
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // Depth-first, this node first; inactive nodes only when asked.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !ActiveInHierarchyOrTemplate()) return nullptr;
        if (T* t = GetComponent<T>()) return t;
        for (const auto& child : m_children)
            if (T* t = child->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    // This node, then each ancestor.
    template <class T>
    T* GetComponentInParent() const {
        for (const Node* n = this; n; n = n->m_parent)
            if (T* t = n->GetComponent<T>()) return t;
        return nullptr;
    }

    // --- Lifetime ---
    // Deferred to the end of the frame (immediately for nodes outside a running scene).
    static void Destroy(Node* node);
    static void Destroy(Component* component);
    bool IsDestroyPending() const { return m_destroyPending; }
    // Deep copy of a subtree (components cloned); the copy is free-standing.
    static std::unique_ptr<Node> Instantiate(const Node& original);
    // Deep copy placed under `parent` (nullptr: the scene root); returns the new node.
    static Node* Instantiate(const Node& original, Node* parent, Engine* engine = nullptr);

private:
    friend class Engine;
    friend class Component;

    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !ActiveInHierarchyOrTemplate()) return;
        for (auto* t : GetComponents<T>()) out.push_back(t);
        for (const auto& child : m_children) child->CollectInChildren<T>(out, includeInactive);
    }
    // Templates are searched as if active so a template's components can be found.
    bool ActiveInHierarchyOrTemplate() const;
    void MarkWorldDirty() const;
    void AttachTo(Engine* engine);
    void RefreshActivation(bool wasActive);
    void DeliverActivation(bool active);
    std::unique_ptr<Node> CloneTree(CloneMap& map, std::vector<std::pair<Component*, const Component*>>& clones) const;

    std::string m_name;
    std::string m_tag = "Untagged";
    int m_layer = 0;
    bool m_active = true;
    bool m_destroyPending = false;
    Node* m_parent = nullptr;
    Engine* m_engine = nullptr;
    std::vector<std::unique_ptr<Node>> m_children;
    std::vector<std::unique_ptr<Component>> m_components;

    Vec3 m_localPosition{0.0f};
    Quat m_localRotation = IdentityQuat();
    Vec3 m_localScale{1.0f};
    mutable Mat4 m_world{1.0f};
    mutable bool m_worldDirty = true;
};

template <class T>
T* Component::GetComponent() const {
    return m_node ? m_node->GetComponent<T>() : nullptr;
}

}  // namespace holo
