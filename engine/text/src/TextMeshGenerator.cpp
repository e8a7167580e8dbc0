/*
 * Builds a node tree of extruded 3D letters, one child per visible glyph. Build shapes the text
 * line by line, fetches a mesh for each glyph from GlyphMesh, and afterwards aligns the lines and
 * centres the block on the root's origin. GlyphMesh keeps a cache of weak references, so equal
 * glyphs share a mesh while something still holds it. LetterBounds and FitInside work on a
 * finished tree and scale it into a box. The default materials are used where the settings name
 * none, and have to be non-null because Build copies them unchecked.
 */
#include "holo/text/TextMeshGenerator.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <limits>

#include "holo/render/MeshFilter.h"
#include "holo/render/MeshRenderer.h"
#include "holo/text/GlyphGeometry.h"
#include "holo/text/Utf8.h"

namespace holo {

namespace {

std::shared_ptr<Material> MakeDefaultMaterial(const char* name, const Color& color) {
    auto material = Material::Create("Standard");
    material->name = name;
    material->SetColor("_Color", color);
    material->SetFloat("_Glossiness", 0.35f);
    return material;
}

// Compares the glyph with the ones this face maps the five emoji skin tone modifiers to, since a
// shaped glyph carries only its index.
bool IsSkinToneSwatch(const FontFace& face, uint32_t glyph) {
    for (char32_t tone = 0x1F3FB; tone <= 0x1F3FF; ++tone)
        if (face.GlyphIndex(tone) == glyph)
            return true;
    return false;
}

}  // namespace

TextMeshGenerator::TextMeshGenerator(FontLibrary& fonts) : m_fonts(fonts) {
    m_defaults.material = MakeDefaultMaterial("TextFace", Color(1, 1, 1, 1));
    // Walls a shade darker than the faces, so the letters read as solids from the front.
    m_defaults.edgeMaterial = MakeDefaultMaterial("TextEdge", Color(0.72f, 0.72f, 0.72f, 1));
}

// Created on the first call and shared by all callers, so a default material set on it affects
// whatever is built through it later.
TextMeshGenerator& TextMeshGenerator::Default() {
    static TextMeshGenerator generator;
    return generator;
}

// Refusing null keeps the default usable for Build. Texts that already exist hold their own copies
// and don't change.
void TextMeshGenerator::SetDefaultMaterial(std::shared_ptr<Material> material) {
    if (!material) {
        spdlog::warn("3D text: a missing default material is ignored");
        return;
    }
    m_defaults.material = std::move(material);
}

void TextMeshGenerator::SetDefaultEdgeMaterial(std::shared_ptr<Material> material) {
    if (!material) {
        spdlog::warn("3D text: a missing default edge material is ignored");
        return;
    }
    m_defaults.edgeMaterial = std::move(material);
}

std::shared_ptr<Mesh> TextMeshGenerator::GlyphMesh(const FontFace& face, uint32_t glyph,
                                                   const TextMeshSettings& settings) const {
    // Clamped before the key is made, so settings that clamp to the same values share one cache
    // entry.
    const float size = std::max(settings.size, 1e-4f);
    const float depth = std::max(settings.depth, 1e-4f);
    const float tolerance = std::clamp(settings.tolerance, 1e-4f, 0.1f);
    const MeshKey key{face.Id(), glyph, size, depth, tolerance, settings.smoothAngle};
    if (auto it = m_meshes.find(key); it != m_meshes.end())
        if (auto mesh = it->second.lock())
            return mesh;

    // The tolerance applies before scaling, so a glyph has the same number of contour points at
    // every size, and the deviation from the true curve grows with the size.
    GlyphOutline outline = face.Outline(glyph, tolerance);
    for (auto& contour : outline.contours)
        for (Vec2& p : contour) p *= size;
    const Triangulation fill = TriangulateOutline(outline);
    // Glyphs without an area, such as a space, end here; Build takes null as "advance only".
    if (fill.triangles.empty())
        return nullptr;
    // Depth is a fraction of the size: size 5 and depth 0.2 pass -0.5 and 1, which centres the
    // letter on z = 0.
    const SolidMesh solid =
        ExtrudeTriangulation(fill, {-depth * size * 0.5f, depth * size, settings.smoothAngle});

    auto mesh = std::make_shared<Mesh>(face.FamilyName() + " glyph " + std::to_string(glyph));
    mesh->SetVertices(solid.positions);
    mesh->SetNormals(solid.normals);
    mesh->SetUvs(solid.uvs);
    // Submesh 0 is the faces and 1 the walls; Build lists its two materials in the same order.
    mesh->SetTriangles(solid.faces, 0);
    mesh->SetTriangles(solid.walls, 1);
    mesh->RecalculateBounds();
    // Dead entries are dropped only when a mesh is added, which keeps the map from growing with
    // every size ever used.
    std::erase_if(m_meshes, [](const auto& entry) { return entry.second.expired(); });
    m_meshes[key] = mesh;
    return mesh;
}

// Measured in the text node's own space from the direct children's positions and mesh bounds; a
// child's rotation or scale is not considered. Without meshes the result is an empty box at the
// origin.
Bounds TextMeshGenerator::LetterBounds(const Node& text) {
    bool any = false;
    Vec3 lo(0.0f), hi(0.0f);
    for (const auto& child : text.Children()) {
        const MeshFilter* filter = child->GetComponent<MeshFilter>();
        if (!filter || !filter->sharedMesh())
            continue;
        const Bounds b = filter->sharedMesh()->GetBounds();
        const Vec3 p = child->LocalPosition();
        // The first letter replaces the zeros instead of extending them, otherwise the box would
        // always reach to the origin.
        lo = any ? glm::min(lo, p + b.Min()) : p + b.Min();
        hi = any ? glm::max(hi, p + b.Max()) : p + b.Max();
        any = true;
    }
    return Bounds::FromMinMax(lo, hi);
}

// The box is in the space of the text's parent. Because LetterBounds ignores the node's own
// transform, fitting again gives the same result instead of compounding the scale.
void TextMeshGenerator::FitInside(Node& text, const Bounds& box) {
    const Bounds letters = LetterBounds(text);
    const Vec3 size = letters.Size();
    if (size.x <= 0 || size.y <= 0 || box.extents.x <= 0 || box.extents.y <= 0)
        return;
    // The tighter axis decides: letters 4 by 1 in a box 2 by 2 give min(0.5, 2) = 0.5. Depth takes
    // no part, so thick letters may reach out of the box in z.
    const float scale = std::min(box.Size().x / size.x, box.Size().y / size.y);
    text.SetLocalScale({scale, scale, scale});
    text.SetLocalPosition({box.center.x - letters.center.x * scale,
                           box.center.y - letters.center.y * scale, box.center.z});
}

std::unique_ptr<Node> TextMeshGenerator::Build(std::string_view text,
                                               const TextMeshSettings& settings) const {
    auto root = std::make_unique<Node>("Text");
    const Font* font = m_fonts.GetIndexed(settings.fontIndex);
    if (!font) {
        spdlog::warn("3D text: font index {} is not available, using font 0", settings.fontIndex);
        font = m_fonts.GetIndexed(0);
    }
    if (!font) {
        spdlog::error("3D text: no font available, \"{}\" has no letters", text);
        // Callers get an empty root rather than null when there is no font.
        return root;
    }

    // One copy of each material per text: recolouring it leaves other texts alone.
    auto faceMaterial = (settings.material ? settings.material : m_defaults.material)->Copy();
    auto edgeMaterial =
        (settings.edgeMaterial ? settings.edgeMaterial : m_defaults.edgeMaterial)->Copy();

    const std::u32string chars = DecodeUtf8(text);
    const float size = std::max(settings.size, 1e-4f);
    const FontMetrics& metrics = font->Metrics();
    const float pitch = metrics.lineHeight * settings.lineSpacing * size;

    // The pointers are to children owned by root and serve the alignment passes below.
    struct Placed {
        Node* node;
        size_t line;
    };
    std::vector<Placed> placed;
    std::vector<float> lineWidths;
    float inkMin = std::numeric_limits<float>::infinity(), inkMax = -inkMin;

    size_t lineStart = 0;
    // The step at i == size closes the last line, so empty text still counts as one line of width
    // 0. Only '\n' ends a line here.
    for (size_t i = 0; i <= chars.size(); ++i) {
        if (i < chars.size() && chars[i] != '\n')
            continue;
        const size_t line = lineWidths.size();
        const float baseline = -static_cast<float>(line) * pitch;
        float pen = 0;
        const std::vector<ShapedGlyph> glyphs =
            font->Shape(chars, lineStart, i, {}, FaceKind::Outline);
        for (size_t k = 0; k < glyphs.size(); ++k) {
            const ShapedGlyph& g = glyphs[k];
            const char32_t c = chars[g.cluster];
            // A solid letter has no skin colour: an outline face that does not join a skin
            // tone to its emoji would show the tone's swatch beside it; it is left out.
            if (k > 0 && glyphs[k - 1].cluster == g.cluster && IsSkinToneSwatch(*g.face, g.glyph))
                continue;
            // Control characters, tabs among them, get neither a letter nor an advance.
            if (c >= 0x20 && c != 0x7F) {
                if (auto mesh = GlyphMesh(*g.face, g.glyph, settings)) {
                    Node* child = root->CreateChild(EncodeUtf8(std::u32string(1, c)));
                    child->SetLocalPosition(
                        {pen + g.offset.x * size, baseline + g.offset.y * size, 0});
                    child->AddComponent<MeshFilter>(mesh);
                    child->AddComponent<MeshRenderer>()->SetSharedMaterials(
                        {faceMaterial, edgeMaterial});
                    placed.push_back({child, line});
                }
                pen += (g.advance + settings.letterSpacing) * size;
            }
        }
        // Spacing was added after each glyph, so the last one is taken off: advances 0.5 and 0.6
        // with spacing 0.1 at size 10 give 13 - 1 = 12. The max keeps an empty line from going
        // negative.
        lineWidths.push_back(std::max(0.0f, pen - settings.letterSpacing * size));
        lineStart = i + 1;
    }

    // Lines align within the widest one; the block is then centred on its ink horizontally
    // and on its line boxes vertically, so the same text always lands in the same place.
    const float blockWidth =
        lineWidths.empty() ? 0 : *std::max_element(lineWidths.begin(), lineWidths.end());
    for (const Placed& p : placed) {
        float shift = 0;
        if (settings.alignment == HorizontalAlign::Center)
            shift = (blockWidth - lineWidths[p.line]) * 0.5f;
        if (settings.alignment == HorizontalAlign::Right)
            shift = blockWidth - lineWidths[p.line];
        Vec3 position = p.node->LocalPosition();
        position.x += shift;
        p.node->SetLocalPosition(position);
        const Bounds& b = p.node->GetComponent<MeshFilter>()->sharedMesh()->GetBounds();
        // Ink comes from the mesh bounds after the shift, so side bearings don't push the block
        // off centre.
        inkMin = std::min(inkMin, position.x + b.Min().x);
        inkMax = std::max(inkMax, position.x + b.Max().x);
    }
    const float top = metrics.ascender * size;
    // With ascender 0.9, descender 0.2, size 10, pitch 12 and two lines, top is 9 and bottom -12 -
    // 2 = -14, so the centre is at -2.5.
    const float bottom = -static_cast<float>(std::max<size_t>(lineWidths.size(), 1) - 1) * pitch -
                         metrics.descender * size;
    // Without letters inkMin and inkMax are still opposite infinities, whose sum is NaN; hence the
    // 0.
    const Vec3 centre{placed.empty() ? 0.0f : (inkMin + inkMax) * 0.5f, (top + bottom) * 0.5f,
                      0.0f};
    // A pass of its own, because the centre is known only once every line has been shifted.
    for (const Placed& p : placed) p.node->SetLocalPosition(p.node->LocalPosition() - centre);
    return root;
}

}  // namespace holo
