// The application root: the framework's managers, reached from anywhere in the composer.
// Set once by the Application at start-up; main thread only.
#pragma once

#include <holo/framework/Framework.h>

namespace holostage {

class GameEntry {
public:
    static void Set(holo::fw::Framework* framework) { s_framework = framework; }
    static holo::fw::Framework* Framework() { return s_framework; }

    static holo::fw::UIManager& UI() { return s_framework->UI(); }
    static holo::fw::EntityManager& Entity() { return s_framework->Entity(); }
    static holo::fw::EventBus& Event() { return s_framework->Event(); }
    static holo::fw::ResourceLoader& Resource() { return s_framework->Resource(); }
    static holo::fw::Dictionary& Localization() { return s_framework->Localization(); }
    static holo::fw::Framework& DataTable() { return *s_framework; }
    static holo::Engine& Engine() { return s_framework->GetEngine(); }

private:
    static inline holo::fw::Framework* s_framework = nullptr;
};

}  // namespace holostage
