// Inside of the graphics device, shared by the files that issue GL calls.
#pragma once

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "GpuObjects.h"
#include "holo/render/GraphicsDevice.h"
#include "holo/render/Material.h"
#include "holo/render/Mesh.h"
#include "holo/render/Texture.h"

struct SDL_Window;

namespace holo {

// A linked shader program and the locations it uses.
struct Program {
    GLuint id = 0;
    std::map<std::string, GLint, std::less<>> uniforms;
    GLint Uniform(const std::string& name) const {
        auto it = uniforms.find(name);
        return it == uniforms.end() ? -1 : it->second;
    }
};

struct PendingReadback {
    GLuint pbo = 0;
    GLsync fence = nullptr;
    int width = 0, height = 0;
    RenderTexture::ReadbackCallback callback;
    RenderTexture::ReadbackViewCallback view;  // instead of callback: no copy
};

struct GraphicsDevice::Impl {
    uint64_t id = 0;
    bool headless = true;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    SDL_Window* window = nullptr;
    void* sdlContext = nullptr;

    // Headless stand-in for the window's back buffer.
    std::unique_ptr<RenderTexture> screen;

    std::unordered_set<detail::GpuObject*> objects;
    std::vector<std::pair<HookId, std::function<void()>>> shutdownHooks;
    HookId nextHook = 0;
    std::deque<PendingReadback> readbacks;
    // Pixel-buffer objects of finished read-backs, reused by size (recorders read every frame).
    std::vector<std::pair<GLsizeiptr, GLuint>> freePbos;

    std::map<std::string, Program> programs;
    std::unordered_set<std::string> warnedShaders;
    std::shared_ptr<Texture2D> white;
    std::shared_ptr<Texture2D> flatNormal;
    GLuint streamVao = 0, streamVbo = 0, streamIbo = 0;  // 2D batches

    // --- Resources (GlResources.cpp) ---
    // Uploads when needed; returns the GL texture name (a white texture for nullptr).
    GLuint PrepareTexture(Texture* texture);
    // Makes the framebuffer of a render texture; false when it cannot be completed.
    bool PrepareTarget(RenderTexture& target);
    detail::GpuMesh* PrepareMesh(Mesh& mesh);
    // Binds a render texture's framebuffer (nullptr: the screen) and returns its size.
    bool BindTarget(RenderTexture* target, int& width, int& height);
    Image ReadTarget(RenderTexture* target, const RectInt& region);
    bool ReadTargetInto(RenderTexture& target, std::span<std::uint8_t> rgba);
    void StartReadback(RenderTexture* target, const RectInt& region,
                       RenderTexture::ReadbackCallback callback);
    void StartReadback(RenderTexture* target, const RectInt& region,
                       RenderTexture::ReadbackViewCallback view);
    // Reads a region into a pixel buffer and queues it with a fence; false when nothing is
    // there to read.
    bool QueueReadback(RenderTexture* target, const RectInt& region, PendingReadback& pending);

    // --- Shaders (Shaders.cpp) ---
    const Program* GetProgram(const std::string& shader);
    // Sets the material's uniforms and textures on a bound program; returns the cull mode.
    void ApplyMaterial(const Program& program, const Material& material,
                       Texture* override = nullptr);
    void ApplyRenderState(const Material& material, bool depthAvailable, bool flipWinding);
};

// The device's inside, or nullptr (logged once per call site's caller) when there is none.
GraphicsDevice::Impl* CurrentDeviceImpl();

// Clip a region to a w x h surface; false when nothing is left.
bool ClipRegion(RectInt& region, int width, int height);

}  // namespace holo
