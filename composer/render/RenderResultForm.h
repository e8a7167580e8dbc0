// The notice that a 3D-tool clip was saved: it closes itself after 3 seconds. Closing it
// earlier cancels the timer; every opening starts a fresh one.
#pragma once

#include <holo/core/Routine.h>

#include "bridge/UGuiForm.h"

namespace holo::ui {
class Image;
}

namespace holostage {

class RenderResultForm : public UGuiForm {
    HOLO_COMPONENT(RenderResultForm)
public:
    static constexpr double kShowSeconds = 3.0;

    void OnInit(const std::any& userData) override;
    void OnOpen(const std::any& userData) override;
    void OnClose(bool isShutdown, const std::any& userData) override;

    bool TimerPending() const { return m_timerPending; }

    holo::ui::Image* image_success = nullptr;

private:
    // The timer runs on the engine; a cancelled one finds its generation gone and does nothing.
    uint64_t m_timerGeneration = 0;
    bool m_timerPending = false;
};

}  // namespace holostage
