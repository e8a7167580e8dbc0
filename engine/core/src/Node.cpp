/*
 * Implements the scene tree: a node owns its children and components, points back to its parent,
 * and caches a world matrix that is rebuilt on demand. A set m_engine marks a node as part of a
 * scene, and only there do components receive Awake, OnEnable and OnDisable. Entering a scene
 * links the node, then runs AttachTo, then DeliverActivation; leaving delivers the deactivation
 * before the engine pointer is cleared. Destroy defers to the engine's queue inside a scene and
 * acts at once outside it.
 */
#include "holo/core/Node.h"

#include <algorithm>

#include "holo/core/Engine.h"
#include "holo/core/Log.h"

namespace holo {

Node::Node(std::string name) : m_name(std::move(name)) {}

Node::~Node() {
    // Children first, then components, so no component outlives the nodes below it.
    m_children.clear();
    m_components.clear();
}

void Node::SetLayerRecursively(int layer) {
    m_layer = layer;
    for (auto& c : m_children) c->SetLayerRecursively(layer);
}

// --- Hierarchy ---

Node* Node::AddChild(std::unique_ptr<Node> child) {
    if (!child) return nullptr;
    Node* raw = child.get();
    if (raw->m_parent) {
        spdlog::error("AddChild: '{}' already has a parent; use SetParent", raw->m_name);
        return nullptr;
    }
    raw->m_parent = this;
    m_children.push_back(std::move(child));
    raw->MarkWorldDirty();
    // The engine pointer must reach the whole subtree before activation, because DeliverActivation
    // stops after the first component when m_engine is null.
    if (m_engine && !raw->m_engine) {
        raw->AttachTo(m_engine);
        if (raw->ActiveInHierarchy()) raw->DeliverActivation(true);
    }
    return raw;
}

Node* Node::CreateChild(std::string name) { return AddChild(std::make_unique<Node>(std::move(name))); }

std::unique_ptr<Node> Node::Detach() {
    if (!m_parent) return nullptr;
    // Comes before AttachTo(nullptr) and the unlinking: stopping routines needs m_engine, and
    // ActiveInHierarchy needs the parent chain.
    if (m_engine && ActiveInHierarchy()) DeliverActivation(false);
    AttachTo(nullptr);
    auto& siblings = m_parent->m_children;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](auto& c) { return c.get() == this; });
    // Ownership is moved out before the erase, which would otherwise destroy this node.
    std::unique_ptr<Node> self = std::move(*it);
    siblings.erase(it);
    m_parent = nullptr;
    MarkWorldDirty();
    return self;
}

void Node::SetParent(Node* parent, bool worldPositionStays) {
    // Inside a scene, a null parent means the top level, directly below the scene node.
    if (!parent && m_engine) parent = &m_engine->Scene();
    if (!parent && !m_parent) return;
    if (parent == m_parent) return;
    if (!parent) {
        spdlog::error("SetParent: '{}' needs a parent outside a scene; use Detach", m_name);
        return;
    }
    if (parent == this || parent->IsChildOf(this)) {
        spdlog::error("SetParent: '{}' cannot become a child of its own descendant", m_name);
        return;
    }
    // The world pose and activity are read before relinking, since they depend on the old parent
    // chain.
    const Vec3 worldPos = Position();
    const Quat worldRot = Rotation();
    const Vec3 worldScale = LossyScale();
    const bool wasInScene = m_engine != nullptr;
    const bool wasActive = wasInScene && ActiveInHierarchy();

    auto& siblings = m_parent->m_children;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](auto& c) { return c.get() == this; });
    std::unique_ptr<Node> self = std::move(*it);
    siblings.erase(it);
    m_parent = parent;
    parent->m_children.push_back(std::move(self));

    // Solves for the local values that reproduce the old world pose under the new parent. A world
    // scale of 6 below a parent scale of 2 gives a local 3; a parent axis of 0 gives 0 instead of
    // dividing by zero.
    if (worldPositionStays) {
        const Quat parentRot = parent->Rotation();
        const Vec3 parentScale = parent->LossyScale();
        m_localPosition = parent->InverseTransformPoint(worldPos);
        m_localRotation = glm::inverse(parentRot) * worldRot;
        m_localScale = Vec3(parentScale.x != 0 ? worldScale.x / parentScale.x : 0,
                            parentScale.y != 0 ? worldScale.y / parentScale.y : 0,
                            parentScale.z != 0 ? worldScale.z / parentScale.z : 0);
    }
    MarkWorldDirty();

    Engine* newEngine = parent->m_engine;
    // Three cases: leaving a scene, entering one, or staying. When staying, callbacks run only if
    // the effective activity changed, so a move between two active parents is silent.
    if (wasInScene && !newEngine) {
        if (wasActive) DeliverActivation(false);
        AttachTo(nullptr);
    } else if (!wasInScene && newEngine) {
        AttachTo(newEngine);
        if (ActiveInHierarchy()) DeliverActivation(true);
    } else if (wasInScene) {
        const bool nowActive = ActiveInHierarchy();
        if (nowActive != wasActive) DeliverActivation(nowActive);
    }
}

