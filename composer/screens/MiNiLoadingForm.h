// A bare loading cover: the base screen's behaviour and nothing of its own.
#pragma once

#include "bridge/UGuiForm.h"

namespace holostage {

class MiNiLoadingForm : public UGuiForm {
    HOLO_COMPONENT(MiNiLoadingForm)
};

}  // namespace holostage
