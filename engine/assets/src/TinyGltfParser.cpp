// The glTF parser, compiled into this library with the options the bundle reader relies on:
// it never decodes pictures (the engine's decoder does, when a template needs them) and has no
// file system of its own (the reader refuses outside references). Built here rather than taken
// from the system's shared build so its types always match the header the reader sees.
#include "TinyGltfConfig.h"

#include <fstream>

#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
