// Templates the engine can make without a file.
#include "ResourcesBuiltIn.h"

#include "holo/assets/Resources.h"
#include "holo/render/MeshFilter.h"
#include "holo/render/MeshRenderer.h"

namespace holo::detail {

namespace {

// A 10 x 10 plane in the xz plane facing +y, u running along -x and v along -z: seen from
// above with -z up, the picture is upright. A sticker 200 pixels wide is drawn at scale 1.
std::shared_ptr<Mesh> StickerPlane() {
    auto mesh = std::make_shared<Mesh>("PasterPlane");
    mesh->SetVertices({{5, 0, 5}, {5, 0, -5}, {-5, 0, -5}, {-5, 0, 5}});
    mesh->SetNormals({{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
    mesh->SetUvs({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    mesh->SetTriangles({0, 1, 2, 0, 2, 3});
    mesh->RecalculateBounds();
    return mesh;
}

std::unique_ptr<Node> PasterPlane() {
    auto root = std::make_unique<Node>("PasterPlane");
    root->AddComponent<MeshFilter>(StickerPlane());
    auto material = Resources::LoadMaterial("Material/Paster");
    if (!material) {
        material = Material::Create("Transparent");
        material->name = "Paster";
    }
    root->AddComponent<MeshRenderer>(std::move(material));
    return root;
}

}  // namespace

std::vector<std::pair<std::string, Resources::TemplateBuilder>> EngineTemplates() {
    return {{"Paster/PasterPlane", PasterPlane}};
}

}  // namespace holo::detail
