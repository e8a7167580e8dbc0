// A material: the name of a built-in shader plus named properties (textures, colours, floats,
// vectors). Shared-owned (std::shared_ptr<Material>); copying one gives an independent copy
// that shares the textures. Main thread only.
//
// Shaders and the properties they read (anything else is kept and ignored):
//   "Standard"     lit: "_Color", "_MainTex" (or "_BaseMap"), "_BumpMap" + "_BumpScale",
//                  "_MetallicGlossMap" (r metallic, a gloss), "_SpecGlossMap" (rgb specular,
//                  a gloss), "_Metallic", "_Glossiness", "_OcclusionMap" + "_OcclusionStrength",
//                  "_EmissionMap", "_EmissionColor"
//   "Unlit"        "_Color" x "_MainTex" (or "_BaseMap")
//   "Transparent"  alpha blended: "_Color" x "_BaseMap" (or "_MainTex"); unlit unless
//                  "_Lit" is 1, then diffuse-lit by the key light and ambient
//   "Glass"        alpha blended, fresnel-lit: "_Color", "_FresnelPower", "_Glossiness"
//   "Text"         alpha blended: "_Color" x vertex colour, alpha from "_MainTex"'s alpha
//   "UI"           alpha blended: "_Color" x vertex colour x "_MainTex"
// Every texture T may have "T_ST" (x, y scale; z, w offset); "_OffsetX" adds to u of the base map.
// "_Cull" picks the culled faces: 0 none, 1 front, 2 back (default back; Text and UI none).
#pragma once

#include <cstdint>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "holo/core/Math.h"

namespace holo {

class Texture;

enum class RenderQueue : int {
    Geometry = 2000,
    AlphaTest = 2450,
    Transparent = 3000,
    Overlay = 4000
};

class Material {
public:
    explicit Material(std::string shader = "Standard");
    static std::shared_ptr<Material> Create(std::string shader = "Standard");
    // An independent copy (properties copied, textures shared).
    std::shared_ptr<Material> Copy() const { return std::make_shared<Material>(*this); }

    std::string name;
    // Increases with every material made (copies included); orders draws the same way on every
    // run, where addresses would not.
    std::uint64_t Serial() const { return m_serial.value; }

    const std::string& Shader() const { return m_shader; }
    void SetShader(std::string shader) { m_shader = std::move(shader); }
    // Queue from the shader unless set here; 2500 and above draw blended, back to front.
    int RenderQueueValue() const;
    void SetRenderQueue(int queue) { m_renderQueue = queue; }
    bool IsTransparent() const { return RenderQueueValue() >= 2500; }

    // --- Properties ---
    void SetTexture(const std::string& property, std::shared_ptr<Texture> texture);
    std::shared_ptr<Texture> GetTexture(const std::string& property) const;
    void SetColor(const std::string& property, const Color& c) { m_colors[property] = c; }
    Color GetColor(const std::string& property) const;
    void SetFloat(const std::string& property, float v) { m_floats[property] = v; }
    float GetFloat(const std::string& property) const;
    void SetVector(const std::string& property, const Vec4& v) { m_vectors[property] = v; }
    Vec4 GetVector(const std::string& property) const;
    bool HasTexture(const std::string& property) const;
    bool HasColor(const std::string& property) const { return m_colors.contains(property); }
    bool HasFloat(const std::string& property) const { return m_floats.contains(property); }
    bool HasVector(const std::string& property) const { return m_vectors.contains(property); }
    // True when any kind of property by that name is set.
    bool HasProperty(const std::string& property) const;

    void SetTextureScale(const std::string& property, const Vec2& scale);
    void SetTextureOffset(const std::string& property, const Vec2& offset);

    // "_MainTex" and "_Color".
    std::shared_ptr<Texture> mainTexture() const { return GetTexture("_MainTex"); }
    void SetMainTexture(std::shared_ptr<Texture> t) { SetTexture("_MainTex", std::move(t)); }
    Color color() const { return GetColor("_Color"); }
    void SetColorMain(const Color& c) { SetColor("_Color", c); }

    const std::map<std::string, std::shared_ptr<Texture>>& Textures() const { return m_textures; }
    const std::map<std::string, Color>& Colors() const { return m_colors; }
    const std::map<std::string, float>& Floats() const { return m_floats; }
    const std::map<std::string, Vec4>& Vectors() const { return m_vectors; }

private:
    struct SerialNumber {
        std::uint64_t value = Next();
        SerialNumber() = default;
        SerialNumber(const SerialNumber&) : value(Next()) {}
        SerialNumber& operator=(const SerialNumber&) { return *this; }
        static std::uint64_t Next();
    };
    SerialNumber m_serial;
    std::string m_shader;
    std::optional<int> m_renderQueue;
    std::map<std::string, std::shared_ptr<Texture>> m_textures;
    std::map<std::string, Color> m_colors;
    std::map<std::string, float> m_floats;
    std::map<std::string, Vec4> m_vectors;
};

// Names of the built-in shaders; a material naming another shader draws with "Standard" and logs
// a warning once.
bool IsKnownShader(const std::string& shader);

}  // namespace holo
