// Small helpers shared across the composer.
#pragma once

#include <cstdint>

#include <holo/core/Node.h>

#include "bridge/Singleton.h"

namespace holostage {

class MyUtilities : public Singleton<MyUtilities> {
    HOLO_COMPONENT(MyUtilities)
public:
    // The first T on `node` or one of its ancestors; `component` is left unchanged without one.
    template <class T>
    static void CheckParentComponent(holo::Node* node, T*& component) {
        for (holo::Node* n = node; n; n = n->Parent())
            if (T* found = n->GetComponent<T>()) {
                component = found;
                return;
            }
    }
};

struct MyUtility {
    // The 32-bit hash of a fresh random GUID; may be negative and is not guaranteed unique.
    static int32_t GenGUID();
};

}  // namespace holostage
