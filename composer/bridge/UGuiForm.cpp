#include "bridge/UGuiForm.h"

#include <holo/core/Node.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/CanvasGroup.h>
#include <holo/ui/GraphicRaycaster.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Text.h>

#include "bridge/GameEntry.h"
#include "bridge/UIExtension.h"
#include "localization/LocalizationManager.h"

namespace holostage {

template <class T>
static T* Ensure(holo::Node* node) {
    if (T* existing = node->GetComponent<T>()) return existing;
    return node->AddComponent<T>();
}

int UGuiForm::Depth() const { return m_CachedCanvas ? m_CachedCanvas->sortingOrder() : 0; }

void UGuiForm::OnInit(const std::any& userData) {
    UIFormLogic::OnInit(userData);
    m_CachedCanvas = Ensure<holo::ui::Canvas>(node());
    m_CachedCanvas->overrideSorting = true;
    m_OriginalDepth = m_CachedCanvas->sortingOrder();
    m_CanvasGroup = Ensure<holo::ui::CanvasGroup>(node());
    auto* rect = Ensure<holo::ui::RectTransform>(node());
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({1, 1});
    rect->SetAnchoredPosition({0, 0});
    rect->SetSizeDelta({0, 0});
    Ensure<holo::ui::GraphicRaycaster>(node());

    m_dictionaryTexts.clear();
    if (GameEntry::Framework()) {
        const auto& dictionary = GameEntry::Localization();
        for (holo::ui::Text* text : node()->GetComponentsInChildren<holo::ui::Text>(true)) {
            if (text->text().empty()) continue;
            const std::string key = text->text();
            text->SetText(dictionary.GetString(key));
            m_dictionaryTexts.push_back({text, key, text->text()});
        }
        if (m_languageListener.id == 0)
            if (LocalizationManager* languages = LocalizationManager::Instance()) {
                holo::Ref<UGuiForm> self = this;
                m_languageListener.id =
                    languages->OnLanChanged().AddListener([self](LocalizationManager*, int) {
                        if (UGuiForm* form = self.Get()) form->Relocalize();
                    });
            }
    }
}

void UGuiForm::Relocalize() {
    if (!GameEntry::Framework()) return;
    const auto& dictionary = GameEntry::Localization();
    for (DictionaryText& entry : m_dictionaryTexts) {
        holo::ui::Text* text = entry.text.Get();
        if (!text || text->text() != entry.shown) continue;
        entry.shown = dictionary.GetString(entry.key);
        text->SetText(entry.shown);
    }
}

void UGuiForm::OnDestroy() {
    UIFormLogic::OnDestroy();
    if (m_languageListener.id != 0 && LocalizationManager::HasInstance())
        LocalizationManager::Instance()->OnLanChanged().RemoveListener(m_languageListener.id);
    m_languageListener.id = 0;
}

void UGuiForm::StartFadeIn() {
    if (!m_CanvasGroup) return;
    m_CanvasGroup->alpha = 0.0f;
    // Also cancels a fade-out still running from Close, so a screen resumed in that time stays
    // open. Any other routine of the screen stops too.
    StopAllRoutines();
    StartRoutine(UIExtension::FadeToAlpha(m_CanvasGroup, 1.0f, FadeTime));
}

void UGuiForm::OnOpen(const std::any& userData) {
    UIFormLogic::OnOpen(userData);
    StartFadeIn();
}

void UGuiForm::OnResume() {
    UIFormLogic::OnResume();
    StartFadeIn();
}

void UGuiForm::OnClose(bool isShutdown, const std::any& userData) { UIFormLogic::OnClose(isShutdown, userData); }

void UGuiForm::Close(bool ignoreFade) {
    StopAllRoutines();
    // A screen that is not active in the hierarchy skips the fade and closes at once.
    if (ignoreFade || !node()->ActiveInHierarchy()) {
        if (GameEntry::Framework()) UIExtension::CloseUIForm(GameEntry::UI(), this);
        return;
    }
    StartRoutine(CloseAfterFade(FadeTime));
}

holo::Routine UGuiForm::CloseAfterFade(float duration) {
    co_await UIExtension::FadeToAlpha(m_CanvasGroup, 0.0f, duration);
    if (GameEntry::Framework()) UIExtension::CloseUIForm(GameEntry::UI(), this);
}

void UGuiForm::OnDepthChanged(int uiGroupDepth, int depthInUIGroup) {
    UIFormLogic::OnDepthChanged(uiGroupDepth, depthInUIGroup);
    const int oldDepth = Depth();
    // Subtracting the current order makes repeated calls replace the position rather than add to
    // it. With original depth 5, group 1 and depth 2, the first delta is 10200 and the canvas
    // lands on 10205; moving to depth 3 gives a delta of 100 and 10305.
    const int deltaDepth = 10000 * uiGroupDepth + DepthFactor * depthInUIGroup - oldDepth + m_OriginalDepth;
    m_CachedCanvasContainer = node()->GetComponentsInChildren<holo::ui::Canvas>(true);
    // Nested canvases get the same shift, which keeps their order relative to the screen's canvas.
    for (holo::ui::Canvas* canvas : m_CachedCanvasContainer) canvas->SetSortingOrder(canvas->sortingOrder() + deltaDepth);
    m_CachedCanvasContainer.clear();
}

}  // namespace holostage

#include "bridge/LayoutComponents.h"
namespace holostage {
HOLO_LAYOUT_COMPONENT(PlaceholderForm);
}
