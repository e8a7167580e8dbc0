// The built-in shaders and how material properties reach them.
//
// Index:
//   --- Sources ---      GLSL ES 3.00 of every shader
//   --- Programs ---     compile, link, uniform locations
//   --- Materials ---    property names per shader, textures and render state
#include <spdlog/spdlog.h>

#include <array>
#include <cmath>

#include "DeviceImpl.h"

namespace holo {

namespace {

// --- Sources ---

constexpr const char* kVertex = R"(#version 300 es
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec3 a_Normal;
layout(location = 3) in vec2 a_Uv;
layout(location = 4) in vec4 a_Color;
uniform mat4 u_Model;
uniform mat4 u_ViewProj;
uniform mat3 u_NormalMatrix;
out vec3 v_WorldPos;
out vec3 v_Normal;
out vec2 v_Uv;
out vec4 v_Color;
void main() {
    vec4 world = u_Model * vec4(a_Position, 1.0);
    v_WorldPos = world.xyz;
    v_Normal = u_NormalMatrix * a_Normal;
    v_Uv = a_Uv;
    v_Color = a_Color;
    gl_Position = u_ViewProj * world;
}
)";

// Link puts this in front of each fragment body, so the version line stands here, where GLSL
// requires it to come first, and the bodies must not repeat it. SurfaceNormal replaces a near-zero
// normal, as drawn for meshes without normals, by one from screen-space derivatives, and turns it
// round on back faces. That test depends on the winding chosen in ApplyRenderState.
constexpr const char* kFragmentHeader = R"(#version 300 es
precision highp float;
in vec3 v_WorldPos;
in vec3 v_Normal;
in vec2 v_Uv;
in vec4 v_Color;
out vec4 o_Color;
uniform vec4 _Color;
uniform sampler2D _MainTex;
uniform vec4 _MainTex_ST;
uniform float _OffsetX;
uniform vec3 u_CameraPos;
uniform vec3 u_LightDir;    // direction the key light travels
uniform vec3 u_LightColor;  // colour x intensity; black without a light
uniform vec3 u_Ambient;
vec2 BaseUv() { return v_Uv * _MainTex_ST.xy + _MainTex_ST.zw + vec2(_OffsetX, 0.0); }
vec3 SurfaceNormal() {
    vec3 n = v_Normal;
    if (dot(n, n) < 1e-8) n = cross(dFdx(v_WorldPos), dFdy(v_WorldPos));
    n = normalize(n);
    return gl_FrontFacing ? n : -n;
}
)";

