// The glTF parser as this library builds it (see TinyGltfParser.cpp). Include this, never
// <tiny_gltf.h> directly: the options must be the same in every file. The parser lives in a
// namespace of its own so it never mixes with the system's shared build, which other code of
// the executable may use.
#pragma once

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#define tinygltf holo_tinygltf
// clang-format off
#include <tiny_gltf.h>
// clang-format on
