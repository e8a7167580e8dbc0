// Screen operations addressed by UIFormId through the "UIForm" table.
#pragma once

#include <any>
#include <optional>
#include <string>

#include <holo/core/Routine.h>
#include <holo/framework/UIManager.h>

#include "bridge/AppConst.h"

namespace holo::ui {
class CanvasGroup;
}

namespace holostage {

class UGuiForm;

class UIExtension {
public:
    static constexpr int kAssetPriority = 50;

    // The serial id, or nothing without a table row or when a single-instance screen is
    // already open or loading.
    static std::optional<int> OpenUIForm(holo::fw::UIManager& ui, UIFormId id, std::any userData = {});
    static bool HasUIForm(holo::fw::UIManager& ui, UIFormId id, const std::string* groupName = nullptr);
    static UGuiForm* GetUIForm(holo::fw::UIManager& ui, UIFormId id, const std::string* groupName = nullptr);
    template <class T>
    static T* GetUIForm(holo::fw::UIManager& ui, UIFormId id) {
        return dynamic_cast<T*>(GetUIForm(ui, id));
    }
    static void CloseUIForm(holo::fw::UIManager& ui, UGuiForm* form);
    static bool IsLoadingUIForm(holo::fw::UIManager& ui, UIFormId id);
    // Moves the group's alpha linearly to `alpha` over `duration` seconds, a step per frame.
    // Screen y (pixels from the bottom) of the lower edge of the open mode's live view: where
    // a sheet over the band under the view starts. Empty when no creation screen is open.
    static std::optional<float> LiveViewBottom(holo::fw::UIManager& ui);
    static holo::Routine FadeToAlpha(holo::ui::CanvasGroup* canvasGroup, float alpha, float duration);
};

}  // namespace holostage
