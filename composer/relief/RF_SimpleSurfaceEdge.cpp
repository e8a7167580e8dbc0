/*
 * Turns a picture's alpha into chains of edges between pixel centres. Both constructors check the
 * size, reduce the pixels to a padded 0/1 mask and hand it to Build, which traces edges, chains
 * them into loops and simplifies those. Tracing records edges as pairs of vertex ids and makes
 * pointers from them only once the vertex list has stopped growing, so nothing may add to
 * `vertices` or `m_edges` after construction. A rejected size or an empty trace leaves `edgeLoops`
 * empty, which the queries accept.
 */
#include "relief/RF_SimpleSurfaceEdge.h"

#include <cstring>

#include <algorithm>
#include <climits>

#include <spdlog/spdlog.h>

#include "holo/render/Image.h"

namespace holostage {

// Vertices by grid position: open addressing with linear probing. Positions are whole pixel
// indices, so the key packs them exactly.
class RF_SimpleSurfaceEdge::VertexIndex {
public:
    // The capacity is a power of two, so that `& m_mask` can wrap a probe, and at least twice the
    // expected count: 600 expected vertices give 2048 slots, because 1024 is less than 1200.
    explicit VertexIndex(std::size_t expected) {
        std::size_t capacity = 1024;
        while (capacity < expected * 2) capacity *= 2;
        Resize(capacity);
    }

    // The id stored for (x, y), or -1 after reserving the slot for `newId`.
    int FindOrInsert(int x, int y, int newId) {
        // Growing before the probe keeps at least half the slots empty, which is what guarantees
        // that the loop below ends. With 1024 slots and 512 keys stored, the next call doubles the
        // table.
        if ((m_count + 1) * 2 > m_keys.size())
            Resize(m_keys.size() * 2);
        const uint64_t key = Key(x, y);
        for (std::size_t slot = Slot(key);; slot = (slot + 1) & m_mask) {
            if (m_keys[slot] == key)
                return m_ids[slot];
            if (m_keys[slot] == kEmpty) {
                m_keys[slot] = key;
                m_ids[slot] = newId;
                ++m_count;
                return -1;
            }
        }
    }

private:
    // This would be the key of (-1, -1). Traced positions are never negative, so no vertex can be
    // mistaken for an empty slot.
    static constexpr uint64_t kEmpty = ~uint64_t{0};

    // y passes through uint32_t so that it can never spill into the half that holds x.
    static uint64_t Key(int x, int y) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
    }
    // The multiplication spreads neighbouring positions and the shift keeps the top bits, as many
    // as the capacity needs: 1024 slots give a shift of 54, which leaves 10 bits.
    std::size_t Slot(uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> m_shift) & m_mask;
    }
    // After the swaps the locals hold the old table, which is empty on the first call. Each key
    // must be placed again because its slot depends on `m_shift` and `m_mask`; `m_count` stays,
    // since the keys are the same.
    void Resize(std::size_t capacity) {
        std::vector<uint64_t> keys(capacity, kEmpty);
        std::vector<int> ids(capacity, 0);
        std::swap(keys, m_keys);
        std::swap(ids, m_ids);
        m_mask = capacity - 1;
        m_shift = 64;
        for (std::size_t c = capacity; c > 1; c >>= 1) --m_shift;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == kEmpty)
                continue;
            std::size_t slot = Slot(keys[i]);
            while (m_keys[slot] != kEmpty) slot = (slot + 1) & m_mask;
            m_keys[slot] = keys[i];
            m_ids[slot] = ids[i];
        }
    }

    std::vector<uint64_t> m_keys;
    std::vector<int> m_ids;
    std::size_t m_mask = 0;
    int m_shift = 64;
    std::size_t m_count = 0;
};

namespace {

bool SizeIsUsable(int width, int height, std::size_t pixelCount) {
    if (width <= 0 || height <= 0) {
        spdlog::error("Relief Forge: cannot trace a picture of {}x{} pixels.", width, height);
        return false;
    }
    // The product is taken in size_t so that a large picture does not overflow int. Surplus pixels
    // are accepted and ignored.
    if (pixelCount < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        spdlog::error("Relief Forge: the {}x{} picture has only {} pixels.", width, height,
                      pixelCount);
        return false;
    }
    return true;
}

// Fills the column-major solid mask from a bottom-row-first source, tile by tile so that
// both sides stay in cache.
template <class IsSolid>
std::vector<uint8_t> MakeSolidMask(int width, int height, IsSolid isSolid) {
    // The two extra rows and columns stay 0, so tracing can read all neighbours of a border pixel
    // without bounds checks, and a shape that touches the picture's border still gets an outline
    // there.
    const std::size_t stride = static_cast<std::size_t>(height) + 2;
    std::vector<uint8_t> solid(stride * (static_cast<std::size_t>(width) + 2), 0);
    constexpr int kTile = 64;
    for (int y0 = 0; y0 < height; y0 += kTile) {
        const int y1 = std::min(height, y0 + kTile);
        for (int x0 = 0; x0 < width; x0 += kTile) {
            const int x1 = std::min(width, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                const std::size_t row = static_cast<std::size_t>(y) * width;
                for (int x = x0; x < x1; ++x)
                    solid[(x + 1) * stride + y + 1] = isSolid(row + x) ? 1 : 0;
            }
        }
    }
    return solid;
}

}  // namespace

