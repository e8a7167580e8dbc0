/*
 * Turns two width:height ratios, the picture's and the surface's, into the texture scale and
 * offset that crop the picture. The surface's ratio is measured on its mesh triangles in world
 * space or handed in by the caller, and the crop is then written to the material. A ratio of 0
 * means "unknown" throughout and ends in the identity crop.
 */
#include "entities/PictureFit.h"

#include <cmath>

#include <holo/core/Node.h>
#include <holo/render/Material.h>
#include <holo/render/Mesh.h>
#include <holo/render/MeshRenderer.h>
#include <holo/render/Texture.h>

namespace holostage {

namespace {
bool Usable(float aspect) {
    return std::isfinite(aspect) && aspect > 0.0f;
}
}  // namespace

PictureCrop CentredCrop(float pictureAspect, float surfaceAspect) {
    PictureCrop crop;
    if (!Usable(pictureAspect) || !Usable(surfaceAspect))
        return crop;
    if (pictureAspect > surfaceAspect) {
        // A 2:1 picture on a square surface gets scale.x = 1 / 2 = 0.5 and offset.x = 0.25, so u
        // runs from 0.25 to 0.75.
        crop.scale.x = surfaceAspect / pictureAspect;
        crop.offset.x = 0.5f * (1.0f - crop.scale.x);
    } else {
        crop.scale.y = pictureAspect / surfaceAspect;
        crop.offset.y = 0.5f * (1.0f - crop.scale.y);
    }
    return crop;
}

float SurfaceAspect(const holo::Node& surface) {
    const auto* renderer = surface.GetComponent<holo::MeshRenderer>();
    const holo::Mesh* mesh = renderer ? renderer->DrawnMesh() : nullptr;
    if (!mesh)
        return 0.0f;
    const auto& vertices = mesh->Vertices();
    const auto& uvs = mesh->Uvs();
    if (uvs.size() != vertices.size())
        return 0.0f;
    const std::vector<uint32_t> triangles = mesh->AllTriangles();
    // How far the surface reaches per unit of u and of v, from the triangle that covers the
    // most of the texture (the steadiest estimate on a flat or gently curved surface).
    float best = 0.0f, aspect = 0.0f;
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
        const uint32_t a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size())
            continue;
        const holo::Vec2 d1 = uvs[b] - uvs[a], d2 = uvs[c] - uvs[a];
        const float det = d1.x * d2.y - d2.x * d1.y;
        // best starts at 0, so a triangle without texture area is dropped here, before anything is
        // divided by det.
        if (std::abs(det) <= best)
            continue;
        const holo::Vec3 e1 = surface.TransformVector(vertices[b] - vertices[a]);
        const holo::Vec3 e2 = surface.TransformVector(vertices[c] - vertices[a]);
        // The edges are e1 = d1.x * U + d1.y * V and e2 = d2.x * U + d2.y * V, solved here for U
        // and V. With d1 = (1, 0), d2 = (0, 1), e1 = (4, 0, 0) and e2 = (0, 2, 0), perU is 4, perV
        // is 2 and the aspect is 2.
        const float perU = glm::length((e1 * d2.y - e2 * d1.y) / det);
        const float perV = glm::length((e2 * d1.x - e1 * d2.x) / det);
        if (!Usable(perU) || !Usable(perV))
            continue;
        best = std::abs(det);
        aspect = perU / perV;
    }
    return aspect;
}

void PlacePictureFilled(holo::Material& material, const std::string& property,
                        const std::shared_ptr<holo::Texture>& texture, const holo::Node& surface) {
    PlacePictureFilled(material, property, texture, SurfaceAspect(surface));
}

void PlacePictureFilled(holo::Material& material, const std::string& property,
                        const std::shared_ptr<holo::Texture>& texture, float surfaceAspect) {
    material.SetTexture(property, texture);
    const float pictureAspect =
        texture && texture->Height() > 0
            ? static_cast<float>(texture->Width()) / static_cast<float>(texture->Height())
            : 0.0f;
    const PictureCrop crop = CentredCrop(pictureAspect, surfaceAspect);
    material.SetTextureScale(property, crop.scale);
    material.SetTextureOffset(property, crop.offset);
}

}  // namespace holostage
