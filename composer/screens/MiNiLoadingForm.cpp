/*
 * Ties the loading cover to its layout and adds no behaviour.
 */
#include "screens/MiNiLoadingForm.h"

#include "bridge/LayoutComponents.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(MiNiLoadingForm);

}  // namespace holostage
