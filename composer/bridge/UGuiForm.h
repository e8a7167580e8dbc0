// Base of every screen: a canvas that sorts by group and depth, a transparency group that
// fades in on open and out on close, and static texts localised when the screen is created and
// again at every language switch.
// Concrete screens call the base first in each life-cycle operation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <holo/core/Log.h>
#include <holo/core/Node.h>
#include <holo/core/Routine.h>
#include <holo/framework/UIManager.h>

namespace holo::ui {
class Canvas;
class CanvasGroup;
class Text;
}  // namespace holo::ui

namespace holostage {

class UGuiForm : public holo::fw::UIFormLogic {
public:
    static constexpr int DepthFactor = 100;
    static constexpr float FadeTime = 0.3f;

    int OriginalDepth() const { return m_OriginalDepth; }
    // The current sorting order of the screen's canvas.
    int Depth() const;

    // Stops the screen's routines and closes it, after a fade unless `ignoreFade`.
    void Close(bool ignoreFade = false);

    void OnInit(const std::any& userData) override;
    void OnOpen(const std::any& userData) override;
    void OnClose(bool isShutdown, const std::any& userData) override;
    void OnResume() override;
    void OnDepthChanged(int uiGroupDepth, int depthInUIGroup) override;
    void OnDestroy() override;

    holo::ui::CanvasGroup* GetCanvasGroup() const { return m_CanvasGroup; }

protected:
    // The component of type T on the node at `path` below the screen; a missing control is
    // logged with the screen's name and answers nullptr.
    template <class T>
    T* FindControl(const char* path) const {
        holo::Node* found = node()->Find(path);
        T* component = found ? found->template GetComponent<T>() : nullptr;
        if (!component) spdlog::error("{}: '{}' is missing from the layout", TypeName(), path);
        return component;
    }

    holo::ui::Canvas* m_CachedCanvas = nullptr;
    holo::ui::CanvasGroup* m_CanvasGroup = nullptr;
    std::vector<holo::ui::Canvas*> m_CachedCanvasContainer;

private:
    // A static text's dictionary key and what it was last given: a text the screen's code has
    // set since is the code's to keep.
    struct DictionaryText {
        holo::Ref<holo::ui::Text> text;
        std::string key;
        std::string shown;
    };
    // A listener id that is not copied with the screen: a copy has not subscribed.
    struct ListenerId {
        std::uint64_t id = 0;
        ListenerId() = default;
        ListenerId(const ListenerId&) {}
        ListenerId& operator=(const ListenerId&) { return *this; }
    };
    void Relocalize();
    std::vector<DictionaryText> m_dictionaryTexts;
    ListenerId m_languageListener;
    holo::Routine CloseAfterFade(float duration);
    void StartFadeIn();
    int m_OriginalDepth = 0;
};

// A screen whose own behaviour is not built yet: it opens, fades and closes like any other.
class PlaceholderForm : public UGuiForm {
    HOLO_COMPONENT(PlaceholderForm)
};

}  // namespace holostage