RF_SimpleSurfaceEdge::RF_SimpleSurfaceEdge(std::span<const holo::Color> pixels, int width,
                                           int height, float threshold)
    : imageHeight(height), imageWidth(width) {
    if (!SizeIsUsable(width, height, pixels.size()))
        return;
    // A pixel whose alpha equals the threshold counts as solid.
    Build(MakeSolidMask(width, height, [&](std::size_t i) { return pixels[i].w >= threshold; }),
          threshold);
}

RF_SimpleSurfaceEdge::RF_SimpleSurfaceEdge(const holo::Image& image, float threshold)
    : imageHeight(image.height), imageWidth(image.width) {
    if (!SizeIsUsable(image.width, image.height, image.pixels.size() / 4))
        return;
    const uint8_t* bytes = image.pixels.data();
    // The least alpha byte that is solid, by the same float test a pixel would take.
    int least = 0;
    while (least < 256 && !(static_cast<float>(least) / 255.0f >= threshold)) ++least;
    // At threshold 0.5, 127 / 255 is about 0.498 and fails while 128 / 255 passes, so `least` is
    // 128. A threshold above 1 leaves it at 256, which no byte reaches, and nothing is solid.
    Build(MakeSolidMask(image.width, image.height,
                        [&](std::size_t i) { return bytes[i * 4 + 3] >= least; }),
          threshold);
}

void RF_SimpleSurfaceEdge::Build(const std::vector<uint8_t>& solid, float threshold) {
    TraceEdges(solid);
    // MakeOutsideEdge starts a loop from the first edge without checking that there is one, so an
    // empty trace must stop here.
    if (m_edges.empty()) {
        spdlog::error(
            "Relief Forge: the {}x{} picture has no outline at alpha threshold {} (no solid "
            "area thicker than one pixel).",
            imageWidth, imageHeight, threshold);
        return;
    }
    MakeOutsideEdge();
    SimplifyEdge();
}

// A position keeps the texture coordinate of the first edge that reached it; later edges share the
// vertex and their u and v are dropped. The order of the tests in TraceEdges therefore decides
// which coordinate a corner gets.
int RF_SimpleSurfaceEdge::GetVertex(VertexIndex& index, float x, float y, float u, float v) {
    const int newId = static_cast<int>(vertices.size());
    const int found = index.FindOrInsert(static_cast<int>(x), static_cast<int>(y), newId);
    if (found >= 0)
        return found;
    vertices.push_back(RF_Vertex{x, y, u, v});
    return newId;
}

// --- Tracing ---

