/*
 * Advances video players, then animations, then tweens, once in each animation phase of an engine.
 * EnsureAnimationPhase installs a single hook per engine, and that hook runs RunAnimationPhase.
 * The registries and TweenList are shared by all engines, so each pass picks out the items that
 * belong to its own engine.
 */
#include "AnimationPhase.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "AnimationRegistry.h"
#include "TweenList.h"
#include "holo/anim/Animation.h"
#include "holo/anim/VideoPlayer.h"
#include "holo/core/Engine.h"
#include "holo/core/Time.h"

namespace holo::detail {

namespace {

struct Hooked {
    Engine* engine;
    Ref<Node> root;  // reads empty once the engine is gone, so a reused address is not mistaken
};

std::vector<Hooked>& HookedEngines() {
    static std::vector<Hooked> list;
    return list;
}

template <class T>
std::vector<Ref<T>> Snapshot(Engine& engine) {
    // The refs are tested again when used, because an earlier callback in the same pass may have
    // destroyed or disabled a later item.
    std::vector<Ref<T>> out;
    for (T* item : Registry<T>::List())
        if (item->node() && item->node()->GetEngine() == &engine)
            out.emplace_back(item);
    return out;
}

void RunAnimationPhase(Engine& engine) {
    const float dt = Time::deltaTime;
    // Each list is copied first: a callback may add, remove or destroy items.
    for (auto& ref : Snapshot<VideoPlayer>(engine)) {
        if (VideoPlayer* v = ref.Get(); v && v->IsActiveAndEnabled()) {
            try {
                v->Advance(dt);
            } catch (const std::exception& e) {
                spdlog::error("VideoPlayer on '{}' failed: {}", v->node()->Name(), e.what());
            }
        }
    }
    for (auto& ref : Snapshot<Animation>(engine))
        if (Animation* a = ref.Get(); a && a->IsActiveAndEnabled())
            a->Advance(dt);

    auto& tweens = TweenList();
    // Plain pointers hold while callbacks start tweens: growing the list moves the owning entries,
    // not the tweens. A tween started by a step is not in this copy, so it first moves next frame.
    std::vector<Tween*> step;
    for (auto& e : tweens)
        if (e.engine == &engine && e.root && e.tween->IsActive())
            step.push_back(e.tween.get());
    for (Tween* t : step) {
        try {
            t->Step(dt);
        } catch (const std::exception& ex) {
            spdlog::error("Tween failed: {}", ex.what());
            t->Kill(false);
        }
    }
    // Killing a tween only marks it inactive; its entry is freed here, after the loop has finished
    // with the pointers.
    std::erase_if(tweens, [&](const TweenEntry& e) { return !e.tween->IsActive() || !e.root; });
}

}  // namespace

void EnsureAnimationPhase(Engine& engine) {
    auto& hooked = HookedEngines();
    // Stale entries must go before the search, or a new engine at a dead one's address would match
    // and get no hook.
    std::erase_if(hooked, [](const Hooked& h) { return !h.root; });
    std::erase_if(TweenList(), [](const TweenEntry& e) { return !e.root; });
    for (const Hooked& h : hooked)
        if (h.engine == &engine)
            return;
    hooked.push_back({&engine, Ref<Node>(&engine.Scene())});
    Engine* e = &engine;
    engine.AddPhaseHook(Phase::Animation, [e] { RunAnimationPhase(*e); });
}

}  // namespace holo::detail
