// Content drawn by code: textures from a small JSON drawing description and meshes from shape
// descriptions. Used by `holostage pack` to turn readable sources into bundles and model
// packages; output depends only on the description, so packing twice gives the same bytes.
//
// Texture description: {"size": [w, h] or n, "draw": KIND, ...} or {"layers": [desc, ...]} drawn
// over each other (alpha blended). Kinds and their members:
//   solid     "color"
//   gradient  "colors" (2 or more, evenly spaced), "direction": vertical|horizontal|diagonal
//   radial    "inner", "outer", "falloff" (exponent, default 1), "center" [u, v], "radius"
//   checker   "colors" [a, b], "count"
//   stripes   "colors" [a, b, ...], "count", "direction"
//   frame     "fill", "border", "borderWidth" (pixels), "cornerRadius" (pixels)
//   noise     "colors" [a, b], "scale" (cells across), "seed"
//   bumps     normal map of a grid of round bumps: "count", "strength"
// Colours are [r, g, b] or [r, g, b, a] in 0..1. v = 0 is the bottom row.
//
// Shape description: {"shape": KIND, ...}; kinds: box ("size" [x, y, z]), quad ("width",
// "height"; faces -z), disc ("radius", "segments"; faces -z), sphere ("radius", "segments",
// "rings"), cylinder and cone ("radius", "height", "segments"), torus ("radius", "tube",
// "segments", "sides"), plate (a rounded slab: "width", "height", "depth", "cornerRadius",
// "segments"; front faces -z). Optional "offset" [x, y, z] moves the vertices. Engine
// coordinates: left-handed, front faces clockwise, v = 0 at the bottom of a texture.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "holo/core/Json.h"
#include "holo/render/Image.h"
#include "holo/render/Mesh.h"

namespace holo::procedural {

// nullopt with `error` set when the description is not understood.
std::optional<Image> DrawTexture(const Json& description, std::string* error = nullptr);
std::shared_ptr<Mesh> BuildShape(const Json& description, std::string* error = nullptr);

}  // namespace holo::procedural
