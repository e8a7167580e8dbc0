// A camera: looks along its node's +z axis (left-handed, y up) and draws the renderers whose
// layer is in its culling mask into its target render texture, or the screen without one.
//
// Every enabled camera renders once per frame in the render phase, lowest depth first;
// Render() draws it once more, now (a disabled camera renders only that way). onPostRender is
// told after each of its renders, on the main thread (recorders read the target there).
#pragma once

#include <memory>
#include <vector>

#include "holo/core/Component.h"
#include "holo/core/Math.h"
#include "holo/core/Signal.h"
#include "holo/render/Texture.h"

namespace holo {

enum class CameraClearFlags { SolidColor, Depth, Nothing };

struct Ray {
    Vec3 origin{0.0f};
    Vec3 direction{0.0f, 0.0f, 1.0f};
    Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

class Camera final : public Component {
    HOLO_COMPONENT(Camera)
public:
    Camera() = default;
    // Copies the settings, not the listeners.
    Camera(const Camera& other);
    ~Camera() override;

    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    bool orthographic = false;
    float orthographicSize = 5.0f;  // half the view's height in world units
    CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
    Color backgroundColor{0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t cullingMask = 0xffffffffu;  // bit n: layer n is drawn
    float depth = 0.0f;                  // render order, lowest first
    Rect rect{0.0f, 0.0f, 1.0f, 1.0f};   // normalised viewport within the target

    const std::shared_ptr<RenderTexture>& targetTexture() const { return m_target; }
    void SetTargetTexture(std::shared_ptr<RenderTexture> target) { m_target = std::move(target); }

    // Width / height of the viewport in pixels.
    float aspect() const;
    int PixelWidth() const;
    int PixelHeight() const;
    Mat4 worldToCameraMatrix() const;
    Mat4 projectionMatrix() const;
    Mat4 ViewProjection() const { return projectionMatrix() * worldToCameraMatrix(); }

    // Screen points are in target pixels, (0, 0) at the lower left; z of a screen or viewport
    // point is the distance along the view axis.
    Vec3 WorldToViewportPoint(const Vec3& world) const;
    Vec3 WorldToScreenPoint(const Vec3& world) const;
    Vec3 ViewportToWorldPoint(const Vec3& viewport) const;
    Vec3 ScreenToWorldPoint(const Vec3& screen) const;
    Ray ScreenPointToRay(const Vec2& screen) const;

    // Renders now into the target (needs a render pipeline).
    void Render();

    Signal<Camera&> onPostRender;

    void OnEnable() override;
    void OnDisable() override;
    // The first enabled camera tagged "MainCamera", or nullptr.
    static Camera* Main();
    // Enabled cameras, in the order they were enabled.
    static const std::vector<Camera*>& All();

private:
    std::shared_ptr<RenderTexture> m_target;
    bool m_registered = false;
};

}  // namespace holo