void RF_SimpleSurfaceEdge::TraceEdges(const std::vector<uint8_t>& solid) {
    const int W = imageWidth;
    const int H = imageHeight;
    const float w = static_cast<float>(W);
    const float h = static_cast<float>(H);
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(H) + 2;
    // The expected count is only a guess from the picture's perimeter; a longer outline makes the
    // index grow.
    VertexIndex index(static_cast<std::size_t>(W + H) * 4);

    auto addEdge = [&](float x1, float y1, float u1, float v1, float x2, float y2, float u2,
                       float v2) {
        const int a = GetVertex(index, x1, y1, u1, v1);
        const int b = GetVertex(index, x2, y2, u2, v2);
        m_tracedEnds.emplace_back(a, b);
    };

    // Eight mask bytes at once: a run of eight empty pixels, or of eight whose neighbours are all
    // solid too, adds no edge.
    constexpr std::uint64_t kEmpty = 0, kSolid = 0x0101010101010101ull;
    auto eight = [](const uint8_t* p) {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    // Together the two reads cover the run and one pixel beyond each end. At the top of a column
    // the last byte read is the empty border, so a run touching it is never skipped.
    auto inside = [&](const uint8_t* p) {
        return eight(p - 1) == kSolid && eight(p + 1) == kSolid;
    };
    for (int x = 0; x < W; ++x) {
        const uint8_t* column = solid.data() + (x + 1) * stride + 1;
        for (int y = 0; y < H; ++y) {
            const uint8_t* c = column + y;
            if (y + 8 <= H) {
                const std::uint64_t run = eight(c);
                if (run == kEmpty ||
                    (run == kSolid && inside(c) && inside(c - stride) && inside(c + stride))) {
                    // The loop's own ++y supplies the eighth step.
                    y += 7;
                    continue;
                }
            }
            if (!c[0])
                continue;
            // Rows run bottom up, so c[1] is the pixel above, and a whole stride leads to the next
            // column. Edges are only looked for upwards, to the right and along the two right-hand
            // diagonals; the other directions are handled when the neighbour is visited, so no
            // pair is traced twice.
            const bool U = c[1], D = c[-1], R = c[stride], L = c[-stride];
            const bool UR = c[stride + 1], UL = c[-stride + 1], DR = c[stride - 1];
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            const float cu = fx + 0.5f;
            const float cv = fy + 0.5f;

            // The step up is outline when exactly one side of it is empty. With both sides empty
            // it is a line one pixel thick and gives no edge; with neither, it is not on the rim.
            // The texture coordinate moves away from the empty side: at x = 10 in a picture 100
            // wide, an empty right side gives u = (10.5 - 3) / 100 = 0.075.
            if (U) {
                const bool rightEmpty = !UR && !R;
                const bool leftEmpty = !UL && !L;
                if (rightEmpty && !leftEmpty) {
                    const float u = (cu - 3.0f) / w;
                    addEdge(fx, fy, u, cv / h, fx, fy + 1.0f, u, (cv + 1.0f) / h);
                } else if (leftEmpty && !rightEmpty) {
                    const float u = (cu + 3.0f) / w;
                    addEdge(fx, fy, u, cv / h, fx, fy + 1.0f, u, (cv + 1.0f) / h);
                }
            }
            // A diagonal is outline when exactly one of the two pixels beside it is solid, and u
            // shifts towards that pixel. If both are solid it is interior; if neither is, the
            // pixels touch only at a corner.
            if (UR) {
                if (R && !U) {
                    addEdge(fx, fy, (cu + 3.0f) / w, cv / h, fx + 1.0f, fy + 1.0f, (cu + 4.0f) / w,
                            (cv + 1.0f) / h);
                } else if (!R && U) {
                    addEdge(fx, fy, (cu - 3.0f) / w, cv / h, fx + 1.0f, fy + 1.0f, (cu - 2.0f) / w,
                            (cv + 1.0f) / h);
                }
            }
            // The same test as for the upward step, turned by 90 degrees, so here v is shifted. A
            // lone 2x2 block thus gives four edges, one per side, and no diagonal.
            if (R) {
                const bool aboveEmpty = !U && !UR;
                const bool belowEmpty = !D && !DR;
                if (aboveEmpty && !belowEmpty) {
                    const float v = (cv - 3.0f) / h;
                    addEdge(fx, fy, cu / w, v, fx + 1.0f, fy, (cu + 1.0f) / w, v);
                } else if (belowEmpty && !aboveEmpty) {
                    const float v = (cv + 3.0f) / h;
                    addEdge(fx, fy, cu / w, v, fx + 1.0f, fy, (cu + 1.0f) / w, v);
                }
            }
            if (DR) {
                if (!R && D) {
                    addEdge(fx, fy, (cu - 3.0f) / w, cv / h, fx + 1.0f, fy - 1.0f, (cu - 2.0f) / w,
                            (cv - 1.0f) / h);
                } else if (R && !D) {
                    addEdge(fx, fy, (cu + 3.0f) / w, cv / h, fx + 1.0f, fy - 1.0f, (cu + 4.0f) / w,
                            (cv - 1.0f) / h);
                }
            }
        }
    }

    // Edges point into `vertices`, which is complete only now.
    m_edges.reserve(m_tracedEnds.size());
    // The edges get copies of the ends, so loops may reverse or stretch them while `m_tracedEnds`
    // keeps what was traced.
    for (const auto& [a, b] : m_tracedEnds) m_edges.push_back(RF_Edge{&vertices[a], &vertices[b]});
}

// --- Grouping ---

// Equivalent to offering every remaining edge, in tracing order, to the open loop pass after
// pass: within a pass the next edge taken is the first later one that touches either end of
// the loop as it stands, which the endpoint index finds directly.
void RF_SimpleSurfaceEdge::MakeOutsideEdge() {
    const int edgeCount = static_cast<int>(m_edges.size());
    const int vertexCount = static_cast<int>(vertices.size());

    // Edges by endpoint, each vertex's list in tracing order.
    std::vector<int> start(vertexCount + 1, 0);
    // Counts are stored one place ahead, so that after the running sum the edges of vertex i lie
    // in `incident` from start[i] up to, but not including, start[i + 1].
    for (const auto& [a, b] : m_tracedEnds) {
        ++start[a + 1];
        ++start[b + 1];
    }
    for (int i = 0; i < vertexCount; ++i) start[i + 1] += start[i];
    std::vector<int> incident(start[vertexCount]);
    {
        // `fill` is a write position per vertex. Edges are visited in ascending order, which
        // leaves each list sorted; firstTouching depends on that to stop early.
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (int e = 0; e < edgeCount; ++e) {
            incident[fill[m_tracedEnds[e].first]++] = e;
            incident[fill[m_tracedEnds[e].second]++] = e;
        }
    }

    std::vector<uint8_t> placed(edgeCount, 0);
    int firstRemaining = 0;
    int remaining = edgeCount;
    // Needs at least one unplaced edge, or the search would run past the end of `placed`.
    // `firstRemaining` never moves back, so all searches together cost a single sweep.
    auto startLoop = [&] {
        while (placed[firstRemaining]) ++firstRemaining;
        placed[firstRemaining] = 1;
        --remaining;
        edgeLoops.emplace_back(&m_edges[firstRemaining]);
    };
    // Gives the lowest unplaced edge at `vertex` that lies after `after` and below `best`, or
    // `best` itself when there is none.
    auto firstTouching = [&](int vertex, int after, int best) {
        for (int k = start[vertex]; k < start[vertex + 1]; ++k) {
            const int e = incident[k];
            if (e >= best)
                break;
            if (e > after && !placed[e])
                return e;
        }
        return best;
    };

    startLoop();
    while (remaining > 0) {
        if (edgeLoops.back().IsClosed())
            startLoop();
        // Taken again on each round, because startLoop may reallocate `edgeLoops` and leave an
        // older reference dangling.
        RF_EdgeLoop& loop = edgeLoops.back();
        bool added = false;
        for (int after = -1;;) {
            const int head = VertexId(loop.orderedEdges.front()->v1);
            const int tail = VertexId(loop.orderedEdges.back()->v2);
            // The result for the tail is the bound for the head, so the lower of the two edges
            // wins. In the 2x2 block, edge 0 is the left side; the bottom, edge 1, touches the
            // head and is taken before the top, edge 2, at the tail.
            const int next = firstTouching(head, after, firstTouching(tail, after, INT_MAX));
            if (next == INT_MAX)
                break;
            loop.AddEdge(&m_edges[next]);
            placed[next] = 1;
            --remaining;
            after = next;
            added = true;
        }
        // Another pass could not add anything either: the loop stays open.
        if (!added && remaining > 0 && !loop.IsClosed()) {
            spdlog::warn("Relief Forge: an outline of {} edges does not close; starting the next.",
                         loop.Count());
            startLoop();
        }
    }
}

void RF_SimpleSurfaceEdge::SimplifyEdge() {
    for (RF_EdgeLoop& loop : edgeLoops) loop.SimplifyEdge();
}

// --- Queries ---

void RF_SimpleSurfaceEdge::MergeClosePoints(float mergeDistance) {
    // Changes the loops in place, so point counts and indices obtained earlier no longer apply.
    for (RF_EdgeLoop& loop : edgeLoops) loop.MergeClosePoints(mergeDistance);
}

std::vector<holo::Vec2> RF_SimpleSurfaceEdge::GetOutsideEdgeVertices() const {
    if (edgeLoops.empty())
        return {};
    return edgeLoops.front().GetVertexList();
}

std::vector<std::vector<holo::Vec2>> RF_SimpleSurfaceEdge::GetAllEdgeVertices() const {
    std::vector<std::vector<holo::Vec2>> all;
    all.reserve(edgeLoops.size());
    for (const RF_EdgeLoop& loop : edgeLoops) all.push_back(loop.GetVertexList());
    return all;
}

holo::Vec2 RF_SimpleSurfaceEdge::GetUVForIndex(int loopIndex, int i) const {
    if (loopIndex < 0 || loopIndex >= static_cast<int>(edgeLoops.size()))
        return {0.0f, 0.0f};
    return edgeLoops[static_cast<std::size_t>(loopIndex)].GetUVForIndex(i);
}

// Reads the recorded ids instead of the loops, so simplifying and merging do not affect the
// result.
std::vector<std::pair<holo::Vec2, holo::Vec2>> RF_SimpleSurfaceEdge::TracedEdges() const {
    std::vector<std::pair<holo::Vec2, holo::Vec2>> traced;
    traced.reserve(m_tracedEnds.size());
    for (const auto& [a, b] : m_tracedEnds)
        traced.emplace_back(holo::Vec2(vertices[a].x, vertices[a].y),
                            holo::Vec2(vertices[b].x, vertices[b].y));
    return traced;
}

}  // namespace holostage
