// Uploads of meshes and textures, render targets and read-back.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

#include "DeviceImpl.h"

namespace holo {

namespace {

// Keeps the caller's framebuffer and viewport: targets are made and read in the middle of
// drawing into another one (a render texture first used as a material texture).
class FramebufferScope {
public:
    FramebufferScope() {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_fbo);
        glGetIntegerv(GL_VIEWPORT, m_viewport);
    }
    // Binds the saved framebuffer for both drawing and reading; a separate read binding is not
    // kept.
    ~FramebufferScope() {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_fbo));
        glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
    }

private:
    GLint m_fbo = 0;
    GLint m_viewport[4] = {};
};

// GL accepts mipmap filters for minification only. A minifying filter that expects mipmaps on a
// texture without them makes the texture incomplete, so those cases fall back to the plain
// filters.
GLint GlFilter(FilterMode f, bool mipmapped, bool minify) {
    if (f == FilterMode::Point)
        return minify && mipmapped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    if (!minify || !mipmapped)
        return GL_LINEAR;
    return f == FilterMode::Trilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
}

GLint GlWrap(TextureWrap w) {
    switch (w) {
        case TextureWrap::Repeat:
            return GL_REPEAT;
        case TextureWrap::Mirror:
            return GL_MIRRORED_REPEAT;
        default:
            return GL_CLAMP_TO_EDGE;
    }
}

// Acts on whatever is bound to GL_TEXTURE_2D, so t must be bound first. PrepareTexture calls it
// every time, so a changed filter or wrap mode takes effect without a new upload.
void SetSampling(const Texture& t, bool mipmapped) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GlFilter(t.filterMode, mipmapped, true));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GlFilter(t.filterMode, mipmapped, false));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GlWrap(t.wrapMode));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GlWrap(t.wrapMode));
}

}  // namespace

// --- Textures ---

GLuint GraphicsDevice::Impl::PrepareTexture(Texture* texture) {
    // Null, an unusable image and a render texture that cannot be made all end up at this 1x1
    // white texture, which leaves colours unchanged when multiplied in. The device keeps it after
    // the first use.
    if (!texture) {
        if (!white) {
            white = std::make_shared<Texture2D>(Image(1, 1, Rgba8{255, 255, 255, 255}));
            white->name = "White";
        }
        texture = white.get();
    }
    if (auto* rt = dynamic_cast<RenderTexture*>(texture)) {
        if (!PrepareTarget(*rt))
            return PrepareTexture(nullptr);
        // PrepareTarget returns early without binding when the target is already made, so the bind
        // is needed here.
        glBindTexture(GL_TEXTURE_2D, rt->Gpu()->texture);
        SetSampling(*rt, false);
        return rt->Gpu()->texture;
    }
    auto* t2d = static_cast<Texture2D*>(texture);
    const Image& image = t2d->GetImage();
    // The upload reads width x height x 4 bytes from the pixels, so an image with any other byte
    // count must not reach it.
    if (image.Empty() || image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4)
        return PrepareTexture(nullptr);

    detail::GpuTexture* gpu = t2d->Gpu();
    // Names made by an earlier device mean nothing in this context, so such an object is replaced.
    // The new one starts at size 0x0, which makes the upload below allocate storage.
    if (!gpu || !gpu->Live()) {
        auto fresh = std::make_unique<detail::GpuTexture>(t2d->name);
        gpu = fresh.get();
        glGenTextures(1, &gpu->texture);
        t2d->SetGpu(std::move(fresh));
    }
    glBindTexture(GL_TEXTURE_2D, gpu->texture);
    if (gpu->version != t2d->Version()) {
        if (gpu->width != image.width || gpu->height != image.height) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, image.pixels.data());
            gpu->width = image.width;
            gpu->height = image.height;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA,
                            GL_UNSIGNED_BYTE, image.pixels.data());
        }
        gpu->mipmapped = t2d->HasMipmaps();
        if (gpu->mipmapped)
            glGenerateMipmap(GL_TEXTURE_2D);
        // A full mipmap chain adds about a third: a 256x256 image of 262144 bytes counts as 349525
        // with mipmaps.
        gpu->bytes = image.pixels.size() * (gpu->mipmapped ? 4 : 3) / 3;
        gpu->version = t2d->Version();
    }
    SetSampling(*t2d, gpu->mipmapped);
    return gpu->texture;
}

