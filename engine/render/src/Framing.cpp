/*
 * Takes a square picture of a node tree with a temporary camera placed so that the tree's bounds
 * fit the view. DrawnBounds merges the bounds of what is drawable; RenderFramed turns them into a
 * sphere, derives distance and clip planes, renders once and reads the pixels back. The helper
 * nodes are switched off and destroyed before it returns.
 */
#include "holo/render/Framing.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "holo/render/Camera.h"
#include "holo/render/Light.h"
#include "holo/render/Mesh.h"
#include "holo/render/RenderPipeline.h"
#include "holo/render/Renderer.h"

namespace holo {

std::optional<Bounds> DrawnBounds(const Node& root) {
    std::optional<Bounds> out;
    for (Renderer* r : root.GetComponentsInChildren<Renderer>()) {
        Mesh* mesh = r->DrawnMesh();
        if (!r->IsActiveAndEnabled() || !mesh || mesh->VertexCount() == 0 ||
            mesh->TriangleCount() == 0)
            continue;
        const Bounds b = r->bounds();
        // Vertices at infinity or NaN draw nothing one could frame.
        if (!std::isfinite(b.center.x) || !std::isfinite(b.center.y) ||
            !std::isfinite(b.center.z) || !std::isfinite(b.extents.x) ||
            !std::isfinite(b.extents.y) || !std::isfinite(b.extents.z))
            continue;
        if (!out)
            out = b;
        else
            out->Encapsulate(b);
    }
    return out;
}

Image RenderFramed(Engine& engine, const Node& root, const FramingOptions& o) {
    if (!RenderPipeline::Current()) {
        spdlog::error("RenderFramed: no render pipeline");
        return {};
    }
    const auto bounds = DrawnBounds(root);
    if (!bounds) {
        spdlog::error("RenderFramed: '{}' draws nothing", root.Name());
        return {};
    }
    // The sphere's radius is the length of the extents, with a minimum so that a single point
    // still gets a usable distance.
    const float radius = std::max(glm::length(bounds->extents), 1e-3f);
    const float fov = std::clamp(o.fieldOfView, 5.0f, 120.0f);
    // The sine puts the sphere tangent to the view's sides. Extents (1, 2, 2) give radius 3, and
    // with 60 degrees and margin 1 the distance is 3 / 0.5 = 6.
    const float distance = radius / std::sin(glm::radians(fov) * 0.5f) * std::max(o.margin, 1.0f);

    Node* camNode = engine.CreateNode("FramingCamera");
    camNode->SetLocalRotation(o.view);
    camNode->SetLocalPosition(bounds->center - (o.view * Vec3(0, 0, 1)) * distance);
    auto* cam = camNode->AddComponent<Camera>();
    cam->fieldOfView = fov;
    // In that example the planes lie at 1.5 and 10.5. With a wide angle the camera can be nearer
    // than 1.5 radii, and the second term then keeps the near plane positive.
    cam->nearClipPlane = std::max(distance - radius * 1.5f, distance * 0.01f);
    cam->farClipPlane = distance + radius * 1.5f;
    cam->backgroundColor = o.background;
    const int size = std::clamp(o.size, 1, 8192);
    auto target = RenderTexture::Create(size, size);
    target->name = "Framing";
    cam->SetTargetTexture(target);
    // Disabled because the single picture is requested by hand through Render below.
    cam->SetEnabled(false);

    Node* lightNode = nullptr;
    if (o.addKeyLight) {
        lightNode = engine.CreateNode("FramingLight");
        lightNode->SetLocalRotation(o.lightRotation);
        lightNode->AddComponent<Light>()->intensity = o.lightIntensity;
    }
    cam->Render();
    Image image = target->ReadPixels();
    // Off until destroyed at the end of the frame, so a later frame never sees them.
    if (lightNode)
        lightNode->SetActive(false);
    camNode->SetActive(false);
    cam->SetTargetTexture(nullptr);
    Node::Destroy(camNode);
    if (lightNode)
        Node::Destroy(lightNode);
    return image;
}

}  // namespace holo
