// The per-frame work of this module, hooked into each engine's animation phase on first need.
#pragma once

namespace holo {
class Engine;
}

namespace holo::detail {

// Makes sure the engine's animation phase advances animations, video players and tweens.
void EnsureAnimationPhase(Engine& engine);

}  // namespace holo::detail