int Node::SiblingIndex() const {
    if (!m_parent) return 0;
    const auto& s = m_parent->m_children;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i].get() == this) return static_cast<int>(i);
    return 0;
}

void Node::SetSiblingIndex(int index) {
    if (!m_parent) return;
    auto& s = m_parent->m_children;
    const int from = SiblingIndex();
    // The index is the final position, clamped to the valid range. In A, B, C, D, moving A to 2
    // first leaves B, C, D and then gives B, C, A, D; an index of 99 becomes 3.
    index = std::clamp(index, 0, static_cast<int>(s.size()) - 1);
    if (from == index) return;
    auto self = std::move(s[from]);
    s.erase(s.begin() + from);
    s.insert(s.begin() + index, std::move(self));
}

// Stops just below the scene node, so in a scene this is the top-level ancestor, not the scene
// itself.
Node* Node::Root() {
    Node* n = this;
    while (n->m_parent && !(n->m_engine && n->m_parent == &n->m_engine->Scene())) n = n->m_parent;
    return n;
}

bool Node::IsChildOf(const Node* ancestor) const {
    for (const Node* n = m_parent; n; n = n->m_parent)
        if (n == ancestor) return true;
    return false;
}

// Walks down one name per segment. Empty segments are skipped, so "arm//hand" equals "arm/hand",
// and an empty path gives this node. Among siblings with the same name only the first is followed;
// there is no backtracking to the others.
Node* Node::Find(std::string_view path) const {
    const Node* current = this;
    while (!path.empty() && current) {
        const auto slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (segment.empty()) continue;
        const Node* next = nullptr;
        for (const auto& c : current->m_children)
            if (c->m_name == segment) {
                next = c.get();
                break;
            }
        current = next;
    }
    return const_cast<Node*>(current);
}

// Depth-first and parent before children, starting with this node itself; the first match wins.
Node* Node::FindDeep(std::string_view name) {
    if (m_name == name) return this;
    for (const auto& child : m_children)
        if (Node* found = child->FindDeep(name)) return found;
    return nullptr;
}

// Leaves out the scene node, so the result for a node in a scene can be passed to Find on the
// scene.
std::string Node::Path() const {
    std::string path = m_name;
    for (const Node* n = m_parent; n && !(m_engine && n == &m_engine->Scene()); n = n->m_parent)
        path = n->m_name + "/" + path;
    return path;
}

// --- Activity ---

bool Node::ActiveInHierarchy() const {
    for (const Node* n = this; n; n = n->m_parent)
        if (!n->m_active) return false;
    return true;
}

bool Node::ActiveInHierarchyOrTemplate() const { return ActiveInHierarchy(); }

void Node::SetActive(bool active) {
    if (m_active == active) return;
    const bool wasActive = ActiveInHierarchy();
    m_active = active;
    const bool nowActive = ActiveInHierarchy();
    // Below an inactive ancestor only the flag is stored; callbacks wait until the effective state
    // changes.
    if (m_engine && wasActive != nowActive) DeliverActivation(nowActive);
}

void Node::AttachTo(Engine* engine) {
    m_engine = engine;
    for (auto& c : m_children) c->AttachTo(engine);
}

