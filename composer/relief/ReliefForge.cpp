/*
 * Builds meshes from the picture and settings on a node: a solid, a flat plane for either face, or
 * walls along the outline. The Assign calls fill a mesh the caller passes in, while UpdateMesh
 * makes its own and hangs them on the node and its named children. Every path goes through
 * BuildableData first, so the builders can rely on a texture being set, and a successful build
 * ends in Finish, which moves the arrays into the mesh. A builder that returns false has not
 * touched the mesh.
 */
#include "relief/ReliefForge.h"

#include <spdlog/spdlog.h>

#include "holo/assets/Resources.h"
#include "holo/render/MeshFilter.h"
#include "holo/render/MeshRenderer.h"
#include "relief/RF_SimpleSurfaceEdge.h"
#include "relief/ReliefGeometry.h"
#include "relief/ReliefTriangulator.h"

namespace holostage {

using holo::Vec2;
using holo::Vec3;

namespace {

constexpr const char* kNoDataError =
    "ReliefForge Error: selected object does not have a ReliefForgeData component. Select an "
    "object with a ReliefForgeData component to update.";
constexpr const char* kNoTextureError =
    "ReliefForge: no texture found. Make sure to have a texture selected before updating mesh.";
constexpr const char* kPictureMaterial = "Material/P_Material";

// One outline, with points and uvs in step index by index.
struct Piece {
    std::vector<Vec2> points;
    std::vector<Vec2> uvs;
};

// One piece for a single loop, else one per loop (holes included), in loop order.
std::vector<Piece> Pieces(const RF_SimpleSurfaceEdge& outline) {
    std::vector<Piece> pieces;
    // With fewer than two loops the outside edge is all there is. Without a loop this yields one
    // empty piece, so the builders check HasOutline() first.
    if (outline.edgeLoops.size() < 2) {
        Piece piece;
        piece.points = outline.GetOutsideEdgeVertices();
        for (int i = 0; i < static_cast<int>(piece.points.size()); ++i)
            piece.uvs.push_back(outline.GetUVForIndex(i));
        pieces.push_back(std::move(piece));
        return pieces;
    }
    const auto all = outline.GetAllEdgeVertices();
    for (int loop = 0; loop < static_cast<int>(all.size()); ++loop) {
        Piece piece;
        piece.points = all[loop];
        for (int i = 0; i < static_cast<int>(piece.points.size()); ++i)
            piece.uvs.push_back(outline.GetUVForIndex(loop, i));
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

void WarnProportion(const ReliefForgeData& data, int width, int height, bool backside) {
    // Compared exactly: a 200x100 picture gives 2 and matches a 4 by 2 mesh. A mismatch is only
    // logged and the build goes on.
    const float picture = static_cast<float>(width) / static_cast<float>(height);
    if (picture == data.meshWidth / data.meshHeight)
        return;
    if (backside)
        spdlog::warn(
            "Relief Forge Inspector Warning: selected meshWidth and meshHeight is not the same "
            "proportion as source image width and height. Results may be distorted.");
    else
        spdlog::warn(
            "Relief Forge: selected meshWidth and meshHeight is not the same proportion as "
            "source image width and height. Results may be distorted.");
    spdlog::warn("    You may want to resize your image to be square, it can be easier that way.");
}

void Finish(holo::Mesh& mesh, ReliefMeshData data, std::string name) {
    mesh.SetVertices(std::move(data.vertices));
    mesh.SetTriangles(std::move(data.triangles));
    mesh.SetUvs(std::move(data.uvs));
    // Normals and bounds are worked out from the arrays just set, so they come after them.
    mesh.RecalculateNormals();
    mesh.RecalculateBounds();
    mesh.name = std::move(name);
    mesh.SetBounds(holo::Bounds{Vec3(0.0f), mesh.GetBounds().extents});
}

// Needs a non-null outlineTexture, which BuildableData has checked for every caller here.
bool HasPicture(const ReliefForgeData& data) {
    const holo::Image& image = data.outlineTexture->GetImage();
    if (image.Empty()) {
        spdlog::error("Relief Forge: the picture '{}' has no pixels.", data.outlineTexture->name);
        return false;
    }
    return true;
}

bool BuildSolid(const ReliefForgeData& data, holo::Mesh& mesh) {
    if (!HasPicture(data))
        return false;
    const holo::Image& image = data.outlineTexture->GetImage();
    // The setting is on the 0..255 scale: 128 becomes about 0.502, and a pixel of alpha 128 still
    // counts as solid because the outline compares with >=.
    RF_SimpleSurfaceEdge outline(image, data.pixelTransparencyThreshold / 255.0f);
    if (!outline.HasOutline())
        return false;
    // Merging changes the loops in place, so it must come before Pieces copies points and uvs out.
    if (data.mergeClosePoints)
        outline.MergeClosePoints(data.mergeDistance);

    const std::vector<Piece> pieces = Pieces(outline);
    std::vector<ReliefTriangulation> fronts;
    std::size_t vertexCount = 0, indexCount = 0;
    // All outlines are triangulated before any output is made, so a single bad one leaves `mesh`
    // as it was.
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        fronts.push_back(TriangulateOutline(pieces[p].points));
        if (!fronts.back().complete) {
            spdlog::error(
                "Relief Forge: outline {} of the picture '{}' ({} points) touches or crosses "
                "itself and cannot be triangulated; the mesh is not rebuilt.",
                p, data.outlineTexture->name, pieces[p].points.size());
            return false;
        }
        // Totals for the reservations below: a square of 4 points with 2 front triangles counts 16
        // vertices and 2 * 6 + 6 * 4 = 36 indices.
        vertexCount += 4 * pieces[p].points.size();
        indexCount += 2 * fronts.back().indices.size() + 6 * pieces[p].points.size();
    }

    const ReliefPlacement place = ReliefPlacement::For(data, image.width, image.height);
    ReliefMeshData out;
    out.vertices.reserve(vertexCount);
    out.uvs.reserve(vertexCount);
    out.triangles.reserve(indexCount);
    for (std::size_t p = 0; p < pieces.size(); ++p)
        AppendSolidPiece(out, place, pieces[p].points, pieces[p].uvs, fronts[p].indices);
    Finish(mesh, std::move(out), data.outlineTexture->name + ".asset");
    return true;
}

bool BuildPlane(const ReliefForgeData& data, holo::Mesh& mesh, bool backside) {
    if (!HasPicture(data))
        return false;
    const holo::Image& image = data.outlineTexture->GetImage();
    const float W = static_cast<float>(image.width), H = static_cast<float>(image.height);
    WarnProportion(data, image.width, image.height, backside);
    const ReliefPlacement place = ReliefPlacement::For(data, image.width, image.height);
    const float z = backside ? place.BackZ() : place.FrontZ();
    ReliefMeshData out;
    for (const Vec2 corner : {Vec2(0, 0), Vec2(0, H), Vec2(W, H), Vec2(W, 0)}) {
        // x is mirrored and centred: with a mesh width of 4 and no offset, the picture's left edge
        // lands at +2 and its right edge at -2, while y rises from -meshHeight / 2. The pivot
        // offset is subtracted here, and UpdateMesh moves the node to make up for it.
        const float x =
            data.meshWidth * (1.0f - corner.x / W) - data.meshWidth / 2.0f - data.pivotWidthOffset;
        const float y =
            data.meshHeight * corner.y / H - data.meshHeight / 2.0f - data.pivotHeightOffset;
        out.vertices.emplace_back(x, y, z);
    }
    // Same order as the corners above: bottom left, top left, top right, bottom right of the
    // picture.
    out.uvs = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // The backside winds the same two triangles the other way round, so they face the opposite
    // direction.
    out.triangles = backside ? std::vector<uint32_t>{2, 1, 0, 3, 2, 0}
                             : std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
    Finish(mesh, std::move(out), data.outlineTexture->name + (backside ? ".asset" : ".mesh"));
    return true;
}

// No outline is triangulated here, so one that touches itself does not stop this build as it stops
// BuildSolid.
bool BuildEdge(const ReliefForgeData& data, holo::Mesh& mesh) {
    if (!HasPicture(data))
        return false;
    const holo::Image& image = data.outlineTexture->GetImage();
    WarnProportion(data, image.width, image.height, false);
    RF_SimpleSurfaceEdge outline(image, data.pixelTransparencyThreshold / 255.0f);
    if (!outline.HasOutline())
        return false;

    const ReliefPlacement place = ReliefPlacement::For(data, image.width, image.height);
    ReliefMeshData out;
    for (const Piece& piece : Pieces(outline)) AppendWallPiece(out, place, piece.points, piece.uvs);
    Finish(mesh, std::move(out), data.outlineTexture->name + ".asset");
    return true;
}

// The settings of a node, or nullptr after logging why there are none to build from.
const ReliefForgeData* BuildableData(holo::Node* node) {
    // A null node is treated like one without settings.
    const ReliefForgeData* data = node ? node->GetComponent<ReliefForgeData>() : nullptr;
    if (!data) {
        spdlog::error(kNoDataError);
        return nullptr;
    }
    if (!data->outlineTexture) {
        spdlog::error(kNoTextureError);
        return nullptr;
    }
    return data;
}

// Replaces every direct child called `name` by one showing `mesh`; with no mesh, only removes.
void ReplaceChild(holo::Node* node, const std::string& name, std::shared_ptr<holo::Mesh> mesh,
                  const std::shared_ptr<holo::Texture2D>& texture) {
    // Collected first so that destroying children cannot disturb the walk over the list. Children
    // already waiting to be destroyed are passed over.
    std::vector<holo::Node*> old;
    for (const auto& child : node->Children())
        if (child->Name() == name && !child->IsDestroyPending())
            old.push_back(child.get());
    for (holo::Node* child : old) holo::Node::Destroy(child);
    if (!mesh)
        return;
    holo::Node* child = node->CreateChild(name);
    child->SetLocalPosition(Vec3(0.0f));
    child->SetLocalRotation(holo::IdentityQuat());
    child->AddComponent<holo::MeshFilter>(std::move(mesh));
    // Each child gets its own material made from the picture, even when the node itself uses
    // frontMaterial.
    child->AddComponent<holo::MeshRenderer>(ReliefForge::CopyTexture(texture));
}

}  // namespace

bool ReliefForge::AssignMesh(holo::Node* node, holo::Mesh& mesh) {
    const ReliefForgeData* data = BuildableData(node);
    return data && BuildSolid(*data, mesh);
}

void ReliefForge::AssignPlaneMesh(holo::Node* node, holo::Mesh& mesh) {
    if (const ReliefForgeData* data = BuildableData(node))
        BuildPlane(*data, mesh, false);
}

void ReliefForge::AssignPlaneMeshBackside(holo::Node* node, holo::Mesh& mesh) {
    if (const ReliefForgeData* data = BuildableData(node))
        BuildPlane(*data, mesh, true);
}

bool ReliefForge::AssignEdgeMesh(holo::Node* node, holo::Mesh& mesh) {
    const ReliefForgeData* data = BuildableData(node);
    return data && BuildEdge(*data, mesh);
}

// With uvWrapMesh the node carries the solid alone; otherwise it carries the front plane, and
// walls and back become optional children.
void ReliefForge::UpdateMesh(holo::Node* node, bool /*flag*/) {
    // Fetched as non-const because lastPivotOffset is written below. BuildableData repeats the
    // lookup and returns null for a missing node or component, so data is not used before that
    // check.
    ReliefForgeData* data = node ? node->GetComponent<ReliefForgeData>() : nullptr;
    if (!BuildableData(node))
        return;

    // Everything that can fail is built before the node is touched, so a failed build leaves
    // the node, its transform and its children as they were.
    auto mesh = std::make_shared<holo::Mesh>();
    if (data->uvWrapMesh) {
        if (!BuildSolid(*data, *mesh))
            return;
    } else if (!BuildPlane(*data, *mesh, false)) {
        return;
    }
    std::shared_ptr<holo::Mesh> edgeMesh;
    if (!data->uvWrapMesh && data->createEdges) {
        edgeMesh = std::make_shared<holo::Mesh>();
        // A failed edge mesh does not stop the update: the null pointer makes ReplaceChild remove
        // the old child and add none. The same happens when createEdges is off or uvWrapMesh is
        // on.
        if (!BuildEdge(*data, *edgeMesh))
            edgeMesh.reset();
    }
    std::shared_ptr<holo::Mesh> backsideMesh;
    if (!data->uvWrapMesh && data->createBacksidePlane) {
        backsideMesh = std::make_shared<holo::Mesh>();
        if (!BuildPlane(*data, *backsideMesh, true))
            backsideMesh.reset();
    }

    // Both are put back in the last two lines, so nothing may return in between.
    const holo::Quat rotation = node->Rotation();
    const Vec3 scale = node->LocalScale();
    node->SetRotation(holo::IdentityQuat());
    node->SetLocalScale(Vec3(1.0f));

    // The geometry is shifted by the negative offsets, so moving the node by them keeps the
    // picture where it was.
    const Vec3 pivot(data->pivotWidthOffset, data->pivotHeightOffset, data->pivotDepthOffset);
    // Takes the old offset off and adds the new one: at x = 5, with the offset going from 1 to 3,
    // the node moves to 4 and then to 7. Storing the pivot keeps a second update with the same
    // settings from moving the node again.
    if (pivot != data->lastPivotOffset) {
        node->SetLocalPosition(node->LocalPosition() - data->lastPivotOffset);
        data->lastPivotOffset = pivot;
        node->SetLocalPosition(node->LocalPosition() + data->lastPivotOffset);
    }

    auto* renderer = node->GetComponent<holo::MeshRenderer>();
    if (!renderer)
        renderer = node->AddComponent<holo::MeshRenderer>();
    renderer->SetSharedMaterial(data->useAutoGeneratedMaterial ? CopyTexture(data->outlineTexture)
                                                               : data->frontMaterial);
    auto* filter = node->GetComponent<holo::MeshFilter>();
    if (!filter)
        filter = node->AddComponent<holo::MeshFilter>();
    filter->SetSharedMesh(std::move(mesh));

    ReplaceChild(node, node->Name() + ".edge", std::move(edgeMesh), data->outlineTexture);
    ReplaceChild(node, node->Name() + ".backside", std::move(backsideMesh), data->outlineTexture);

    node->SetRotation(rotation);
    node->SetLocalScale(scale);
}

std::shared_ptr<holo::Material> ReliefForge::CopyTexture(
    const std::shared_ptr<holo::Texture2D>& texture) {
    std::shared_ptr<holo::Material> material;
    if (auto builtIn = holo::Resources::LoadMaterial(kPictureMaterial)) {
        // The picture is set on a copy, so the loaded material keeps its own texture.
        material = builtIn->Copy();
    } else {
        // Without the content the picture still shows, blended, unlit.
        material = holo::Material::Create("Transparent");
        material->name = "P_Material";
    }
    material->SetTexture("_BaseMap", texture);
    return material;
}

}  // namespace holostage
