#include "holo/text/GlyphGeometry.h"

// Only GLU's tessellator is used; it needs no GL context.
#include <GL/glu.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <deque>
#include <map>
#include <unordered_map>

namespace holo {

// --- Fill triangulation ---

namespace {

struct TessVertex {
    GLdouble xyz[3];
    uint32_t index;
};

struct TessState {
    std::deque<TessVertex> vertices;  // stable addresses: GLU keeps pointers to them
    std::vector<uint32_t> triangles;
    std::vector<uint32_t> pending;
    bool failed = false;
};

void GLAPIENTRY OnBegin(GLenum, void* user) {
    static_cast<TessState*>(user)->pending.clear();
}

void GLAPIENTRY OnVertex(void* vertex, void* user) {
    auto* state = static_cast<TessState*>(user);
    state->pending.push_back(static_cast<TessVertex*>(vertex)->index);
    if (state->pending.size() == 3) {
        state->triangles.insert(state->triangles.end(), state->pending.begin(),
                                state->pending.end());
        state->pending.clear();
    }
}

void GLAPIENTRY OnEnd(void*) {}

// Registering an edge-flag callback makes GLU emit plain triangles (no fans or strips).
void GLAPIENTRY OnEdgeFlag(GLboolean, void*) {}

void GLAPIENTRY OnCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* user) {
    auto* state = static_cast<TessState*>(user);
    TessVertex v{{coords[0], coords[1], 0.0}, static_cast<uint32_t>(state->vertices.size())};
    state->vertices.push_back(v);
    *out = &state->vertices.back();
}

void GLAPIENTRY OnError(GLenum error, void* user) {
    static_cast<TessState*>(user)->failed = true;
    spdlog::warn("Glyph outline rejected by the tessellator: {}",
                 reinterpret_cast<const char*>(gluErrorString(error)));
}

template <class F>
_GLUfuncptr Callback(F f) {
    return reinterpret_cast<_GLUfuncptr>(f);
}

float SignedArea(Vec2 a, Vec2 b, Vec2 c) {
    return 0.5f * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

}  // namespace

Triangulation TriangulateOutline(const GlyphOutline& outline) {
    Triangulation out;
    if (outline.contours.empty())
        return out;

    TessState state;
    GLUtesselator* tess = gluNewTess();
    if (!tess) {
        spdlog::error("The outline tessellator could not be created");
        return out;
    }
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, Callback(&OnBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, Callback(&OnVertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, Callback(&OnEnd));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, Callback(&OnEdgeFlag));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, Callback(&OnCombine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, Callback(&OnError));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE,
                    outline.evenOdd ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
    gluTessNormal(tess, 0, 0, 1);

    for (const auto& contour : outline.contours)
        for (const Vec2& p : contour)
            state.vertices.push_back(
                {{p.x, p.y, 0.0}, static_cast<uint32_t>(state.vertices.size())});

    gluTessBeginPolygon(tess, &state);
    size_t next = 0;
    for (const auto& contour : outline.contours) {
        gluTessBeginContour(tess);
        for (size_t i = 0; i < contour.size(); ++i, ++next) {
            TessVertex& v = state.vertices[next];
            gluTessVertex(tess, v.xyz, &v);
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    if (state.failed)
        return out;

    // Weld corners at the same place (GLU reports merged points as new vertices), so the
    // boundary is found by index and the walls close up.
    std::map<std::pair<float, float>, uint32_t> welded;
    std::vector<uint32_t> remap(state.vertices.size());
    for (const TessVertex& v : state.vertices) {
        const auto key = std::make_pair(static_cast<float>(v.xyz[0]), static_cast<float>(v.xyz[1]));
        auto [it, fresh] = welded.try_emplace(key, static_cast<uint32_t>(out.vertices.size()));
        if (fresh)
            out.vertices.emplace_back(key.first, key.second);
        remap[v.index] = it->second;
    }
    double total = 0;
    for (size_t t = 0; t + 2 < state.triangles.size(); t += 3) {
        const uint32_t a = remap[state.triangles[t]], b = remap[state.triangles[t + 1]],
                       c = remap[state.triangles[t + 2]];
        if (a == b || b == c || a == c)
            continue;
        out.triangles.insert(out.triangles.end(), {a, b, c});
        total += SignedArea(out.vertices[a], out.vertices[b], out.vertices[c]);
    }
    // GLU winds all output alike; turn it counter-clockwise as a whole, never per triangle,
    // so slivers of zero area keep a consistent winding.
    if (total < 0)
        for (size_t t = 0; t + 2 < out.triangles.size(); t += 3)
            std::swap(out.triangles[t + 1], out.triangles[t + 2]);
    // Drop corners no triangle uses (points inside the fill that merged away).
    std::vector<uint32_t> used(out.vertices.size(), UINT32_MAX);
    std::vector<Vec2> compact;
    for (uint32_t& i : out.triangles) {
        if (used[i] == UINT32_MAX) {
            used[i] = static_cast<uint32_t>(compact.size());
            compact.push_back(out.vertices[i]);
        }
        i = used[i];
    }
    out.vertices = std::move(compact);
    return out;
}

// --- Extrusion ---

namespace {

struct BoundaryEdge {
    uint32_t a, b;
    Vec2 normal;  // outward, unit
    float length;
    size_t prev = SIZE_MAX, next = SIZE_MAX;
    float u0 = 0;  // distance along the outline at a
};

uint64_t EdgeKey(uint32_t a, uint32_t b) {
    return (static_cast<uint64_t>(a) << 32) | b;
}

// Boundary edges of the fill, chained into loops; interior lies to the left of each edge.
std::vector<BoundaryEdge> BoundaryLoops(const Triangulation& fill) {
    std::unordered_map<uint64_t, int> directed;
    for (size_t t = 0; t + 2 < fill.triangles.size(); t += 3)
        for (int k = 0; k < 3; ++k)
            ++directed[EdgeKey(fill.triangles[t + k], fill.triangles[t + (k + 1) % 3])];

    std::vector<BoundaryEdge> edges;
    std::unordered_multimap<uint32_t, size_t> outgoing;
    for (size_t t = 0; t + 2 < fill.triangles.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = fill.triangles[t + k], b = fill.triangles[t + (k + 1) % 3];
            // An edge is inside the fill when its reverse belongs to a neighbour; a pair
            // of opposite edges cancels one for one.
            auto reverse = directed.find(EdgeKey(b, a));
            if (reverse != directed.end() && reverse->second > 0) {
                --reverse->second;
                --directed[EdgeKey(a, b)];
                continue;
            }
            auto self = directed.find(EdgeKey(a, b));
            if (self == directed.end() || self->second <= 0)
                continue;
            --self->second;
            const Vec2 d = fill.vertices[b] - fill.vertices[a];
            const float length = glm::length(d);
            BoundaryEdge e{a, b, length > 0 ? Vec2(d.y, -d.x) / length : Vec2(0.0f), length};
            outgoing.emplace(a, edges.size());
            edges.push_back(e);
        }
    }
    // Chain: the edge after e starts where e ends; at a point where loops touch, take the
    // first free one. Distances along the outline give the walls' u coordinate.
    std::vector<bool> visited(edges.size(), false);
    for (size_t start = 0; start < edges.size(); ++start) {
        if (visited[start])
            continue;
        size_t current = start;
        float u = 0;
        while (!visited[current]) {
            visited[current] = true;
            edges[current].u0 = u;
            u += edges[current].length;
            size_t following = SIZE_MAX;
            auto [lo, hi] = outgoing.equal_range(edges[current].b);
            for (auto it = lo; it != hi; ++it) {
                if (!visited[it->second] || it->second == start) {
                    following = it->second;
                    if (!visited[following])
                        break;
                }
            }
            if (following == SIZE_MAX)
                break;
            edges[current].next = following;
            edges[following].prev = current;
            current = following;
        }
    }
    return edges;
}

}  // namespace

SolidMesh ExtrudeTriangulation(const Triangulation& fill, const ExtrudeOptions& options) {
    SolidMesh mesh;
    if (fill.triangles.empty())
        return mesh;
    const float zFront = options.frontZ, zBack = options.frontZ + options.depth;
    const auto n = static_cast<uint32_t>(fill.vertices.size());

    // Faces: the front looks to -z, so its counter-clockwise fill triangles are reversed to
    // wind clockwise as seen from in front; the back keeps them and looks to +z.
    mesh.positions.reserve(n * 2);
    for (const Vec2& p : fill.vertices) {
        mesh.positions.emplace_back(p.x, p.y, zFront);
        mesh.normals.emplace_back(0, 0, -1);
        mesh.uvs.push_back(p);
    }
    for (const Vec2& p : fill.vertices) {
        mesh.positions.emplace_back(p.x, p.y, zBack);
        mesh.normals.emplace_back(0, 0, 1);
        mesh.uvs.push_back(p);
    }
    for (size_t t = 0; t + 2 < fill.triangles.size(); t += 3) {
        const uint32_t a = fill.triangles[t], b = fill.triangles[t + 1], c = fill.triangles[t + 2];
        mesh.faces.insert(mesh.faces.end(), {a, c, b});
        mesh.faces.insert(mesh.faces.end(), {a + n, b + n, c + n});
    }

    // Walls: one quad per boundary edge, normals shared with a neighbour edge across gentle
    // bends so flattened curves shade round while corners stay sharp.
    const float cosSmooth = std::cos(options.smoothAngle * kDeg2Rad);
    const auto edges = BoundaryLoops(fill);
    auto cornerNormal = [&](const BoundaryEdge& e, size_t neighbour) {
        if (neighbour == SIZE_MAX)
            return e.normal;
        const Vec2 other = edges[neighbour].normal;
        if (glm::dot(e.normal, other) < cosSmooth)
            return e.normal;
        const Vec2 sum = e.normal * e.length + other * edges[neighbour].length;
        const float len = glm::length(sum);
        return len > 0 ? sum / len : e.normal;
    };
    for (const BoundaryEdge& e : edges) {
        const Vec2 pa = fill.vertices[e.a], pb = fill.vertices[e.b];
        const Vec2 na = cornerNormal(e, e.prev), nb = cornerNormal(e, e.next);
        const auto base = static_cast<uint32_t>(mesh.positions.size());
        mesh.positions.insert(mesh.positions.end(), {Vec3(pa, zFront), Vec3(pb, zFront),
                                                     Vec3(pb, zBack), Vec3(pa, zBack)});
        mesh.normals.insert(mesh.normals.end(),
                            {Vec3(na, 0), Vec3(nb, 0), Vec3(nb, 0), Vec3(na, 0)});
        const float u1 = e.u0 + e.length;
        mesh.uvs.insert(mesh.uvs.end(), {Vec2(e.u0, 0), Vec2(u1, 0), Vec2(u1, 1), Vec2(e.u0, 1)});
        // (a front, b front, b back) turns clockwise seen from the outward side.
        mesh.walls.insert(mesh.walls.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    return mesh;
}

}  // namespace holo
