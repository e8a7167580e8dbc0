// The glTF parser, compiled into this library with the options the bundle reader relies on:
// it never decodes pictures (the engine's decoder does, when a template needs them) and has no
// file system of its own (the reader refuses outside references).
#include <fstream>

#define TINYGLTF_IMPLEMENTATION
#include "TinyGltf.h"
