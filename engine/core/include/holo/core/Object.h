// Identity and weak references for everything that can die between frames.
//
// Every Object owns a small shared life block; a Ref<T> keeps that block, never the object.
// When the object is destroyed the block's pointer is cleared, so every Ref reads as empty:
// a dangling pointer is impossible by construction. Main thread only.
#pragma once

#include <memory>

namespace holo {

class Object;

namespace detail {
struct Life {
    Object* object = nullptr;
};
}  // namespace detail

class Object {
public:
    Object() : m_life(std::make_shared<detail::Life>(detail::Life{this})) {}
    // A copy is a new object with its own identity.
    Object(const Object&) : Object() {}
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() { m_life->object = nullptr; }

    const std::shared_ptr<detail::Life>& Life() const { return m_life; }

private:
    std::shared_ptr<detail::Life> m_life;
};

// Weak, generation-safe handle. Reads as nullptr once the target is destroyed.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) {
        if (object) {
            m_life = static_cast<const Object*>(object)->Life();
            m_ptr = object;
        }
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.Get())) {}

    T* Get() const { return (m_life && m_life->object) ? m_ptr : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const Ref& o) const { return Get() == o.Get(); }
    bool operator==(const T* o) const { return Get() == o; }
    void Reset() {
        m_life.reset();
        m_ptr = nullptr;
    }

private:
    std::shared_ptr<detail::Life> m_life;
    T* m_ptr = nullptr;
};

}  // namespace holo
