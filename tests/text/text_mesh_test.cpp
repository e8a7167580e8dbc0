/*
 * Builds texts with TextMeshGenerator and inspects the resulting nodes directly, without drawing
 * them. A built text is a root node with one child per visible glyph, and the helpers flatten that
 * tree into a glyph list and a combined box. The tests then look at mesh topology and winding, at
 * placement and scale, at which materials and meshes are shared, and at how blank text or
 * out-of-range font indices are handled.
 */
#include <gtest/gtest.h>

#include <holo/render/MeshFilter.h>
#include <holo/render/MeshRenderer.h>
#include <holo/text/TextMeshGenerator.h>

#include "solid_checks.h"

using namespace holo;

namespace {

// The pointers are borrowed from the text's children, so they are usable only while the text node
// lives.
std::vector<Node*> Glyphs(const Node& text) {
    std::vector<Node*> out;
    for (const auto& child : text.Children()) out.push_back(child.get());
    return out;
}

// Mesh bounds are in the glyph's own space; adding the glyph's local position moves them into the
// text's space. Glyph rotation and scale are not applied. The first box replaces `ink` so that the
// default box does not enter the union, and a text without glyphs returns that default box.
Bounds LocalInk(const Node& text) {
    bool first = true;
    Bounds ink;
    for (Node* glyph : Glyphs(text)) {
        const Bounds& b = glyph->GetComponent<MeshFilter>()->sharedMesh()->GetBounds();
        const Bounds placed{b.center + glyph->LocalPosition(), b.extents};
        if (first)
            ink = placed, first = false;
        else
            ink.Encapsulate(placed);
    }
    return ink;
}

}  // namespace

TEST(TextMeshGenerator, HelloWorldIsOneClosedSolidPerGlyphInEveryFont) {
    TextMeshGenerator generator;
    for (int index = 0; index < 3; ++index) {
        TextMeshSettings settings = generator.Defaults();
        settings.fontIndex = index;
        const auto text = generator.Build("Hello 世界", settings);
        const auto glyphs = Glyphs(*text);
        // Eight characters give seven nodes. This must be an ASSERT because the loop below indexes
        // the seven names by glyph position.
        ASSERT_EQ(glyphs.size(), 7u) << "font " << index << ": the space has no mesh";
        const char* names[] = {"H", "e", "l", "l", "o", "世", "界"};
        for (size_t i = 0; i < glyphs.size(); ++i) {
            EXPECT_EQ(glyphs[i]->Name(), names[i]);
            auto* filter = glyphs[i]->GetComponent<MeshFilter>();
            auto* renderer = glyphs[i]->GetComponent<MeshRenderer>();
            ASSERT_TRUE(filter && renderer);
            const Mesh& mesh = *filter->sharedMesh();
            ASSERT_EQ(mesh.SubMeshCount(), 2);
            EXPECT_EQ(renderer->MaterialCount(), 2u) << "face and edge materials";
            EXPECT_EQ(mesh.Normals().size(), mesh.VertexCount());
            // Both sub-meshes go in together: an edge where a face meets a wall is used once by
            // each list, so either list alone would count it as open.
            EXPECT_EQ(
                test_solid::OpenEdges(mesh.Vertices(), {mesh.Triangles(0), mesh.Triangles(1)}), 0u)
                << "font " << index << " glyph " << names[i];
            // The edge check cannot tell a solid from the same solid turned inside out, since
            // flipping all triangles keeps the edges paired. The sign of the volume can.
            EXPECT_GT(test_solid::Volume(mesh.Vertices(), {mesh.Triangles(0), mesh.Triangles(1)}),
                      0.0)
                << "font " << index << " glyph " << names[i];
            if (i > 0) {
                EXPECT_GT(glyphs[i]->LocalPosition().x, glyphs[i - 1]->LocalPosition().x);
            }
        }
        // Centred on its ink across x, and as deep as the settings say.
        const Bounds ink = LocalInk(*text);
        EXPECT_NEAR(ink.center.x, 0.0f, 1e-4f);
        // The depth setting is relative to the letter size: depth 0.2 at size 3 would measure 0.6
        // along z.
        EXPECT_NEAR(ink.Size().z, settings.depth * settings.size, 1e-4f);
        EXPECT_NEAR(ink.center.z, 0.0f, 1e-4f);
    }
}

