/*
 * Turns a list of model parts into the text of an OBJ file, its MTL material library or an ASCII
 * FBX document. Both geometry writers pass each part through Bake, which brings engine data into
 * the right-handed file frame, and print their numbers through Num. The OBJ gets fully placed
 * vertices, while the FBX keeps each part's translation on its node. All three writers choose the
 * material name by the same rule, the part's own name when it has no material, and OBJ and MTL
 * only match while that rule stays identical. Results are returned as strings; nothing is written
 * to disk here.
 */
#include "holo/assets/ModelWriter.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace holo {
namespace {

// Fixed formatting so that the same model always gives the same text.
std::string Num(float v) {
    // Negating z in Bake turns zero into negative zero. That compares equal to 0.0f, so this test
    // catches it and the assignment drops the sign.
    if (v == 0.0f) {
        v = 0.0f;  // no "-0"
    }
    // Six significant digits, so 1234.5678 becomes 1234.57. The longest results, such as
    // -1.17549e-38, fit the buffer easily.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", static_cast<double>(v));
    return buf;
}

// Normals and uvs keep whatever count the mesh has, which may differ from the positions, so the
// writers compare sizes before they use them.
struct Baked {
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
    std::vector<std::uint32_t> triangles;  // already in the file's winding
};

// Engine part -> file frame (right-handed, front towards +z): transform, negate z, reverse
// the winding.
Baked Bake(const ModelPart& part, bool withTranslation) {
    Baked out;
    const Mat4 m = TRS(withTranslation ? part.position : Vec3(0), Euler(part.rotation), part.scale);
    // The inverse transpose keeps normals perpendicular to the surface under uneven scale. With
    // scale (2, 1, 1) a normal's x is halved rather than doubled, and the length changes, hence
    // the normalize below.
    const Mat3 n = glm::transpose(glm::inverse(Mat3(m)));
    for (const Vec3& p : part.mesh->Vertices()) {
        const Vec3 q = Vec3(m * Vec4(p, 1));
        out.positions.emplace_back(q.x, q.y, -q.z);
    }
    for (const Vec3& v : part.mesh->Normals()) {
        const Vec3 q = glm::normalize(n * v);
        out.normals.emplace_back(q.x, q.y, -q.z);
    }
    out.uvs = part.mesh->Uvs();
    out.triangles = part.mesh->AllTriangles();
    // Negating z mirrors the part, which would turn its faces inside out; swapping two corners,
    // (0, 1, 2) to (0, 2, 1), turns them back. Writing the bound as i + 2 avoids unsigned wrap on
    // an empty list and ignores an incomplete last triangle.
    for (std::size_t i = 0; i + 2 < out.triangles.size(); i += 3) {
        std::swap(out.triangles[i + 1], out.triangles[i + 2]);
    }
    return out;
}

// Formats an FBX array: the element count after the star, then the values. The count is taken from
// the vector itself, so it always agrees with the list.
std::string Array(const std::vector<std::string>& values) {
    std::ostringstream out;
    out << "*" << values.size() << " {\n\t\t\ta: ";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out << (i ? "," : "") << values[i];
        // Breaks the line after every 24 values but not after the last one: 24 values stay on one
        // line, and 25 put the final one on a second.
        if (i % 24 == 23 && i + 1 < values.size()) {
            out << "\n";
        }
    }
    out << "\n\t\t}";
    return out.str();
}

}  // namespace

std::string WriteObj(const std::vector<ModelPart>& parts, const std::string& mtlFile) {
    std::ostringstream out;
    out << "# holostage pack\nmtllib " << mtlFile << "\n";
    // OBJ counts vertices from 1 and through the whole file, not per object.
    std::size_t base = 1;
    for (const ModelPart& part : parts) {
        const Baked b = Bake(part, true);
        // A part without a matching set of normals or uvs is written without them. The face lines
        // below depend on the same two flags.
        const bool hasNormals = b.normals.size() == b.positions.size();
        const bool hasUvs = b.uvs.size() == b.positions.size();
        out << "o " << part.name << "\n";
        for (const Vec3& p : b.positions) {
            out << "v " << Num(p.x) << " " << Num(p.y) << " " << Num(p.z) << "\n";
        }
        if (hasUvs) {
            for (const Vec2& t : b.uvs) {
                out << "vt " << Num(t.x) << " " << Num(t.y) << "\n";
            }
        }
        if (hasNormals) {
            for (const Vec3& v : b.normals) {
                out << "vn " << Num(v.x) << " " << Num(v.y) << " " << Num(v.z) << "\n";
            }
        }
        // Must give the same name as WriteMtl does for this part, or the reference finds no
        // material.
        out << "usemtl " << (part.material.empty() ? part.name : part.material) << "\ns off\n";
        for (std::size_t i = 0; i + 2 < b.triangles.size(); i += 3) {
            out << "f";
            for (int k = 0; k < 3; ++k) {
                const std::size_t v = b.triangles[i + static_cast<std::size_t>(k)] + base;
                out << " " << v;
                // Depending on the flags a corner reads 7, 7/7, 7//7 or 7/7/7; the empty middle
                // field stands for the absent uv.
                if (hasUvs || hasNormals) {
                    out << "/" << (hasUvs ? std::to_string(v) : "");
                }
                if (hasNormals) {
                    out << "/" << v;
                }
            }
            out << "\n";
        }
        // After a first part with 24 vertices, base becomes 25, the number of the next part's
        // first vertex.
        base += b.positions.size();
    }
    return out.str();
}