bool GraphicsDevice::Impl::PrepareTarget(RenderTexture& target) {
    // A shared depth buffer follows its owner: made with it, and made again when it is.
    RenderTexture* owner = target.DepthOwner().get();
    // The owner is prepared first so that its depth name is up to date. An owner of another size,
    // or one that fails, is not used, and the target then gets a depth buffer of its own if it
    // wants one.
    if (owner && (owner->Width() != target.Width() || owner->Height() != target.Height() ||
                  !PrepareTarget(*owner)))
        owner = nullptr;
    const GLuint sharedDepth = owner ? owner->Gpu()->depth : 0;
    detail::GpuTexture* gpu = target.Gpu();
    // The usual path: nothing to do while size and shared depth name still match. An owner made
    // again has another depth name, which fails the last test and rebuilds this target too.
    if (gpu && gpu->Live() && gpu->fbo && gpu->width == target.Width() &&
        gpu->height == target.Height() && gpu->sharedDepth == sharedDepth)
        return true;
    if (target.Width() <= 0 || target.Height() <= 0)
        return false;
    FramebufferScope keep;
    auto fresh = std::make_unique<detail::GpuTexture>(target.name);
    gpu = fresh.get();
    gpu->width = target.Width();
    gpu->height = target.Height();
    glGenTextures(1, &gpu->texture);
    glBindTexture(GL_TEXTURE_2D, gpu->texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, gpu->width, gpu->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    SetSampling(target, false);
    glGenFramebuffers(1, &gpu->fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, gpu->fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gpu->texture, 0);
    gpu->bytes = static_cast<size_t>(gpu->width) * gpu->height * 4;
    // Recorded in sharedDepth and not in depth, so GpuTexture::Free leaves the buffer to its owner
    // and its bytes are not counted twice.
    if (sharedDepth) {
        gpu->sharedDepth = sharedDepth;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  sharedDepth);
    } else if (target.HasDepth()) {
        glGenRenderbuffers(1, &gpu->depth);
        glBindRenderbuffer(GL_RENDERBUFFER, gpu->depth);
        glRenderbufferStorage(
            GL_RENDERBUFFER, target.DepthBits() <= 16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24,
            gpu->width, gpu->height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gpu->depth);
        gpu->bytes += static_cast<size_t>(gpu->width) * gpu->height * 4;
    }
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // The new target starts cleared, as a fresh texture reads.
    glViewport(0, 0, gpu->width, gpu->height);
    glClearColor(0, 0, 0, 0);
    // glClear obeys the depth mask, which Draw2D::Draw leaves off until End.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | (target.HasDepth() ? GL_DEPTH_BUFFER_BIT : 0));
    // The new names were generated while any old object still held its own, so the new depth name
    // differs from the one that sharing targets remember.
    target.SetGpu(std::move(fresh));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        spdlog::error("GraphicsDevice: render texture '{}' ({}x{}) incomplete (0x{:x})",
                      target.name, target.Width(), target.Height(), status);
        return false;
    }
    return true;
}

// A null target means the screen texture if the device has one, otherwise framebuffer 0. The size
// is written only on success, and the viewport is left to the caller.
bool GraphicsDevice::Impl::BindTarget(RenderTexture* target, int& width, int& height) {
    if (!target && screen)
        target = screen.get();
    if (!target) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        width = GraphicsDevice::Current()->ScreenWidth();
        height = GraphicsDevice::Current()->ScreenHeight();
        return true;
    }
    if (!PrepareTarget(*target))
        return false;
    glBindFramebuffer(GL_FRAMEBUFFER, target->Gpu()->fbo);
    width = target->Width();
    height = target->Height();
    return true;
}

