// Single-instance components: Instance finds the one in the scene or creates a node for it; a
// second copy placed in the scene removes its own node when it wakes.
//
//   class LoadEntityManager : public Singleton<LoadEntityManager> { HOLO_COMPONENT(...) ... };
#pragma once

#include <holo/core/Engine.h>
#include <holo/core/Log.h>

namespace holostage {

template <class T>
class Singleton : public holo::Component {
public:
    static T* Instance() {
        if (T* existing = m_instance.Get()) return existing;
        holo::Engine* engine = holo::Engine::Current();
        if (!engine) {
            spdlog::error("{}::Instance: no engine is running", T::kTypeName);
            return nullptr;
        }
        if (T* found = engine->Scene().template GetComponentInChildren<T>(true)) {
            m_instance = found;
            return found;
        }
        holo::Node* node = engine->CreateNode(T::kTypeName);
        return node->template AddComponent<T>();
    }
    static bool HasInstance() { return static_cast<bool>(m_instance); }

    void Awake() override {
        if (m_instance && m_instance.Get() != static_cast<T*>(this)) {
            holo::Node::Destroy(node());
            return;
        }
        m_instance = static_cast<T*>(this);
    }

private:
    static inline holo::Ref<T> m_instance;
};

}  // namespace holostage