TEST(TextMeshGenerator, FrontFacesLookTowardsTheCameraAndNormalsAgreeWithWinding) {
    TextMeshGenerator generator;
    const auto text = generator.Build("o");
    ASSERT_EQ(text->ChildCount(), 1u);
    const Mesh& mesh = *text->Child(0)->GetComponent<MeshFilter>()->sharedMesh();
    for (int sub = 0; sub < 2; ++sub) {
        const auto& tris = mesh.Triangles(sub);
        for (size_t i = 0; i < tris.size(); i += 3) {
            const Vec3 geometric = test_solid::FrontNormal(mesh.Vertices(), tris, i);
            // The corner normals are averaged because smooth walls may bend them away from the
            // flat normal. A dot product above 0.5 allows less than 60 degrees between the two,
            // while reversed winding would make it negative.
            const Vec3 shading =
                glm::normalize(mesh.Normals()[tris[i]] + mesh.Normals()[tris[i + 1]] +
                               mesh.Normals()[tris[i + 2]]);
            EXPECT_GT(glm::dot(geometric, shading), 0.5f)
                << "sub-mesh " << sub << " triangle " << i / 3;
            // Sub-mesh 0 holds front and back faces. The solid is centred on z = 0 and the viewer
            // is on the negative side, so a negative z picks the front ones.
            if (sub == 0 && mesh.Vertices()[tris[i]].z < 0) {
                EXPECT_NEAR(geometric.z, -1.0f, 1e-4f);
            }
        }
    }
}

TEST(TextMeshGenerator, EachTextOwnsItsMaterialsAndFollowsTheDefaults) {
    TextMeshGenerator generator;
    auto face = Material::Create("Standard");
    face->SetColor("_Color", Color(1, 0, 0, 1));
    auto edge = Material::Create("Unlit");
    generator.SetDefaultMaterial(face);
    generator.SetDefaultEdgeMaterial(edge);
    generator.SetDefaultFontIndex(2);

    const auto a = generator.Build("AB");
    const auto b = generator.Build("AB");
    auto* ra = a->Child(0)->GetComponent<MeshRenderer>();
    auto* rb = b->Child(0)->GetComponent<MeshRenderer>();
    EXPECT_EQ(ra->sharedMaterials()[0]->color(), Color(1, 0, 0, 1));
    EXPECT_EQ(ra->sharedMaterials()[1]->Shader(), "Unlit");
    EXPECT_NE(ra->sharedMaterials()[0], face) << "a text must not share the default itself";
    EXPECT_NE(ra->sharedMaterials()[0], rb->sharedMaterials()[0]);
    // Recolouring one text leaves the other and the default alone.
    ra->sharedMaterials()[0]->SetColor("_Color", Color(0, 1, 0, 1));
    EXPECT_EQ(rb->sharedMaterials()[0]->color(), Color(1, 0, 0, 1));
    EXPECT_EQ(face->color(), Color(1, 0, 0, 1));
    // Glyphs of one text share that text's materials; equal glyphs share one mesh.
    EXPECT_EQ(ra->sharedMaterials()[0],
              a->Child(1)->GetComponent<MeshRenderer>()->sharedMaterials()[0]);
    EXPECT_EQ(a->Child(0)->GetComponent<MeshFilter>()->sharedMesh(),
              b->Child(0)->GetComponent<MeshFilter>()->sharedMesh());

    const Font* font2 = FontLibrary::Default().GetIndexed(2);
    // The mesh name carries the font family, which shows that Build without settings picked up
    // default font index 2.
    const Mesh& mesh = *a->Child(0)->GetComponent<MeshFilter>()->sharedMesh();
    EXPECT_NE(mesh.name.find(font2->Primary().FamilyName()), std::string::npos) << mesh.name;
    generator.SetDefaultMaterial(nullptr);
    EXPECT_EQ(generator.DefaultMaterial(), face) << "a missing material is refused";
}

TEST(TextMeshGenerator, BlankTextsAndBadIndicesStillGiveANode) {
    TextMeshGenerator generator;
    struct Case {
        const char* text;
        int fontIndex;
        size_t glyphs;
    };
    // The last column counts glyph nodes. Spaces and line breaks give none, so "a\nb" gives 2, and
    // font indices 99 and -1 must still produce the "A".
    const Case cases[] = {{"", 0, 0},   {"   ", 0, 0}, {"\n\n", 1, 0},
                          {"A", 99, 1}, {"A", -1, 1},  {"a\nb", 0, 2}};
    for (const Case& c : cases) {
        TextMeshSettings s = generator.Defaults();
        s.fontIndex = c.fontIndex;
        const auto node = generator.Build(c.text, s);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->ChildCount(), c.glyphs) << '"' << c.text << "\" font " << c.fontIndex;
    }
    // Two lines stack downwards, centred on the origin between them.
    const auto twoLines = generator.Build("a\nb");
    EXPECT_GT(twoLines->Child(0)->LocalPosition().y, twoLines->Child(1)->LocalPosition().y);
    EXPECT_GT(twoLines->Child(0)->LocalPosition().y, 0.0f);
    EXPECT_LT(twoLines->Child(1)->LocalPosition().y, 0.0f);
}

TEST(TextMeshGenerator, SizeScalesTheLetters) {
    TextMeshGenerator generator;
    TextMeshSettings s = generator.Defaults();
    // LocalInk returns its box by value, so the temporary text may be destroyed at the end of the
    // statement.
    const float one = LocalInk(*generator.Build("Hi", s)).Size().x;
    s.size = 3;
    EXPECT_NEAR(LocalInk(*generator.Build("Hi", s)).Size().x, 3 * one, 1e-3f);
}
