// Components of this module that the animation phase advances, in the order they were enabled.
#pragma once

#include <algorithm>
#include <vector>

namespace holo {
class Animation;
class VideoPlayer;
}  // namespace holo

namespace holo::detail {

template <class T>
struct Registry {
    // Never destroyed: the first animation may be enabled long after start, so a host that
    // finishes the system from an exit handler would otherwise meet a list already gone.
    static std::vector<T*>& List() {
        static auto* list = new std::vector<T*>();
        return *list;
    }
    static void Add(T* item) { List().push_back(item); }
    static void Remove(T* item) { std::erase(List(), item); }
};

using AnimationRegistry = Registry<Animation>;
using VideoRegistry = Registry<VideoPlayer>;

}  // namespace holo::detail