// Starts from metallic and gloss values: metallic 0 gives a specular colour of 0.04 and full
// diffuse, metallic 1 gives the base colour as specular and no diffuse. The specular map is read
// after the metallic map, so it wins when both are set. Gloss maps to an exponent of 2 at 0, 64 at
// 0.5 and 2048 at 1, so higher gloss means a smaller highlight.
constexpr const char* kStandard = R"(
uniform sampler2D _BumpMap;
uniform sampler2D _MetallicGlossMap;
uniform sampler2D _SpecGlossMap;
uniform sampler2D _OcclusionMap;
uniform sampler2D _EmissionMap;
uniform float u_HasBumpMap, u_HasMetallicGlossMap, u_HasSpecGlossMap, u_HasOcclusionMap;
uniform float _BumpScale, _Metallic, _Glossiness, _GlossMapScale, _OcclusionStrength;
uniform vec4 _EmissionColor;
// Normal mapping without stored tangents: a frame from screen-space derivatives.
vec3 Perturb(vec3 n, vec2 uv, vec3 tn) {
    vec3 dp1 = dFdx(v_WorldPos), dp2 = dFdy(v_WorldPos);
    vec2 du1 = dFdx(uv), du2 = dFdy(uv);
    vec3 dp2perp = cross(dp2, n), dp1perp = cross(n, dp1);
    vec3 t = dp2perp * du1.x + dp1perp * du2.x;
    vec3 b = dp2perp * du1.y + dp1perp * du2.y;
    float inv = inversesqrt(max(max(dot(t, t), dot(b, b)), 1e-20));
    // The frame above is right-handed; our space is left-handed.
    return normalize(mat3(t * inv, -b * inv, n) * tn);
}
void main() {
    vec2 uv = BaseUv();
    vec4 base = _Color * v_Color * texture(_MainTex, uv);
    vec3 n = SurfaceNormal();
    if (u_HasBumpMap > 0.5) {
        vec3 tn = texture(_BumpMap, uv).xyz * 2.0 - 1.0;
        tn.xy *= _BumpScale;
        n = Perturb(n, uv, normalize(tn));
    }
    float metallic = _Metallic;
    float gloss = _Glossiness;
    if (u_HasMetallicGlossMap > 0.5) {
        vec4 mg = texture(_MetallicGlossMap, uv);
        metallic = mg.r;
        gloss = mg.a * _GlossMapScale;
    }
    vec3 specColor = mix(vec3(0.04), base.rgb, metallic);
    vec3 diffuse = base.rgb * (1.0 - metallic);
    if (u_HasSpecGlossMap > 0.5) {
        vec4 sg = texture(_SpecGlossMap, uv);
        specColor = sg.rgb;
        gloss = sg.a * _GlossMapScale;
        diffuse = base.rgb * (1.0 - max(specColor.r, max(specColor.g, specColor.b)));
    }
    float occlusion = 1.0;
    if (u_HasOcclusionMap > 0.5) occlusion = mix(1.0, texture(_OcclusionMap, uv).g, _OcclusionStrength);
    vec3 l = -normalize(u_LightDir);
    vec3 v = normalize(u_CameraPos - v_WorldPos);
    vec3 h = normalize(l + v);
    float ndl = max(dot(n, l), 0.0);
    float shininess = exp2(10.0 * clamp(gloss, 0.0, 1.0) + 1.0);
    float specular = pow(max(dot(n, h), 0.0), shininess) * (shininess + 8.0) / 25.1327;
    // No environment maps: reflections see a sky brighter than the ground, from the ambient.
    vec3 r = reflect(-v, n);
    vec3 env = mix(u_Ambient * 0.5, u_Ambient * 1.8 + u_LightColor * 0.2, clamp(r.y * 0.5 + 0.5, 0.0, 1.0));
    vec3 color = diffuse * (u_Ambient * occlusion + u_LightColor * ndl)
               + specColor * u_LightColor * specular * ndl
               + specColor * env * occlusion * mix(0.3, 1.0, clamp(gloss, 0.0, 1.0));
    color += texture(_EmissionMap, uv).rgb * _EmissionColor.rgb;
    o_Color = vec4(color, base.a);
}
)";

// Reads no light uniforms. The "Unlit" and "UI" entries both use this body.
constexpr const char* kUnlit = R"(
void main() { o_Color = _Color * v_Color * texture(_MainTex, BaseUv()); }
)";

// Unlit unless "_Lit" is set; then diffuse light shapes it (reliefs show their depth).
constexpr const char* kTransparent = R"(
uniform float _Lit;
void main() {
    vec4 base = _Color * v_Color * texture(_MainTex, BaseUv());
    if (_Lit > 0.5) {
        float ndl = max(dot(SurfaceNormal(), -normalize(u_LightDir)), 0.0);
        base.rgb *= u_Ambient + u_LightColor * ndl;
    }
    o_Color = base;
}
)";

