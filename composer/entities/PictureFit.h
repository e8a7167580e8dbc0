// Placing a picture on a surface so that it fills the surface and keeps its shape: the part
// that does not fit is cropped evenly from both sides, never squashed. Used for template
// picture slots and hologram picture surfaces. Main thread.
#pragma once

#include <memory>
#include <string>

#include <holo/core/Math.h>

namespace holo {
class Material;
class Node;
class Texture;
}  // namespace holo

namespace holostage {

// Texture scale and offset (the material's "T_ST") that show the centred part of a picture of
// width:height `pictureAspect` on a surface of width:height `surfaceAspect`. Identity when
// either aspect is unknown (zero, negative or not finite).
struct PictureCrop {
    holo::Vec2 scale{1.0f, 1.0f};
    holo::Vec2 offset{0.0f, 0.0f};
};
PictureCrop CentredCrop(float pictureAspect, float surfaceAspect);

// The width:height of the area texture coordinates 0..1 cover on the node's mesh as drawn (the
// node's world scale included); 0 when the node has no mesh with texture coordinates.
float SurfaceAspect(const holo::Node& surface);

// Sets `texture` as `property` of `material` with the centred crop for `surface` as it is drawn
// now.
void PlacePictureFilled(holo::Material& material, const std::string& property,
                        const std::shared_ptr<holo::Texture>& texture, const holo::Node& surface);
// The same for a surface of width:height `surfaceAspect` measured earlier: a surface that an
// animation moves is measured once, where its content placed it, so that the crop does not
// depend on the frame the picture happens to arrive in.
void PlacePictureFilled(holo::Material& material, const std::string& property,
                        const std::shared_ptr<holo::Texture>& texture, float surfaceAspect);

}  // namespace holostage
