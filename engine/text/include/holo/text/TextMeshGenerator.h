// Solid 3D text: a text in one of the indexed fonts becomes a node with one child per visible
// glyph, each a mesh (front face, back face, side walls) drawn with the face material and the
// edge material.
//
// The generator keeps package-wide defaults (font index, face material, edge material) that
// callers change between builds; Build() uses them. Every built text gets its own copies of
// the two materials, so recolouring one text never recolours another.
//
// Placement: 1 em = `size` units; the text is centred on the origin (horizontally on its ink,
// vertically on its line boxes); the front face looks towards -z at z = -depth / 2, the back
// at +depth / 2. Each glyph child sits at its pen position and is named after its character.
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string_view>
#include <tuple>

#include "holo/core/Node.h"
#include "holo/render/Material.h"
#include "holo/render/Mesh.h"
#include "holo/text/FontLibrary.h"
#include "holo/text/TextLayout.h"

namespace holo {

struct TextMeshSettings {
    int fontIndex = 0;                       // "Fonts/font{index}"
    std::shared_ptr<Material> material;      // front and back faces
    std::shared_ptr<Material> edgeMaterial;  // side walls
    float size = 1.0f;                       // units per em
    float depth = 0.25f;                     // em
    float tolerance = 0.002f;    // em: largest distance of a flattened curve from the outline
    float smoothAngle = 40.0f;   // degrees: wall bends below this shade smooth
    float letterSpacing = 0.0f;  // em added after every character
    float lineSpacing = 1.0f;    // multiplies the font's line height
    HorizontalAlign alignment = HorizontalAlign::Center;
};

class TextMeshGenerator {
public:
    explicit TextMeshGenerator(FontLibrary& fonts = FontLibrary::Default());

    // The package-wide generator and its defaults.
    static TextMeshGenerator& Default();

    TextMeshSettings& Defaults() { return m_defaults; }
    const TextMeshSettings& Defaults() const { return m_defaults; }
    int DefaultFontIndex() const { return m_defaults.fontIndex; }
    void SetDefaultFontIndex(int index) { m_defaults.fontIndex = index; }
    const std::shared_ptr<Material>& DefaultMaterial() const { return m_defaults.material; }
    void SetDefaultMaterial(std::shared_ptr<Material> material);
    const std::shared_ptr<Material>& DefaultEdgeMaterial() const { return m_defaults.edgeMaterial; }
    void SetDefaultEdgeMaterial(std::shared_ptr<Material> material);
    // Number of selectable fonts.
    int FontCount() const { return m_fonts.IndexedCount(); }

    // The text node for `text` with the defaults, or with the given settings. Lines break at
    // '\n'. A text with no visible glyph gives a node without children. An unknown font index
    // falls back to font 0 (logged); without any font the node is empty (logged).
    std::unique_ptr<Node> Build(std::string_view text) const { return Build(text, m_defaults); }
    std::unique_ptr<Node> Build(std::string_view text, const TextMeshSettings& settings) const;

    // The letters' box in the text node's own space (each glyph mesh's box at its position);
    // an empty box at the origin for a text without letters.
    static Bounds LetterBounds(const Node& text);
    // Scales the text node uniformly and centres it so its letters fit inside `box` (x and y,
    // in the space of the node's parent); a text without letters is left as it is.
    static void FitInside(Node& text, const Bounds& box);

    // The mesh of one glyph around its pen position, in units (sub-mesh 0 faces, 1 walls);
    // shared between texts while any of them lives. nullptr for blank glyphs.
    std::shared_ptr<Mesh> GlyphMesh(const FontFace& face, uint32_t glyph,
                                    const TextMeshSettings& settings) const;

private:
    FontLibrary& m_fonts;
    TextMeshSettings m_defaults;
    using MeshKey = std::tuple<uint32_t, uint32_t, float, float, float, float>;
    mutable std::map<MeshKey, std::weak_ptr<Mesh>> m_meshes;
};

}  // namespace holo
