// The box drawn around the selected item in the live view, so a tapped block shows which
// item it is. It follows the item's content every frame and stays out of recordings.
#pragma once

#include <memory>

#include <holo/core/Math.h>
#include <holo/core/Object.h>

namespace holo {
class Mesh;
class Node;
}  // namespace holo

namespace holostage {

class EntityObject;

class SelectionFrame {
public:
    // The frame's colour: the accent of the selected block.
    static constexpr holo::Color kColor{0.0f, 0.34f, 0.996f, 1.0f};

    SelectionFrame() = default;
    SelectionFrame(const SelectionFrame&) = delete;
    SelectionFrame& operator=(const SelectionFrame&) = delete;
    ~SelectionFrame();

    // Frames `entity`'s drawn content; nothing (hidden) for no entity, no content, or while
    // a recording runs at its capture rate.
    void Follow(EntityObject* entity);
    void Release();

    // The scene node of the frame, if one was made (tests look at it).
    holo::Node* FrameNode() const;
    // The world box the frame outlines (before its margin), valid while shown.
    const holo::Bounds& Framed() const { return m_framed; }

private:
    void Rebuild(const holo::Bounds& box);

    holo::Ref<holo::Node> m_node;
    std::shared_ptr<holo::Mesh> m_mesh;
    holo::Bounds m_framed;
};

}  // namespace holostage
