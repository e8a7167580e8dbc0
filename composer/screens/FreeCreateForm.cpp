#include "screens/FreeCreateForm.h"

#include "bridge/GameEntry.h"
#include "bridge/LayoutComponents.h"
#include "bridge/UIExtension.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(FreeCreateForm);

void FreeCreateForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::TimeLineForm);
}

void FreeCreateForm::OnClose(bool isShutdown, const std::any& userData) { UGuiForm::OnClose(isShutdown, userData); }

}  // namespace holostage