// Brings a subtree's components in line with its new activity. m_awoken limits Awake to once per
// component, and m_enabledCalled pairs each OnEnable with one OnDisable, so repeated deliveries do
// no harm.
void Node::DeliverActivation(bool active) {
    if (active) {
        // Children are visited unconditionally when activating, so this test is what keeps
        // inactive or dying subtrees asleep.
        if (!m_active || m_destroyPending) return;
        // Indexes, not iterators: Awake and OnEnable may add components and children.
        for (std::size_t i = 0; i < m_components.size(); ++i) {
            Component* c = m_components[i].get();
            if (c->m_destroyPending) continue;
            if (!c->m_awoken) {
                // Set before the call, so that a nested delivery started from Awake cannot wake
                // the component twice.
                c->m_awoken = true;
                c->Awake();
            }
            if (!m_active || !m_engine) return;  // Awake deactivated or removed us
            if (c->m_enabled && !c->m_enabledCalled) {
                c->m_enabledCalled = true;
                c->OnEnable();
            }
        }
        for (std::size_t i = 0; i < m_children.size(); ++i) m_children[i]->DeliverActivation(true);
    } else {
        for (std::size_t i = 0; i < m_components.size(); ++i) {
            Component* c = m_components[i].get();
            if (c->m_enabledCalled) {
                c->m_enabledCalled = false;
                c->OnDisable();
            }
            // Runs after OnDisable, and also for components that were never enabled. The engine is
            // checked again because OnDisable may have detached the node.
            if (m_engine) m_engine->StopRoutinesOf(c);
        }
        // The child's own flag is tested here, not on entry, because SetActive(false) has already
        // cleared the flag of the node it starts from. A child switched off by itself was not
        // active before, so its subtree is skipped.
        for (std::size_t i = 0; i < m_children.size(); ++i)
            if (m_children[i]->m_active) m_children[i]->DeliverActivation(false);
    }
}

// --- Transform ---

void Node::MarkWorldDirty() const {
    // The early exit relies on a rule: below a dirty node everything is dirty too. LocalToWorld
    // keeps it by refreshing the parents before the node itself.
    if (m_worldDirty) return;
    m_worldDirty = true;
    for (const auto& c : m_children) c->MarkWorldDirty();
}

void Node::SetLocalPosition(const Vec3& p) {
    m_localPosition = p;
    // Clearing the flag first gets past the early exit in MarkWorldDirty, so the change always
    // reaches the children.
    m_worldDirty = false;
    MarkWorldDirty();
}
void Node::SetLocalRotation(const Quat& q) {
    // Normalising here keeps rounding errors from building up over repeated Rotate calls.
    m_localRotation = glm::normalize(q);
    m_worldDirty = false;
    MarkWorldDirty();
}
void Node::SetLocalScale(const Vec3& s) {
    m_localScale = s;
    m_worldDirty = false;
    MarkWorldDirty();
}

const Mat4& Node::LocalToWorld() const {
    if (m_worldDirty) {
        const Mat4 local = TRS(m_localPosition, m_localRotation, m_localScale);
        m_world = m_parent ? m_parent->LocalToWorld() * local : local;
        m_worldDirty = false;
    }
    return m_world;
}

// Each ancestor is multiplied in from the left, giving root * ... * parent * local; scale plays no
// part.
Quat Node::Rotation() const {
    Quat q = m_localRotation;
    for (const Node* n = m_parent; n; n = n->m_parent) q = n->m_localRotation * q;
    return glm::normalize(q);
}

void Node::SetRotation(const Quat& q) {
    // Cancels the parent's rotation, so that parent * local gives q again.
    SetLocalRotation(m_parent ? glm::inverse(m_parent->Rotation()) * q : q);
}

void Node::SetPosition(const Vec3& p) {
    SetLocalPosition(m_parent ? m_parent->InverseTransformPoint(p) : p);
}

// A per-axis product that ignores rotation, so it is only approximate when a rotated node sits
// below a non-uniformly scaled one.
Vec3 Node::LossyScale() const {
    Vec3 s = m_localScale;
    for (const Node* n = m_parent; n; n = n->m_parent) s *= n->m_localScale;
    return s;
}

void Node::Translate(const Vec3& delta, Space space) {
    if (space == Space::Self)
        SetPosition(Position() + TransformDirection(delta));
    else
        SetPosition(Position() + delta);
}