Image GraphicsDevice::Impl::ReadTarget(RenderTexture* target, const RectInt& region) {
    FramebufferScope keep;
    int w = 0, h = 0;
    if (!BindTarget(target, w, h))
        return {};
    RectInt r = region;
    // A region partly outside is cut down, so the image can be smaller than asked for: 32x32 at
    // 50,50 of a 64x64 target gives 14x14.
    if (!ClipRegion(r, w, h)) {
        spdlog::error("GraphicsDevice: read-back region {},{} {}x{} lies outside the {}x{} target",
                      region.x, region.y, region.width, region.height, w, h);
        return {};
    }
    Image image(r.width, r.height);
    glReadPixels(r.x, r.y, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    return image;
}

bool GraphicsDevice::Impl::ReadTargetInto(RenderTexture& target, std::span<std::uint8_t> rgba) {
    FramebufferScope keep;
    int w = 0, h = 0;
    if (!BindTarget(&target, w, h))
        return false;
    // glReadPixels writes w x h x 4 bytes without knowing the length of the span, so the size must
    // match exactly.
    if (rgba.size() != static_cast<std::size_t>(w) * h * 4) {
        spdlog::error("GraphicsDevice: a {}x{} target read into {} bytes", w, h, rgba.size());
        return false;
    }
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return true;
}

// Starts a copy into a pixel buffer and returns without waiting; GraphicsDevice::PollReadbacks
// delivers it later. p is moved from only on success, so after a false return the caller can still
// use its callback.
bool GraphicsDevice::Impl::QueueReadback(RenderTexture* target, const RectInt& region,
                                         PendingReadback& p) {
    FramebufferScope keep;
    int w = 0, h = 0;
    RectInt r = region;
    if (!BindTarget(target, w, h) || !ClipRegion(r, w, h)) {
        spdlog::error("GraphicsDevice: asynchronous read-back of {},{} {}x{} has nothing to read",
                      region.x, region.y, region.width, region.height);
        return false;
    }
    p.width = r.width;
    p.height = r.height;
    const auto size = static_cast<GLsizeiptr>(r.width) * r.height * 4;
    auto reuse = std::find_if(freePbos.begin(), freePbos.end(),
                              [size](const auto& b) { return b.first == size; });
    if (reuse != freePbos.end()) {
        p.pbo = reuse->second;
        freePbos.erase(reuse);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, p.pbo);
    } else {
        glGenBuffers(1, &p.pbo);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, p.pbo);
        glBufferData(GL_PIXEL_PACK_BUFFER, size, nullptr, GL_STREAM_READ);
    }
    // With a pack buffer bound, the last argument is an offset into that buffer and not a pointer.
    glReadPixels(r.x, r.y, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Left bound, the buffer would make the glReadPixels in ReadTarget take its image pointer for
    // an offset.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Placed after the read so that it signals only once the copy is complete. The flush sends
    // both to the GPU.
    p.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    readbacks.push_back(std::move(p));
    return true;
}

// A request that cannot be queued is answered at once, inside this call, with an empty image.
void GraphicsDevice::Impl::StartReadback(RenderTexture* target, const RectInt& region,
                                         RenderTexture::ReadbackCallback callback) {
    PendingReadback p;
    p.callback = std::move(callback);
    if (!QueueReadback(target, region, p) && p.callback)
        p.callback(Image{});
}

// As above, with an empty span on failure. On success the span points into a mapped buffer and is
// valid only during the call.
void GraphicsDevice::Impl::StartReadback(RenderTexture* target, const RectInt& region,
                                         RenderTexture::ReadbackViewCallback view) {
    PendingReadback p;
    p.view = std::move(view);
    if (!QueueReadback(target, region, p) && p.view)
        p.view({});
}

// --- Meshes ---

