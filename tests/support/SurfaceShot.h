// Looks at one surface of a running scene face-on and alone, and measures a dark disc drawn on
// a light picture: enough to tell whether a picture placed there kept its shape.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <holo/core/Engine.h>
#include <holo/core/Node.h>
#include <holo/render/Camera.h>
#include <holo/render/Image.h>
#include <holo/render/Mesh.h>
#include <holo/render/MeshRenderer.h>
#include <holo/render/RenderPipeline.h>
#include <holo/render/Texture.h>

namespace holostage::test {

// A light picture of `width` x `height` with a dark disc of radius 0.3 of its shorter side at
// its centre.
inline holo::Image DiscPicture(int width, int height) {
    holo::Image image(width, height);
    const float cx = 0.5f * static_cast<float>(width), cy = 0.5f * static_cast<float>(height);
    const float r = 0.3f * static_cast<float>(std::min(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - cx;
            const float dy = static_cast<float>(y) + 0.5f - cy;
            const bool in = dx * dx + dy * dy <= r * r;
            image.SetPixelBytes(
                x, y, in ? holo::Rgba8{20, 20, 20, 255} : holo::Rgba8{235, 235, 235, 255});
        }
    return image;
}

// The surface drawn alone by an orthographic camera square to it, `size` pixels square, the
// view exactly as tall as the surface's local bounds (a square surface fills the picture).
// Needs the application's drawing pipeline (a composer started with drawing on).
inline holo::Image ShootSurface(holo::Engine& engine, holo::Node& surface, int size = 128) {
    constexpr int kShotLayer = 30;
    const int layer = surface.Layer();
    surface.SetLayer(kShotLayer);
    auto* renderer = surface.GetComponent<holo::MeshRenderer>();
    const holo::Mesh* mesh = renderer ? renderer->DrawnMesh() : nullptr;
    const holo::Bounds bounds = mesh ? mesh->GetBounds() : holo::Bounds{};
    const float height = glm::length(surface.TransformVector({0, bounds.Size().y, 0}));
    const holo::Vec3 forward = glm::normalize(surface.TransformVector({0, 0, 1}));
    auto target = holo::RenderTexture::Create(size, size);
    holo::Node* eye = engine.CreateNode("SurfaceShot");
    eye->SetLocalRotation(surface.Rotation());
    eye->SetLocalPosition(surface.TransformPoint(bounds.center) - forward * 0.5f);
    auto* camera = eye->AddComponent<holo::Camera>();
    camera->orthographic = true;
    camera->orthographicSize = 0.5f * height;
    camera->nearClipPlane = 0.01f;
    camera->cullingMask = 1u << kShotLayer;
    camera->depth = 100.0f;
    camera->backgroundColor = holo::Color(1, 0, 1, 1);
    camera->SetTargetTexture(target);
    holo::Image shot;
    if (holo::RenderPipeline* pipeline = holo::RenderPipeline::Current()) {
        pipeline->RenderCamera(*camera);
        shot = target->ReadPixels();
    }
    if (const char* dir = std::getenv("HOLO_SHOT_DIR")) {
        static int n = 0;
        holo::SavePng(shot, std::string(dir) + "/shot" + std::to_string(n++) + ".png");
    }
    surface.SetLayer(layer);
    holo::Node::Destroy(eye);
    return shot;
}

// The bounding box of the dark pixels of a shot, in pixels.
struct DarkBox {
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    int Width() const { return maxX - minX + 1; }
    int Height() const { return maxY - minY + 1; }
    float CentreX() const { return 0.5f * static_cast<float>(minX + maxX + 1); }
    float CentreY() const { return 0.5f * static_cast<float>(minY + maxY + 1); }
    bool Empty() const { return maxX < 0; }
};
inline DarkBox FindDark(const holo::Image& shot) {
    DarkBox box;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const holo::Rgba8 p = shot.GetPixelBytes(x, y);
            if (p.r < 90 && p.g < 90 && p.b < 90) {
                box.minX = std::min(box.minX, x);
                box.maxX = std::max(box.maxX, x);
                box.minY = std::min(box.minY, y);
                box.maxY = std::max(box.maxY, y);
            }
        }
    return box;
}

}  // namespace holostage::test