// Self multiplies on the right, turning about the node's own axes; otherwise the turn goes on the
// left, about the world axes.
void Node::Rotate(const Vec3& eulerDegrees, Space space) {
    const Quat r = Euler(eulerDegrees);
    if (space == Space::Self)
        SetLocalRotation(m_localRotation * r);
    else
        SetRotation(r * Rotation());
}

// --- Components ---

Component* Node::AddComponent(std::unique_ptr<Component> component) {
    if (!component) return nullptr;
    Component* raw = component.get();
    raw->m_node = this;
    m_components.push_back(std::move(component));
    // On an inactive node or outside a scene, Awake is left to a later DeliverActivation.
    if (m_engine && ActiveInHierarchy()) {
        raw->m_awoken = true;
        raw->Awake();
        // Everything is tested again because Awake may have disabled the component, deactivated
        // the node or already caused OnEnable to run.
        if (raw->m_enabled && !raw->m_enabledCalled && raw->m_node == this && ActiveInHierarchy()) {
            raw->m_enabledCalled = true;
            raw->OnEnable();
        }
    }
    return raw;
}

// --- Lifetime ---

void Node::Destroy(Node* node) {
    if (!node || node->m_destroyPending) return;
    if (node->m_engine) {
        node->m_engine->QueueDestroy(node);
        return;
    }
    if (node->m_parent) {
        node->Detach();  // the returned owner goes out of scope here
        return;
    }
    spdlog::warn("Destroy: '{}' is a free-standing root; its owner releases it", node->m_name);
}

void Node::Destroy(Component* component) {
    if (!component || component->m_destroyPending) return;
    Node* node = component->m_node;
    if (node && node->m_engine) {
        node->m_engine->QueueDestroy(component);
        return;
    }
    if (node) {
        // Outside a scene the component is freed immediately, so the caller's pointer dangles
        // afterwards.
        std::erase_if(node->m_components, [component](auto& c) { return c.get() == component; });
    }
}

// Copies the subtree without running lifecycle callbacks, recording each node pair in the map and
// each component pair in clones. Nodes and components awaiting destruction are left out.
std::unique_ptr<Node> Node::CloneTree(
    CloneMap& map, std::vector<std::pair<Component*, const Component*>>& clones) const {
    auto copy = std::make_unique<Node>(m_name);
    copy->m_tag = m_tag;
    copy->m_layer = m_layer;
    copy->m_active = m_active;
    copy->m_localPosition = m_localPosition;
    copy->m_localRotation = m_localRotation;
    copy->m_localScale = m_localScale;
    map.Add(this, copy.get());
    for (const auto& c : m_components) {
        if (c->m_destroyPending) continue;
        std::unique_ptr<Component> cc = c->Clone();
        if (!cc) {
            spdlog::debug("Instantiate: {} on '{}' is not copyable; skipped", c->TypeName(), m_name);
            continue;
        }
        cc->m_node = copy.get();
        // The copy starts its own life: a flag carried over from the source would suppress its
        // Awake or OnEnable.
        cc->m_awoken = cc->m_started = cc->m_enabledCalled = false;
        clones.emplace_back(cc.get(), c.get());
        copy->m_components.push_back(std::move(cc));
    }
    for (const auto& child : m_children) {
        if (child->m_destroyPending) continue;
        auto cc = child->CloneTree(map, clones);
        cc->m_parent = copy.get();
        copy->m_children.push_back(std::move(cc));
    }
    return copy;
}

std::unique_ptr<Node> Node::Instantiate(const Node& original) {
    CloneMap map;
    std::vector<std::pair<Component*, const Component*>> clones;
    auto copy = original.CloneTree(map, clones);
    // A second pass, so that each OnCloned sees a map of the complete tree, including nodes copied
    // after its own.
    for (auto& [clone, source] : clones) clone->OnCloned(map);
    return copy;
}

// With a parent given, the engine argument is ignored. AddChild then wakes the copy if the parent
// is active in a scene.
Node* Node::Instantiate(const Node& original, Node* parent, Engine* engine) {
    if (!parent) {
        engine = engine ? engine : Engine::Current();
        if (!engine) {
            spdlog::error("Instantiate: no parent and no running engine for '{}'", original.m_name);
            return nullptr;
        }
        parent = &engine->Scene();
    }
    return parent->AddChild(Instantiate(original));
}

}  // namespace holo
