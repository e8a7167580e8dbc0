// A light. The pipeline lights the scene with one key light, the brightest enabled directional
// light whose culling mask covers the layer, plus the ambient colour of RenderSettings. A
// directional light shines along its node's forward (+z) axis.
#pragma once

#include <vector>

#include "holo/core/Component.h"
#include "holo/core/Math.h"

namespace holo {

enum class LightType { Directional, Point, Spot };

class Light final : public Component {
    HOLO_COMPONENT(Light)
public:
    Light() = default;
    Light(const Light& other);
    ~Light() override;

    LightType type = LightType::Directional;
    Color color{1.0f};
    float intensity = 1.0f;
    uint32_t cullingMask = 0xffffffffu;

    Vec3 Direction() const;

    void OnEnable() override;
    void OnDisable() override;
    static const std::vector<Light*>& All();

private:
    bool m_registered = false;
};

// Scene-wide lighting settings.
struct RenderSettings {
    static inline Color ambientLight{0.4f, 0.4f, 0.42f, 1.0f};
};

}  // namespace holo
