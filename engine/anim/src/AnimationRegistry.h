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
    static std::vector<T*>& List() {
        static std::vector<T*> list;
        return list;
    }
    static void Add(T* item) { List().push_back(item); }
    static void Remove(T* item) { std::erase(List(), item); }
};

using AnimationRegistry = Registry<Animation>;
using VideoRegistry = Registry<VideoPlayer>;

}  // namespace holo::detail
