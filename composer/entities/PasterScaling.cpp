#include "entities/PasterScaling.h"

#include <cmath>

#include <holo/ui/Input.h>
#include <holo/ui/RectTransform.h>
#include <glm/gtc/epsilon.hpp>

#include "bridge/LayoutComponents.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(PasterScaling);

void PasterScaling::Awake() {
    if (holo::Node* parent = node()->Parent())
        mEffectiveRangeRect = parent->GetComponent<holo::ui::RectTransform>();
    // Through the rectangle, so the new parent's layout takes the home position as it is.
    if (auto* rect = node()->GetComponent<holo::ui::RectTransform>())
        rect->SetAnchoredPosition({initialPos.x, initialPos.y});
    else
        node()->SetLocalPosition(initialPos);
    node()->SetLocalScale(initialSca);
}

bool PasterScaling::InRange(holo::Vec2 screenPoint) const {
    const holo::ui::RectTransform* rect = mEffectiveRangeRect.Get();
    return rect && holo::ui::RectTransformUtility::RectangleContainsScreenPoint(*rect, screenPoint);
}

void PasterScaling::StopGesture() {
    if (ie)
        StopRoutine(ie);
    ie = 0;
}

// A routine that ended by itself still counts as the gesture until every finger has lifted,
// so a finger that left the overlay cannot start a new drag.
void PasterScaling::Update() {
    const int touches = holo::Input::TouchCount();
    if (touches == 1) {
        if (finger_num == FingerIE::OneFinger)
            return;
        StopGesture();
        ie = StartRoutine(OneFinger());
        finger_num = FingerIE::OneFinger;
    } else if (touches == 2) {
        if (finger_num == FingerIE::TwoFinger)
            return;
        StopGesture();
        ie = StartRoutine(TwoFinger());
        finger_num = FingerIE::TwoFinger;
    } else if (touches == 0 && finger_num != FingerIE::zero) {
        StopGesture();
        finger_num = FingerIE::zero;
    }
}

void PasterScaling::OnDisable() {
    // A sticker whose scaling is switched off must not keep following a finger.
    StopGesture();
    finger_num = FingerIE::zero;
}

holo::Routine PasterScaling::OneFinger() {
    while (holo::Input::TouchCount() > 0) {
        const holo::Touch& touch = holo::Input::GetTouch(0);
        // A finger that starts or wanders outside the overlay ends the gesture; it restarts
        // only once every finger has lifted.
        if (!InRange(touch.position))
            break;
        if (touch.phase == holo::TouchPhase::Moved) {
            const holo::Vec3 candidate =
                node()->LocalPosition() + holo::Vec3(touch.deltaPosition.x * kMoveFactor,
                                                     touch.deltaPosition.y * kMoveFactor, 0.0f);
            if (std::abs(candidate.x - initialPos.x) <= distance &&
                std::abs(candidate.y - initialPos.y) <= distance)
                node()->SetLocalPosition(candidate);
        }
        co_await holo::NextFrame();
    }
}

holo::Routine PasterScaling::TwoFinger() {
    if (holo::Input::TouchCount() < 2)
        co_return;
    holo::Vec2 old0 = holo::Input::GetTouch(0).position, old1 = holo::Input::GetTouch(1).position;
    float oldDistance = glm::distance(old0, old1);
    co_await holo::NextFrame();
    while (holo::Input::TouchCount() >= 2) {
        const holo::Vec2 now0 = holo::Input::GetTouch(0).position,
                         now1 = holo::Input::GetTouch(1).position;
        const float d = glm::distance(now0, now1);
        holo::Vec3 scale = node()->LocalScale();
        if (d < oldDistance) {
            // The steps add up in floating point; a scale within a hair of a guard is at it.
            if (scale.x > MinScale + kGuardTolerance && InRange(old0) && InRange(old1)) {
                scale -= holo::Vec3(kPinchStep);
                node()->SetLocalScale(scale);
                // At the floor the sticker drifts halfway home, so a small one is easy to find.
                if (glm::all(glm::epsilonEqual(scale, holo::Vec3(MinScale), 1e-5f)))
                    node()->SetLocalPosition((node()->LocalPosition() + initialPos) * 0.5f);
            }
        } else if (d > oldDistance) {
            if (scale.x < MaxScale - kGuardTolerance)
                node()->SetLocalScale(scale + holo::Vec3(kSpreadStep));
        }
        old0 = now0;
        old1 = now1;
        oldDistance = d;
        co_await holo::NextFrame();
    }
}

}  // namespace holostage
