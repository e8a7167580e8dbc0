/*
 * Shows the notice and closes it after kShowSeconds through a routine on the engine. Opening and
 * closing both raise m_timerGeneration, so a routine from an earlier opening no longer matches
 * when it wakes.
 */
#include "render/RenderResultForm.h"

#include <holo/core/Engine.h>
#include <holo/ui/Image.h>

#include "bridge/LayoutComponents.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(RenderResultForm);

void RenderResultForm::OnInit(const std::any& userData) {
    UGuiForm::OnInit(userData);
    image_success = FindControl<holo::ui::Image>("Bg/Image_Success");
}

void RenderResultForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    const uint64_t generation = ++m_timerGeneration;
    m_timerPending = true;
    holo::Ref<RenderResultForm> self = this;
    // The lambda captures nothing: its arguments are copied into the coroutine frame and last
    // through the wait, while captures would die with the temporary lambda.
    holo::Engine::Current()->StartRoutine(
        [](holo::Ref<RenderResultForm> form, uint64_t generation) -> holo::Routine {
            co_await holo::Seconds(kShowSeconds);
            if (!form || form->m_timerGeneration != generation || !form->m_timerPending)
                co_return;
            form->m_timerPending = false;
            form->Close();
        }(self, generation));
}

void RenderResultForm::OnClose(bool isShutdown, const std::any& userData) {
    UGuiForm::OnClose(isShutdown, userData);
    ++m_timerGeneration;
    m_timerPending = false;
}

}  // namespace holostage
