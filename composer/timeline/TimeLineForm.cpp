#include "timeline/TimeLineForm.h"

#include "bridge/AppConst.h"
#include "bridge/LayoutComponents.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(TimeLineForm);

void TimeLineForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    // Selections that arrived while free mode was still opening, in arrival order; each is
    // taken off the queue before it runs, so a selection that queues another cannot loop.
    while (!AppConst::SelectMaterialActions.empty()) {
        auto action = std::move(AppConst::SelectMaterialActions.front());
        AppConst::SelectMaterialActions.erase(AppConst::SelectMaterialActions.begin());
        if (action) action();
    }
}

}  // namespace holostage
