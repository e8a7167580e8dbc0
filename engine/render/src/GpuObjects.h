// GPU halves of meshes and textures. Each is owned by its CPU object and registered with the
// device that made it; the device frees whatever is still registered at shutdown and reports it
// as a leak, after which the owner's destructor has nothing left to free.
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace holo::detail {

class GpuObject {
public:
    GpuObject(const char* kind, std::string label);
    virtual ~GpuObject();
    GpuObject(const GpuObject&) = delete;
    GpuObject& operator=(const GpuObject&) = delete;

    // Deletes the GL names; called with the device's context current.
    virtual void Free() = 0;
    virtual std::size_t Bytes() const = 0;
    // Whether the device that made this object is still alive (and so its names are valid).
    bool Live() const;
    void Orphan() { m_device = 0; }

    const char* kind;
    std::string label;

private:
    uint64_t m_device = 0;
};

struct GpuMesh final : GpuObject {
    explicit GpuMesh(std::string label) : GpuObject("mesh", std::move(label)) {}
    ~GpuMesh() override {
        if (Live())
            Free();
    }
    void Free() override;
    std::size_t Bytes() const override { return bytes; }

    struct Range {
        uint32_t first = 0;  // index offset
        uint32_t count = 0;  // 0: sub-mesh skipped (empty or invalid)
    };
    GLuint vao = 0, vbo = 0, ibo = 0;
    std::vector<Range> ranges;
    bool hasNormals = false, hasTangents = false, hasUvs = false, hasColors = false;
    uint64_t version = 0;
    std::size_t bytes = 0;
};

struct GpuTexture final : GpuObject {
    explicit GpuTexture(std::string label) : GpuObject("texture", std::move(label)) {}
    ~GpuTexture() override {
        if (Live())
            Free();
    }
    void Free() override;
    std::size_t Bytes() const override { return bytes; }

    GLuint texture = 0;
    GLuint fbo = 0;
    GLuint depth = 0;        // owned
    GLuint sharedDepth = 0;  // another target's, attached here
    int width = 0, height = 0;
    uint64_t version = 0;
    std::size_t bytes = 0;
    bool mipmapped = false;
};

}  // namespace holo::detail
