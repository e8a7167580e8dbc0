// The timeline screen: one track per item on a 30-second ruler, the playhead and playback.
#pragma once

#include "bridge/UGuiForm.h"

namespace holostage {

class TimeLineForm : public UGuiForm {
    HOLO_COMPONENT(TimeLineForm)
public:
    void OnOpen(const std::any& userData) override;
};

}  // namespace holostage