// Opacity rises towards grazing angles, where the fresnel term nears 1: a tint alpha of 0.2 with
// fresnel 0.5 and no highlight gives 0.2 + 0.5 * 0.8 = 0.6. The highlight is added to alpha as
// well, so it shows even on very clear glass.
constexpr const char* kGlass = R"(
uniform float _FresnelPower, _Glossiness;
void main() {
    vec3 n = SurfaceNormal();
    vec3 v = normalize(u_CameraPos - v_WorldPos);
    vec3 l = -normalize(u_LightDir);
    vec3 h = normalize(l + v);
    float fresnel = pow(1.0 - clamp(dot(n, v), 0.0, 1.0), _FresnelPower);
    float ndl = max(dot(n, l), 0.0);
    float shininess = exp2(10.0 * clamp(_Glossiness, 0.0, 1.0) + 1.0);
    float specular = pow(max(dot(n, h), 0.0), shininess) * ndl;
    vec4 tint = _Color * v_Color * texture(_MainTex, BaseUv());
    vec3 color = tint.rgb * (u_Ambient + 0.5 * u_LightColor * ndl) + u_LightColor * specular
               + vec3(fresnel) * (u_Ambient + u_LightColor) * 0.5;
    float alpha = clamp(tint.a + fresnel * (1.0 - tint.a) + specular, 0.0, 1.0);
    o_Color = vec4(color, alpha);
}
)";

// Takes only alpha from the texture, as coverage; the colour comes from the material and the
// vertices.
constexpr const char* kText = R"(
void main() {
    o_Color = _Color * v_Color * vec4(1.0, 1.0, 1.0, texture(_MainTex, BaseUv()).a);
}
)";

// Ties a shader name to its fragment body. ApplyMaterial compares the body pointer to decide which
// properties to send, so entries sharing a body are treated alike.
struct ShaderSource {
    const char* name;
    const char* body;
    // Material properties feeding the base map, first set wins.
    std::array<const char*, 2> baseMap;
};

// The first entry must remain "Standard", because SourceFor returns it for unknown names.
constexpr ShaderSource kSources[] = {
    {"Standard", kStandard, {"_MainTex", "_BaseMap"}},
    {"Unlit", kUnlit, {"_MainTex", "_BaseMap"}},
    {"Transparent", kTransparent, {"_BaseMap", "_MainTex"}},
    {"Glass", kGlass, {"_MainTex", "_BaseMap"}},
    {"Text", kText, {"_MainTex", "_BaseMap"}},
    {"UI", kUnlit, {"_MainTex", "_BaseMap"}},
};

const ShaderSource& SourceFor(const std::string& shader) {
    for (const auto& s : kSources)
        if (shader == s.name)
            return s;
    return kSources[0];
}

// --- Programs ---

GLuint Compile(GLenum type, const std::string& source, const char* name) {
    GLuint s = glCreateShader(type);
    // glShaderSource wants the address of a pointer, hence the named variable; GL copies the text
    // during the call.
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    // On failure the log is reported, cut to fit the buffer, and 0 is returned, which Link takes
    // as the sign to stop.
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        spdlog::error("Shader '{}': compile failed: {}", name, log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Builds a complete program, or returns one without a usable id after logging the cause. The
// uniform locations are gathered here once, so drawing need not ask GL for them by name.
Program Link(const ShaderSource& src) {
    Program p;
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertex, src.name);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, std::string(kFragmentHeader) + src.body, src.name);
    // Both stages are compiled before the check, so errors in either are logged in one go.
    // Whichever stage did compile is deleted here, as no program will own it.
    if (!vs || !fs) {
        if (vs)
            glDeleteShader(vs);
        if (fs)
            glDeleteShader(fs);
        return p;
    }
    p.id = glCreateProgram();
    glAttachShader(p.id, vs);
    glAttachShader(p.id, fs);
    glLinkProgram(p.id);
    // Attached shaders are only marked for deletion; GL frees them together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
        spdlog::error("Shader '{}': link failed: {}", src.name, log);
        glDeleteProgram(p.id);
        // GetProgram reads an id of 0 as a program that cannot be used.
        p.id = 0;
        return p;
    }
    GLint count = 0;
    glGetProgramiv(p.id, GL_ACTIVE_UNIFORMS, &count);
    // Lists active uniforms only. One that a body never uses, such as the light colour in kUnlit,
    // is dropped by GL and gets no entry, which is why the setters check the location.
    for (GLint i = 0; i < count; ++i) {
        char name[128];
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(p.id, static_cast<GLuint>(i), sizeof name, &len, &size, &type, name);
        p.uniforms[std::string(name, static_cast<size_t>(len))] = glGetUniformLocation(p.id, name);
    }
    return p;
}

}  // namespace