std::string WriteMtl(const std::vector<ModelPart>& parts) {
    std::ostringstream out;
    out << "# holostage pack\n";
    std::map<std::string, bool> written;
    for (const ModelPart& part : parts) {
        const std::string name = part.material.empty() ? part.name : part.material;
        // Looking up a new name inserts it as false, so the first part with a name defines the
        // material and the colors and textures of later parts sharing it are ignored.
        if (written[name]) {
            continue;
        }
        written[name] = true;
        out << "newmtl " << name << "\nKd " << Num(part.color.x) << " " << Num(part.color.y) << " "
            << Num(part.color.z) << "\nKa 0 0 0\nKs 0.2 0.2 0.2\nNs 32\nd " << Num(part.color.w)
            << "\nillum 2\n";
        if (!part.diffuseTexture.empty()) {
            out << "map_Kd " << part.diffuseTexture << "\n";
        }
        out << "\n";
    }
    return out.str();
}

std::string WriteFbxAscii(const std::vector<ModelPart>& parts, const std::string& rootName) {
    std::ostringstream out;
    // The axis settings declare y up, z to the front and x as the remaining axis, which is the
    // frame Bake produces. Change one and the other has to follow.
    out << "; FBX 7.4.0 project file\n; holostage pack\n\n"
           "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n"
           "\tCreator: \"holostage pack\"\n}\n"
           "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
           "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",1\n"
           "\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
           "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\",2\n"
           "\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\",1\n"
           "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n"
           "\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
           "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1\n\t}\n}\n\n";
    const long long rootId = 1000;
    out << "Objects:  {\n\tModel: " << rootId << ", \"Model::" << rootName
        << "\", \"Null\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n\t\t}\n\t\tShading: Y\n"
           "\t\tCulling: \"CullingOff\"\n\t}\n";
    // Connections form their own section after Objects, so they are collected here while the
    // objects are being written. Each line names the child first and then the parent; parent 0 is
    // the scene itself.
    std::ostringstream links;
    links << "\tC: \"OO\"," << rootId << ",0\n";
    std::map<std::string, long long> materialIds;
    // Geometry, models and materials draw from one counter, which keeps ids unique. The first part
    // gets 2000 and 2001 and its new material 2002, so the second part starts at 2003.
    long long next = 2000;
    for (const ModelPart& part : parts) {
        // Rotation and scale are baked into the vertices, but the translation is left out because
        // the model node carries it below. Baking it too would move the part twice.
        const Baked b = Bake(part, false);
        const long long geometryId = next++, modelId = next++;
        std::vector<std::string> vertices, indices, normals, uvs, uvIndex;
        for (const Vec3& p : b.positions) {
            vertices.insert(vertices.end(), {Num(p.x), Num(p.y), Num(p.z)});
        }
        const bool hasNormals = b.normals.size() == b.positions.size();
        const bool hasUvs = b.uvs.size() == b.positions.size();
        for (std::size_t i = 0; i + 2 < b.triangles.size(); i += 3) {
            for (int k = 0; k < 3; ++k) {
                // For the triangle 0, 2, 1 the stored values are 0, 2, -2. The extra one lets
                // index 0 be marked as well, since it has no negative form.
                const std::uint32_t v = b.triangles[i + static_cast<std::size_t>(k)];
                // The last corner of a polygon is stored as -(index + 1).
                indices.push_back(k == 2 ? std::to_string(-static_cast<long long>(v) - 1)
                                         : std::to_string(v));
                if (hasNormals) {
                    // Normals are expanded to one per corner, as the "ByPolygonVertex" and
                    // "Direct" modes below require: two triangles sharing an edge give six normals
                    // for four vertices.
                    normals.insert(normals.end(),
                                   {Num(b.normals[v].x), Num(b.normals[v].y), Num(b.normals[v].z)});
                }
                // Uvs stay one per vertex and are reached through this list, which therefore needs
                // an entry for each corner.
                uvIndex.push_back(std::to_string(v));
            }
        }
        if (hasUvs) {
            for (const Vec2& t : b.uvs) {
                uvs.insert(uvs.end(), {Num(t.x), Num(t.y)});
            }
        }
        out << "\tGeometry: " << geometryId << ", \"Geometry::" << part.name << "\", \"Mesh\" {\n"
            << "\t\tVertices: " << Array(vertices) << "\n\t\tPolygonVertexIndex: " << Array(indices)
            << "\n\t\tGeometryVersion: 124\n";
        if (hasNormals) {
            out << "\t\tLayerElementNormal: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
                   "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
                   "\t\t\tReferenceInformationType: \"Direct\"\n\t\t\tNormals: "
                << Array(normals) << "\n\t\t}\n";
        }
        if (hasUvs) {
            out << "\t\tLayerElementUV: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"UVMap\"\n"
                   "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
                   "\t\t\tReferenceInformationType: \"IndexToDirect\"\n\t\t\tUV: "
                << Array(uvs) << "\n\t\t\tUVIndex: " << Array(uvIndex) << "\n\t\t}\n";
        }
        // Each model is linked to exactly one material, so index 0 holds for all its polygons.
        out << "\t\tLayerElementMaterial: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
               "\t\t\tMappingInformationType: \"AllSame\"\n"
               "\t\t\tReferenceInformationType: \"IndexToDirect\"\n\t\t\tMaterials: *1 {\n"
               "\t\t\t\ta: 0\n\t\t\t}\n\t\t}\n"
               "\t\tLayer: 0 {\n\t\t\tVersion: 100\n";
        if (hasNormals) {
            out << "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementNormal\"\n"
                   "\t\t\t\tTypedIndex: 0\n\t\t\t}\n";
        }
        if (hasUvs) {
            out << "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementUV\"\n"
                   "\t\t\t\tTypedIndex: 0\n\t\t\t}\n";
        }
        out << "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementMaterial\"\n"
               "\t\t\t\tTypedIndex: 0\n\t\t\t}\n\t\t}\n\t}\n";
        // The z is negated just as Bake does for vertices, so the node offset lies in the same
        // frame as the geometry.
        const Vec3 t(part.position.x, part.position.y, -part.position.z);
        out << "\tModel: " << modelId << ", \"Model::" << part.name
            << "\", \"Mesh\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
               "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\","
            << Num(t.x) << "," << Num(t.y) << "," << Num(t.z)
            << "\n\t\t}\n\t\tShading: T\n\t\tCulling: \"CullingOff\"\n\t}\n";
        links << "\tC: \"OO\"," << modelId << "," << rootId << "\n";
        links << "\tC: \"OO\"," << geometryId << "," << modelId << "\n";
        const std::string matName = part.material.empty() ? part.name : part.material;
        // The id is only drawn from the counter when the name is new. A part that reuses a name
        // keeps the stored id and writes no second Material object.
        auto [it, fresh] = materialIds.try_emplace(matName, 0);
        if (fresh) {
            it->second = next++;
            out << "\tMaterial: " << it->second << ", \"Material::" << matName
                << "\", \"\" {\n\t\tVersion: 102\n\t\tShadingModel: \"phong\"\n"
                   "\t\tMultiLayer: 0\n\t\tProperties70:  {\n"
                   "\t\t\tP: \"DiffuseColor\", \"Color\", \"\", \"A\","
                << Num(part.color.x) << "," << Num(part.color.y) << "," << Num(part.color.z)
                << "\n\t\t\tP: \"Opacity\", \"double\", \"Number\", \"\"," << Num(part.color.w)
                << "\n\t\t}\n\t}\n";
        }
        // Needed for a reused material too, since every model requires its own link.
        links << "\tC: \"OO\"," << it->second << "," << modelId << "\n";
    }
    out << "}\n\nConnections:  {\n" << links.str() << "}\n";
    return out.str();
}

}  // namespace holo
