/*
 * Keeps the list of enabled cameras and converts points between world, viewport and screen space.
 * Viewport coordinates run 0 to 1 inside the camera's rect, while screen coordinates are pixels of
 * the whole target; in both, z is the distance along the view axis. Sizes and matrices are worked
 * out again on each call, so a change to the node, target or lens fields shows at once. Drawing
 * itself is handed to the current pipeline.
 */
#include "holo/render/Camera.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "holo/core/Node.h"
#include "holo/render/GraphicsDevice.h"
#include "holo/render/RenderPipeline.h"

namespace holo {

namespace {
std::vector<Camera*>& CameraList() {
    static std::vector<Camera*> list;
    return list;
}
}  // namespace

// m_registered is not taken from the source: the copy enters the list only through its own
// OnEnable.
Camera::Camera(const Camera& o)
    : Component(o),
      fieldOfView(o.fieldOfView),
      nearClipPlane(o.nearClipPlane),
      farClipPlane(o.farClipPlane),
      orthographic(o.orthographic),
      orthographicSize(o.orthographicSize),
      clearFlags(o.clearFlags),
      backgroundColor(o.backgroundColor),
      cullingMask(o.cullingMask),
      depth(o.depth),
      rect(o.rect),
      m_target(o.m_target) {}

Camera::~Camera() {
    if (m_registered)
        std::erase(CameraList(), this);
}

void Camera::OnEnable() {
    if (!m_registered)
        CameraList().push_back(this);
    m_registered = true;
}

void Camera::OnDisable() {
    if (m_registered)
        std::erase(CameraList(), this);
    m_registered = false;
}

// This is the live list, so enabling or disabling a camera while iterating over it invalidates the
// iterators.
const std::vector<Camera*>& Camera::All() {
    return CameraList();
}

Camera* Camera::Main() {
    // Disabled cameras are not in the list; among several tagged ones, the earliest enabled wins.
    for (Camera* c : CameraList())
        if (c->node() && c->node()->Tag() == "MainCamera")
            return c;
    return nullptr;
}

int Camera::PixelWidth() const {
    int w = m_target ? m_target->Width() : 0;
    if (!m_target)
        w = GraphicsDevice::Current() ? GraphicsDevice::Current()->ScreenWidth() : 1;
    // At least 1, so aspect() never divides by zero, even with an empty rect.
    return std::max(1, static_cast<int>(std::lround(rect.width * w)));
}

int Camera::PixelHeight() const {
    int h = m_target ? m_target->Height() : 0;
    if (!m_target)
        h = GraphicsDevice::Current() ? GraphicsDevice::Current()->ScreenHeight() : 1;
    return std::max(1, static_cast<int>(std::lround(rect.height * h)));
}

float Camera::aspect() const {
    return static_cast<float>(PixelWidth()) / static_cast<float>(PixelHeight());
}

Mat4 Camera::worldToCameraMatrix() const {
    if (!node())
        return Mat4(1.0f);
    // Scale of the camera's node does not scale the view.
    return glm::inverse(TRS(node()->Position(), node()->Rotation(), Vec3(1.0f)));
}

Mat4 Camera::projectionMatrix() const {
    const float n = std::max(nearClipPlane, 1e-4f);
    // Far is kept beyond near: near 10 with far 5 gives 10.001.
    const float f = std::max(farClipPlane, n + 1e-3f);
    if (orthographic) {
        // orthographicSize is half the view height: 5 at aspect 2 shows 20 by 10 units.
        const float h = orthographicSize, w = orthographicSize * aspect();
        return glm::orthoLH_NO(-w, w, -h, h, n, f);
    }
    return glm::perspectiveLH_NO(glm::radians(std::clamp(fieldOfView, 1e-2f, 179.0f)), aspect(), n,
                                 f);
}

Vec3 Camera::WorldToViewportPoint(const Vec3& world) const {
    const Vec4 view = worldToCameraMatrix() * Vec4(world, 1.0f);
    const Vec4 clip = projectionMatrix() * view;
    // Avoids dividing by zero for a point in the camera's plane. Behind a perspective camera w is
    // negative and x and y come out mirrored, so callers must check z.
    const float w = std::abs(clip.w) > 1e-12f ? clip.w : 1e-12f;
    return Vec3(clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, view.z);
}

Vec3 Camera::WorldToScreenPoint(const Vec3& world) const {
    const Vec3 v = WorldToViewportPoint(world);
    // Undoes the rect's share to get the full target width: 400 pixels at rect.width 0.5 gives
    // 800.
    const float tw = static_cast<float>(PixelWidth()) / std::max(rect.width, 1e-6f);
    const float th = static_cast<float>(PixelHeight()) / std::max(rect.height, 1e-6f);
    return Vec3((rect.x + v.x * rect.width) * tw, (rect.y + v.y * rect.height) * th, v.z);
}

Vec3 Camera::ViewportToWorldPoint(const Vec3& v) const {
    const float sx = v.x * 2.0f - 1.0f, sy = v.y * 2.0f - 1.0f;
    Vec3 view;
    if (orthographic) {
        view = Vec3(sx * orthographicSize * aspect(), sy * orthographicSize, v.z);
    } else {
        // Half the view height at depth 1; at 90 degrees and depth 10, the top edge lies 10 units
        // up.
        const float t = std::tan(glm::radians(fieldOfView) * 0.5f);
        view = Vec3(sx * v.z * t * aspect(), sy * v.z * t, v.z);
    }
    return Vec3(glm::inverse(worldToCameraMatrix()) * Vec4(view, 1.0f));
}

Vec3 Camera::ScreenToWorldPoint(const Vec3& s) const {
    const float tw = static_cast<float>(PixelWidth()) / std::max(rect.width, 1e-6f);
    const float th = static_cast<float>(PixelHeight()) / std::max(rect.height, 1e-6f);
    const float vx = (s.x / tw - rect.x) / std::max(rect.width, 1e-6f);
    const float vy = (s.y / th - rect.y) / std::max(rect.height, 1e-6f);
    return ViewportToWorldPoint(Vec3(vx, vy, s.z));
}

Ray Camera::ScreenPointToRay(const Vec2& screen) const {
    // Two depths under one pixel give the direction, which suits both projections; the origin lies
    // at nearClipPlane, not at the camera.
    const Vec3 a = ScreenToWorldPoint(Vec3(screen, nearClipPlane));
    const Vec3 b = ScreenToWorldPoint(Vec3(screen, nearClipPlane + 1.0f));
    Ray r;
    r.origin = a;
    r.direction = glm::normalize(b - a);
    return r;
}

void Camera::Render() {
    if (auto* pipeline = RenderPipeline::Current()) {
        pipeline->RenderCamera(*this);
    } else {
        spdlog::error("Camera::Render on '{}': no render pipeline",
                      node() ? node()->Name() : std::string("?"));
    }
}

}  // namespace holo