// Returns the program for a shader name, building it on first request, or null if building failed;
// RenderCamera then skips the item.
const Program* GraphicsDevice::Impl::GetProgram(const std::string& shader) {
    std::string key = shader;
    if (!IsKnownShader(shader)) {
        // insert reports whether the name is new, so each unknown name is logged once and not on
        // every draw.
        if (warnedShaders.insert(shader).second)
            spdlog::warn("Material shader '{}' is not built in; drawn with Standard", shader);
        key = "Standard";
    }
    // Failed programs are stored too, so a broken shader is not compiled again for each item.
    // Unknown names share the "Standard" entry.
    auto it = programs.find(key);
    if (it == programs.end())
        it = programs.emplace(key, Link(SourceFor(key))).first;
    return it->second.id ? &it->second : nullptr;
}

// --- Materials ---

namespace {

// glUniform writes to the program in use, so p must already be bound with glUseProgram, as
// RenderCamera does. Uniforms the shader lacks are skipped.
void SetFloat(const Program& p, const char* name, float v) {
    if (GLint loc = p.Uniform(name); loc >= 0)
        glUniform1f(loc, v);
}
void SetVec4(const Program& p, const char* name, const Vec4& v) {
    if (GLint loc = p.Uniform(name); loc >= 0)
        glUniform4f(loc, v.x, v.y, v.z, v.w);
}

}  // namespace

// Sends a material's textures and values to p, which must be the program GetProgram returned for
// the same shader. Uniforms keep their values between draws, so a property the material leaves
// unset is still written; otherwise the previous material's value would show through.
void GraphicsDevice::Impl::ApplyMaterial(const Program& p, const Material& m, Texture* override) {
    const ShaderSource& src = SourceFor(IsKnownShader(m.Shader()) ? m.Shader() : "Standard");

    // Base map and its scale/offset.
    std::string baseName = src.baseMap[0];
    // An override takes the place of the material's base texture, but scale and offset still come
    // from the first base map name.
    Texture* base = override;
    if (!base) {
        // Scale and offset must belong to the texture found, so the name is kept with it: a
        // "Standard" material with only _BaseMap set uses _BaseMap_ST.
        for (const char* prop : src.baseMap) {
            if (auto t = m.GetTexture(prop)) {
                base = t.get();
                baseName = prop;
                break;
            }
        }
    }
    // Units are handed out in binding order and only to samplers the program has, so there are no
    // gaps: _MainTex gets 0, and the next active sampler gets 1.
    int unit = 0;
    auto bindTexture = [&](const char* uniform, Texture* texture) {
        GLint loc = p.Uniform(uniform);
        if (loc < 0)
            return;
        // The unit is made active before PrepareTexture, so that a texture bound there lands on
        // the unit the sampler is told to read.
        glActiveTexture(GL_TEXTURE0 + unit);
        PrepareTexture(texture);
        glUniform1i(loc, unit);
        ++unit;
    };
    bindTexture("_MainTex", base);
    SetVec4(p, "_MainTex_ST", m.GetVector(baseName + "_ST"));

    // _BaseColor is used only when it is set and _Color is not. With neither set, the value is
    // whatever GetColor gives for _Color.
    Color color = m.HasColor("_Color") || !m.HasColor("_BaseColor") ? m.GetColor("_Color")
                                                                    : m.GetColor("_BaseColor");
    SetVec4(p, "_Color", color);
    SetFloat(p, "_OffsetX", m.GetFloat("_OffsetX"));

    if (src.body == kStandard) {
        const char* maps[] = {"_BumpMap", "_MetallicGlossMap", "_SpecGlossMap", "_OcclusionMap"};
        for (const char* map : maps) {
            auto t = m.GetTexture(map);
            bindTexture(map, t.get());
            // Skipping the leading underscore turns "_BumpMap" into "u_HasBumpMap". The flag is
            // written as 0 for a missing map too, to undo a 1 left by the material before.
            SetFloat(p, (std::string("u_Has") + (map + 1)).c_str(), t ? 1.0f : 0.0f);
        }
        auto emission = m.GetTexture("_EmissionMap");
        bindTexture("_EmissionMap", emission.get());
        // An emission map alone glows at full strength; a colour alone glows flat.
        Vec4 emissionColor = m.HasColor("_EmissionColor") ? m.GetColor("_EmissionColor")
                                                          : (emission ? Vec4(1.0f) : Vec4(0.0f));
        SetVec4(p, "_EmissionColor", emissionColor);
        SetFloat(p, "_BumpScale", m.GetFloat("_BumpScale"));
        SetFloat(p, "_Metallic", m.GetFloat("_Metallic"));
        // Same rule as for the colour: _Smoothness counts only when it is set and _Glossiness is
        // not.
        SetFloat(p, "_Glossiness",
                 m.HasFloat("_Glossiness") || !m.HasFloat("_Smoothness")
                     ? m.GetFloat("_Glossiness")
                     : m.GetFloat("_Smoothness"));
        // Without a value the map's alpha is used unscaled.
        SetFloat(p, "_GlossMapScale",
                 m.HasFloat("_GlossMapScale") ? m.GetFloat("_GlossMapScale") : 1.0f);
        SetFloat(p, "_OcclusionStrength", m.GetFloat("_OcclusionStrength"));
    } else if (src.body == kTransparent) {
        SetFloat(p, "_Lit", m.GetFloat("_Lit"));
    } else if (src.body == kGlass) {
        SetFloat(p, "_FresnelPower", m.GetFloat("_FresnelPower"));
        SetFloat(p, "_Glossiness", m.GetFloat("_Glossiness"));
    }
    // Leaves unit 0 active, so later texture calls do not disturb the last unit used above.
    glActiveTexture(GL_TEXTURE0);
}