detail::GpuMesh* GraphicsDevice::Impl::PrepareMesh(Mesh& mesh) {
    detail::GpuMesh* gpu = mesh.Gpu();
    if (gpu && gpu->Live() && gpu->version == mesh.Version())
        return gpu;
    // When only the contents changed, the existing names are kept and refilled.
    if (!gpu || !gpu->Live()) {
        auto fresh = std::make_unique<detail::GpuMesh>(mesh.name);
        gpu = fresh.get();
        glGenVertexArrays(1, &gpu->vao);
        glGenBuffers(1, &gpu->vbo);
        glGenBuffers(1, &gpu->ibo);
        mesh.SetGpu(std::move(fresh));
    }
    const size_t n = mesh.VertexCount();
    // An optional array is used only with exactly one element per vertex; a shorter one would make
    // the upload read past its end. An empty array just means the attribute is absent, so it is
    // not logged.
    auto usable = [&](size_t count, const char* what) {
        if (count == 0)
            return false;
        if (count != n) {
            spdlog::warn("Mesh '{}': {} {} for {} vertices; ignored", mesh.name, count, what, n);
            return false;
        }
        return true;
    };
    gpu->hasNormals = usable(mesh.Normals().size(), "normals");
    gpu->hasTangents = usable(mesh.Tangents().size(), "tangents");
    gpu->hasUvs = usable(mesh.Uvs().size(), "uvs");
    gpu->hasColors = usable(mesh.Colors().size(), "colours");

    // The arrays lie one after another, not interleaved. Four vertices with normals and uvs put
    // positions at byte 0, normals at 48 and uvs at 96, 128 bytes in all.
    const size_t posBytes = n * sizeof(Vec3);
    const size_t nrmBytes = gpu->hasNormals ? n * sizeof(Vec3) : 0;
    const size_t tanBytes = gpu->hasTangents ? n * sizeof(Vec4) : 0;
    const size_t uvBytes = gpu->hasUvs ? n * sizeof(Vec2) : 0;
    const size_t colBytes = gpu->hasColors ? n * sizeof(Color) : 0;
    const size_t total = posBytes + nrmBytes + tanBytes + uvBytes + colBytes;

    glBindVertexArray(gpu->vao);
    glBindBuffer(GL_ARRAY_BUFFER, gpu->vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(total), nullptr, GL_STATIC_DRAW);
    size_t offset = 0;
    auto attribute = [&](GLuint loc, GLint comps, const void* data, size_t bytes) {
        if (bytes == 0) {
            // The vertex array outlives a version, so an attribute the mesh no longer has must be
            // switched off.
            glDisableVertexAttribArray(loc);
            return;
        }
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset),
                        static_cast<GLsizeiptr>(bytes), data);
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, comps, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(offset));
        offset += bytes;
    };
    attribute(0, 3, mesh.Vertices().data(), posBytes);
    attribute(1, 3, mesh.Normals().data(), nrmBytes);
    attribute(2, 4, mesh.Tangents().data(), tanBytes);
    attribute(3, 2, mesh.Uvs().data(), uvBytes);
    attribute(4, 4, mesh.Colors().data(), colBytes);

    std::vector<uint32_t> indices;
    // Every sub-mesh keeps its slot, with count 0 if it is skipped below, so ranges can be indexed
    // by sub-mesh number.
    gpu->ranges.assign(static_cast<size_t>(mesh.SubMeshCount()), {});
    for (int s = 0; s < mesh.SubMeshCount(); ++s) {
        const auto& tri = mesh.Triangles(s);
        const size_t count = tri.size() - tri.size() % 3;
        bool valid = true;
        for (size_t i = 0; i < count && valid; ++i) valid = tri[i] < n;
        if (!valid) {
            spdlog::warn("Mesh '{}': sub-mesh {} indexes past its {} vertices; not drawn",
                         mesh.name, s, n);
            continue;
        }
        // Counted in indices, not bytes: sub-meshes of 6 and 3 indices give {0, 6} and {6, 3}.
        gpu->ranges[s] = {static_cast<uint32_t>(indices.size()), static_cast<uint32_t>(count)};
        indices.insert(indices.end(), tri.begin(), tri.begin() + static_cast<long>(count));
    }
    // Must happen while the vertex array is bound, since it records the index buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu->ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4),
                 indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    gpu->bytes = total + indices.size() * 4;
    gpu->version = mesh.Version();
    return gpu;
}

}  // namespace holo
