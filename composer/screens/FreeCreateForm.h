// The free-mode home screen: the live view, the add buttons, and the timeline beside it.
#pragma once

#include "bridge/UGuiForm.h"

namespace holostage {

class FreeCreateForm : public UGuiForm {
    HOLO_COMPONENT(FreeCreateForm)
public:
    void OnOpen(const std::any& userData) override;
    void OnClose(bool isShutdown, const std::any& userData) override;
};

}  // namespace holostage