// Sets culling, winding, blending and depth for one draw. Each switch is written in both
// directions because GL state persists from the item before. RenderCamera calls this for each
// item, even when the material repeats, since the winding depends on the node's transform.
void GraphicsDevice::Impl::ApplyRenderState(const Material& m, bool depthAvailable,
                                            bool flipWinding) {
    // The property is a float, so it is rounded before comparing: 0 draws both sides, 1 culls
    // front faces and other values cull back faces.
    const int cull = static_cast<int>(std::lround(m.GetFloat("_Cull")));
    if (cull == 0) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(cull == 1 ? GL_FRONT : GL_BACK);
    }
    // Clockwise faces are the front here, the reverse of GL's default; a mirrored model swaps
    // that, or its inside would be shown.
    glFrontFace(flipWinding ? GL_CCW : GL_CW);
    const bool transparent = m.IsTransparent();
    if (transparent) {
        glEnable(GL_BLEND);
        // Alpha has its own factors so that the target gathers coverage: 0.5 drawn over 0.5 gives
        // 0.5 + 0.5 * 0.5 = 0.75, where the colour factors would give 0.5. An opaque target stays
        // at 1.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    if (depthAvailable) {
        glEnable(GL_DEPTH_TEST);
        // Equal depth passes, so a surface drawn again at the same depth still shows.
        glDepthFunc(GL_LEQUAL);
        // An explicit _ZWrite wins. Otherwise only opaque materials write depth, so that
        // transparent ones do not hide what is drawn behind them later.
        const bool zwrite = m.HasFloat("_ZWrite") ? m.GetFloat("_ZWrite") > 0.5f : !transparent;
        glDepthMask(zwrite ? GL_TRUE : GL_FALSE);
    } else {
        // With the depth test off GL writes no depth either, so the mask needs no change here.
        glDisable(GL_DEPTH_TEST);
    }
}

}  // namespace holo
