// Running tweens, owned here until they finish; stepped by the animation phase.
#pragma once

#include <memory>
#include <vector>

#include "holo/anim/Tween.h"
#include "holo/core/Node.h"

namespace holo {
class Engine;
}

namespace holo::detail {

enum class TweenKind { MoveY, Value };

struct TweenEntry {
    std::unique_ptr<Tween> tween;
    TweenKind kind;
    Engine* engine;
    Ref<Node> root;  // the engine's scene root: empty once that engine is gone
};

inline std::vector<TweenEntry>& TweenList() {
    static std::vector<TweenEntry> list;
    return list;
}

}  // namespace holo::detail
