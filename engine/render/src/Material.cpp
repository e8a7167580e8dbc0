/*
 * Keeps a material's textures, colours, floats and vectors in maps keyed by property name, and
 * answers reads of unset ones with defaults. Float and colour defaults depend on the shader name,
 * so the same unset property can read differently on two materials. One shader table decides which
 * names are known and which queue each gets, unless the material carries its own queue value.
 */
#include "holo/render/Material.h"

#include <atomic>

#include "holo/render/Texture.h"

namespace holo {

namespace {

struct ShaderInfo {
    const char* name;
    int queue;
};

// Names are matched exactly, including case. A new row is enough for IsKnownShader and
// RenderQueueValue, but its property defaults live separately in DefaultFloat and DefaultColor.
constexpr ShaderInfo kShaders[] = {
    {"Standard", 2000}, {"Unlit", 2000}, {"Transparent", 3000},
    {"Glass", 3000},    {"Text", 3000},  {"UI", 3000},
};

// What a shader reads when a property is not set.
float DefaultFloat(const std::string& shader, const std::string& p) {
    // Only names listed here have a special default; others read 0. An unset _Glossiness gives 0.9
    // on Glass and 0.5 elsewhere.
    if (p == "_Glossiness")
        return shader == "Glass" ? 0.9f : 0.5f;
    if (p == "_BumpScale" || p == "_OcclusionStrength")
        return 1.0f;
    if (p == "_FresnelPower")
        return 3.0f;
    if (p == "_Cull")
        return (shader == "Text" || shader == "UI") ? 0.0f : 2.0f;
    return 0.0f;
}

Color DefaultColor(const std::string& shader, const std::string& p) {
    if (p == "_Color")
        return shader == "Glass" ? Color(0.85f, 0.92f, 1.0f, 0.2f) : Color(1.0f);
    return Color(0.0f);
}

}  // namespace

bool IsKnownShader(const std::string& shader) {
    for (const auto& s : kShaders)
        if (shader == s.name)
            return true;
    return false;
}

// The atomic increment gives concurrent callers different numbers. The first result is 1.
std::uint64_t Material::SerialNumber::Next() {
    static std::atomic<std::uint64_t> next{0};
    return ++next;
}

// The shader name is stored unchecked; an unknown one still works and gets queue 2000.
Material::Material(std::string shader) : name("Material"), m_shader(std::move(shader)) {}

std::shared_ptr<Material> Material::Create(std::string shader) {
    return std::make_shared<Material>(std::move(shader));
}

int Material::RenderQueueValue() const {
    // A stored override wins over the table even when it is 0, since the test asks whether a value
    // is present.
    if (m_renderQueue)
        return *m_renderQueue;
    for (const auto& s : kShaders)
        if (m_shader == s.name)
            return s.queue;
    return 2000;
}

void Material::SetTexture(const std::string& property, std::shared_ptr<Texture> texture) {
    // Null removes the entry instead of storing it, so HasTexture does not report a texture that
    // was set to null.
    if (texture)
        m_textures[property] = std::move(texture);
    else
        m_textures.erase(property);
}

std::shared_ptr<Texture> Material::GetTexture(const std::string& property) const {
    auto it = m_textures.find(property);
    return it == m_textures.end() ? nullptr : it->second;
}

bool Material::HasTexture(const std::string& property) const {
    return m_textures.contains(property);
}

Color Material::GetColor(const std::string& property) const {
    auto it = m_colors.find(property);
    return it == m_colors.end() ? DefaultColor(m_shader, property) : it->second;
}

float Material::GetFloat(const std::string& property) const {
    auto it = m_floats.find(property);
    return it == m_floats.end() ? DefaultFloat(m_shader, property) : it->second;
}

Vec4 Material::GetVector(const std::string& property) const {
    auto it = m_vectors.find(property);
    if (it != m_vectors.end())
        return it->second;
    // Texture scale/offset reads as identity when unset.
    if (property.size() > 3 && property.ends_with("_ST"))
        return Vec4(1, 1, 0, 0);
    return Vec4(0.0f);
}

bool Material::HasProperty(const std::string& property) const {
    return HasTexture(property) || HasColor(property) || HasFloat(property) || HasVector(property);
}

void Material::SetTextureScale(const std::string& property, const Vec2& scale) {
    // Scale and offset share one vector, so the other half is read first and kept. On an unset
    // property, scale (2, 3) stores (2, 3, 0, 0); a later offset (0.5, 0) makes it (2, 3, 0.5, 0).
    Vec4 st = GetVector(property + "_ST");
    st.x = scale.x;
    st.y = scale.y;
    m_vectors[property + "_ST"] = st;
}

void Material::SetTextureOffset(const std::string& property, const Vec2& offset) {
    Vec4 st = GetVector(property + "_ST");
    st.z = offset.x;
    st.w = offset.y;
    m_vectors[property + "_ST"] = st;
}

}  // namespace holo
