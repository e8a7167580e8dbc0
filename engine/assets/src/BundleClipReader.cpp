/*
 * Turns one glTF animation into a BundleClip whose keys are already in the engine's left-handed
 * space. ReadClip walks the channels, takes the target property and the value width from each
 * path, and lets ReadFloats unpack key times and values into flat float arrays. A channel that
 * cannot be used is skipped, so one bad channel does not lose the rest of the clip. The clip's
 * length grows with the last key of each kept channel and may be raised further by the animation's
 * extras.
 */
#include "BundleAnimation.h"

#include <spdlog/spdlog.h>
#include "TinyGltf.h"

#include <cstring>

namespace holo {
namespace {

// Reads a float accessor (animation data is always float or normalised integers for
// rotations; the latter are decoded too).
bool ReadFloats(const tinygltf::Model& m, int index, int width, std::vector<float>& out) {
    // A negative index stands for an absent accessor. Every return before the resize below leaves
    // `out` untouched.
    if (index < 0 || index >= static_cast<int>(m.accessors.size())) {
        return false;
    }
    const auto& acc = m.accessors[static_cast<std::size_t>(index)];
    // Sparse accessors and accessors without a buffer view do not have all their values lying in a
    // buffer, so they are refused rather than half read.
    if (tinygltf::GetNumComponentsInType(acc.type) != width || acc.bufferView < 0 ||
        acc.bufferView >= static_cast<int>(m.bufferViews.size()) || acc.sparse.isSparse) {
        return false;
    }
    const auto& view = m.bufferViews[static_cast<std::size_t>(acc.bufferView)];
    if (view.buffer < 0 || view.buffer >= static_cast<int>(m.buffers.size())) {
        return false;
    }
    const auto& data = m.buffers[static_cast<std::size_t>(view.buffer)].data;
    const int comp = tinygltf::GetComponentSizeInBytes(acc.componentType);
    if (comp <= 0) {
        return false;
    }
    // A stride of zero means tightly packed elements: four shorts give 4 * 2 = 8 bytes.
    const std::size_t stride =
        view.byteStride ? view.byteStride : static_cast<std::size_t>(width * comp);
    const std::size_t start = view.byteOffset + acc.byteOffset;
    // The last element needs only its own bytes, not a whole stride: three float triples at stride
    // 16 from offset 0 need 2 * 16 + 12 = 44 bytes, not 48. The zero test comes first because
    // count - 1 would wrap around.
    if (acc.count == 0 || start + (acc.count - 1) * stride + width * comp > data.size()) {
        return false;
    }
    out.resize(acc.count * static_cast<std::size_t>(width));
    for (std::size_t i = 0; i < acc.count; ++i) {
        for (int c = 0; c < width; ++c) {
            const unsigned char* p = data.data() + start + i * stride + c * comp;
            float v = 0;
            switch (acc.componentType) {
                case TINYGLTF_COMPONENT_TYPE_FLOAT:
                    // Copied rather than cast, since the bytes need not be aligned for a float.
                    std::memcpy(&v, p, 4);
                    break;
                case TINYGLTF_COMPONENT_TYPE_BYTE:
                    // -128 / 127 lies just below -1, hence the clamp; the signed 16-bit case has
                    // the same extra value at -32768.
                    v = std::max(static_cast<float>(static_cast<std::int8_t>(*p)) / 127.0f, -1.0f);
                    break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                    v = static_cast<float>(*p) / 255.0f;
                    break;
                case TINYGLTF_COMPONENT_TYPE_SHORT: {
                    std::int16_t s;
                    std::memcpy(&s, p, 2);
                    v = std::max(static_cast<float>(s) / 32767.0f, -1.0f);
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                    std::uint16_t s;
                    std::memcpy(&s, p, 2);
                    v = static_cast<float>(s) / 65535.0f;
                    break;
                }
                default:
                    // Other component types, such as 32-bit integers, have no decoding here, so
                    // the whole accessor is refused.
                    return false;
            }
            out[i * static_cast<std::size_t>(width) + static_cast<std::size_t>(c)] = v;
        }
    }
    return true;
}

}  // namespace

// `animationIndex` must lie within m.animations. `bundle` is used in the warnings only.
BundleClip ReadClip(const tinygltf::Model& m, int animationIndex, const std::string& bundle) {
    const auto& anim = m.animations[static_cast<std::size_t>(animationIndex)];
    BundleClip clip;
    // Unnamed animations are told apart by index: the one at index 2 becomes "clip2".
    clip.name = anim.name.empty() ? "clip" + std::to_string(animationIndex) : anim.name;
    for (const auto& ch : anim.channels) {
        BundleChannel out;
        const std::string& path = ch.target_path;
        int width = 3;
        if (path == "translation") {
            out.property = BundleChannel::Property::Position;
        } else if (path == "rotation") {
            out.property = BundleChannel::Property::Rotation;
            width = 4;
        } else if (path == "scale") {
            out.property = BundleChannel::Property::Scale;
        } else {
            continue;  // morph weights: not drawn by this engine
        }
        if (ch.sampler < 0 || ch.sampler >= static_cast<int>(anim.samplers.size()) ||
            ch.target_node < 0 || ch.target_node >= static_cast<int>(m.nodes.size())) {
            spdlog::warn("Bundle {}: clip '{}' has a channel without sampler or node", bundle,
                         clip.name);
            continue;
        }
        const auto& sampler = anim.samplers[static_cast<std::size_t>(ch.sampler)];
        std::vector<float> times, values;
        if (!ReadFloats(m, sampler.input, 1, times) ||
            !ReadFloats(m, sampler.output, width, values)) {
            spdlog::warn("Bundle {}: clip '{}' has an unreadable channel", bundle, clip.name);
            continue;
        }
        // Cubic splines carry in- and out-tangents around each value; the values alone are
        // played linearly.
        const bool cubic = sampler.interpolation == "CUBICSPLINE";
        // Two cubic rotation keys therefore hold 2 * 3 * 4 = 24 floats, against 8 for the other
        // modes.
        const std::size_t perKey = cubic ? 3 : 1;
        // This equality keeps the pointer arithmetic in the key loop within `values`.
        if (values.size() != times.size() * perKey * static_cast<std::size_t>(width)) {
            spdlog::warn("Bundle {}: clip '{}' has keys and values of different counts", bundle,
                         clip.name);
            continue;
        }
        out.node = ch.target_node;
        out.step = sampler.interpolation == "STEP";
        out.times = times;
        for (std::size_t k = 0; k < times.size(); ++k) {
            // For cubic keys the + 1 steps over the in-tangent: with k = 1 and width 3 the value
            // starts at float (1 * 3 + 1) * 3 = 12.
            const float* v = values.data() + (k * perKey + (cubic ? 1 : 0)) * width;
            if (width == 4) {
                // Negate z: (x, y, z, w) -> (-x, -y, z, w).
                Vec4 q(-v[0], -v[1], v[2], v[3]);
                const float len = glm::length(q);
                // A quaternion of almost no length has no direction to normalise, so it becomes
                // the identity.
                out.values.push_back(len > 1e-8f ? q / len : Vec4(0, 0, 0, 1));
            } else if (out.property == BundleChannel::Property::Position) {
                out.values.emplace_back(v[0], v[1], -v[2], 0.0f);
            } else {
                // Scale keeps its signs, because scaling along the axes is unchanged by mirroring
                // z.
                out.values.emplace_back(v[0], v[1], v[2], 0.0f);
            }
        }
        if (!out.times.empty()) {
            clip.length = std::max(clip.length, out.times.back());
        }
        clip.channels.push_back(std::move(out));
    }
    // The content may state a longer length than its last key.
    if (!anim.extras_json_string.empty()) {
        // With exceptions switched off, malformed text gives a discarded value, which fails the
        // is_object() test below.
        Json extras = Json::parse(anim.extras_json_string, nullptr, false);
        if (extras.is_object() && extras.contains("holostage") && extras["holostage"].is_object() &&
            extras["holostage"].contains("length") && extras["holostage"]["length"].is_number()) {
            // Taking the maximum means a stated length shorter than the keys cannot cut them off.
            clip.length = std::max(clip.length, extras["holostage"]["length"].get<float>());
        }
    }
    return clip;
}

}  // namespace holo
