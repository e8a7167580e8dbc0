// The touch gestures of a sticker image in the free creation screen's overlay: one finger moves
// it (at most `distance` from home on either axis), two fingers pinch it smaller or spread it
// larger in steps, within the 0.5 .. 2 guards. One gesture routine runs at a time; a change in
// the number of fingers starts the matching one. Main thread; runs while the component is
// enabled (the sticker panel or the edit panel works on the sticker).
#pragma once

#include <holo/core/Component.h>
#include <holo/core/Math.h>
#include <holo/core/Routine.h>

namespace holo::ui {
class RectTransform;
}

namespace holostage {

enum class FingerIE : int32_t { zero = 0, OneFinger = 1, TwoFinger = 2 };

class PasterScaling : public holo::Component {
    HOLO_COMPONENT(PasterScaling)
public:
    static constexpr float MaxScale = 2.0f;
    static constexpr float MinScale = 0.5f;
    static constexpr float kMoveFactor = 0.6f;
    static constexpr float kPinchStep = 0.1f;
    static constexpr float kSpreadStep = 0.15f;
    static constexpr float kGuardTolerance = 1e-4f;

    // Touches count only inside this rectangle (the image's parent, found at creation).
    holo::Ref<holo::ui::RectTransform> mEffectiveRangeRect;
    holo::Vec3 initialPos{0.0f};
    holo::Vec3 initialSca{1.0f};
    FingerIE finger_num = FingerIE::zero;
    float distance = 300.0f;

    void Awake() override;
    void Update() override;
    void OnDisable() override;

private:
    holo::Routine OneFinger();
    holo::Routine TwoFinger();
    void StopGesture();
    bool InRange(holo::Vec2 screenPoint) const;

    holo::RoutineId ie = 0;
};

}  // namespace holostage
