/*
 * Checks that the lengths a glTF states fit the bytes really there, before a parser allocates by
 * them. CheckFile reads a file's first 20 bytes and takes either the binary path, through
 * CheckContainer, or the JSON path for a .gltf extension; CheckBinary does the same container
 * check on bytes in memory. Both paths end in CheckDocument, which goes from buffers to buffer
 * views to accessors, each step measured against the sizes the one before it collected. An empty
 * string means no objection, and other text is the reason for refusal.
 */
#include "holo/assets/GltfLengths.h"

#include <fstream>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace holo::gltf {

namespace fs = std::filesystem;

namespace {

// Reads four bytes, lowest first: 14 00 00 00 in hex gives 20. The caller must have checked that
// at + 4 lies within the span. Each byte is widened to unsigned before the shift, so a top byte of
// 0x80 or more does not run into a sign bit.
std::uint32_t Little32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
           (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// A non-negative integer member, or `fallback` when absent; nothing when it is something else.
std::optional<std::uint64_t> Count(const nlohmann::json& object, const char* name,
                                   std::uint64_t fallback = 0) {
    auto it = object.find(name);
    if (it == object.end())
        return fallback;
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>();
    // Integers built in code may be stored as signed even when positive, so they are accepted
    // here. A value such as 3.0 is a float to the JSON library and ends up as nothing.
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

// The default also takes unknown codes and the 0 that Count gives for an absent componentType, so
// the element size is never zero.
std::uint64_t ComponentBytes(std::uint64_t componentType) {
    switch (componentType) {
        case 5120:
        case 5121:
            return 1;
        case 5122:
        case 5123:
            return 2;
        default:
            return 4;
    }
}

// Unknown type names count as one component, the same as SCALAR, which gives the smallest size an
// element could have.
std::uint64_t Components(const std::string& type) {
    if (type == "VEC2")
        return 2;
    if (type == "VEC3")
        return 3;
    if (type == "VEC4" || type == "MAT2")
        return 4;
    if (type == "MAT3")
        return 9;
    if (type == "MAT4")
        return 16;
    return 1;
}

// Accessors without a view are zeros the parser makes itself: bounded in absolute terms.
constexpr std::uint64_t kMaxViewlessAccessorBytes = 256ull << 20;

// Bytes a data URI's payload decodes to (base64, or the bytes themselves).
std::uint64_t DataUriBytes(const std::string& uri) {
    const std::size_t comma = uri.find(',');
    if (comma == std::string::npos)
        return 0;
    // The base64 result is an upper bound that ignores padding: 10 characters give 10 / 4 * 3 + 3
    // = 9 bytes. The extra 3 cover a last group that is not complete.
    const std::uint64_t payload = uri.size() - comma - 1;
    return uri.substr(0, comma).find(";base64") != std::string::npos ? payload / 4 * 3 + 3
                                                                     : payload;
}

// Returns at the first mismatch. A "buffers" member that is missing or no array leaves the size
// list empty, so any buffer view then fails as lying outside its buffer.
std::string CheckDocument(const nlohmann::json& doc, std::optional<std::uint64_t> binChunk,
                          const fs::path& folder) {
    if (!doc.is_object())
        return "the glTF document is not a JSON object";
    std::vector<std::uint64_t> buffers;
    if (auto it = doc.find("buffers"); it != doc.end() && it->is_array()) {
        for (std::size_t i = 0; i < it->size(); ++i) {
            const nlohmann::json& b = (*it)[i];
            if (!b.is_object())
                return fmt::format("buffer {} is not an object", i);
            auto length = Count(b, "byteLength");
            if (!length)
                return fmt::format("buffer {} has no valid byteLength", i);
            std::uint64_t available = 0;
            std::string where;
            auto uri = b.find("uri");
            if (uri == b.end()) {
                // Without a uri the data must come from the binary chunk. A plain .gltf passes no
                // chunk, so such a buffer may only state 0 bytes.
                available = binChunk.value_or(0);
                where = "the binary chunk";
            } else if (!uri->is_string()) {
                return fmt::format("buffer {} has a uri that is not text", i);
            } else if (uri->get<std::string>().rfind("data:", 0) == 0) {
                available = DataUriBytes(uri->get<std::string>());
                where = "its data URI";
            } else {
                std::error_code ec;
                const fs::path file =
                    folder.empty() ? fs::path() : folder / uri->get<std::string>();
                const std::uint64_t size = file.empty() ? 0 : fs::file_size(file, ec);
                if (file.empty() || ec) {
                    // The stated length is still recorded, because views look buffers up by
                    // position and a skipped entry would shift every later index.
                    buffers.push_back(*length);
                    continue;  // not there: the parser fails on it without allocating by it
                }
                available = size;
                where = "its file";
            }
            if (*length > available)
                return fmt::format("buffer {} states {} bytes but {} holds {}", i, *length, where,
                                   available);
            buffers.push_back(*length);
        }
    }
    std::vector<std::uint64_t> views;
    if (auto it = doc.find("bufferViews"); it != doc.end() && it->is_array()) {
        for (std::size_t i = 0; i < it->size(); ++i) {
            const nlohmann::json& v = (*it)[i];
            if (!v.is_object())
                return fmt::format("buffer view {} is not an object", i);
            // The largest 64-bit value stands for both absent and malformed members here, and the
            // range test below rejects it. Only byteOffset may be absent, and then counts as 0.
            const std::uint64_t buffer = Count(v, "buffer", UINT64_MAX).value_or(UINT64_MAX);
            const std::uint64_t offset = Count(v, "byteOffset").value_or(UINT64_MAX);
            const std::uint64_t length = Count(v, "byteLength", UINT64_MAX).value_or(UINT64_MAX);
            // The length is compared with what remains after the offset, since offset + length
            // could wrap round. With a buffer of 100 bytes and offset 60, a length of 40 passes
            // and 41 fails. The offset test must come first to keep the subtraction from going
            // below zero.
            if (buffer >= buffers.size() || length == UINT64_MAX || offset > buffers[buffer] ||
                length > buffers[buffer] - offset)
                return fmt::format("buffer view {} lies outside its buffer", i);
            views.push_back(length);
        }
    }
    if (auto it = doc.find("accessors"); it != doc.end() && it->is_array()) {
        for (std::size_t i = 0; i < it->size(); ++i) {
            const nlohmann::json& a = (*it)[i];
            if (!a.is_object())
                return fmt::format("accessor {} is not an object", i);
            auto count = Count(a, "count");
            auto componentType = Count(a, "componentType");
            auto offset = Count(a, "byteOffset");
            const std::string type = a.value("type", std::string("SCALAR"));
            if (!count || !componentType || !offset || *count > UINT32_MAX)
                return fmt::format("accessor {} has an invalid count", i);
            const std::uint64_t element = ComponentBytes(*componentType) * Components(type);
            // This cannot overflow: count is at most 4294967295 and an element at most 4 * 16 = 64
            // bytes.
            const std::uint64_t bytes = *count * element;
            auto view = Count(a, "bufferView", UINT64_MAX);
            if (!view)
                return fmt::format("accessor {} names an invalid buffer view", i);
            // Here an absent view is told apart from a malformed one, which was refused just
            // above. For three 4-byte components, 12 bytes an element, the limit lets through
            // 22369621 elements.
            if (*view == UINT64_MAX) {
                if (bytes > kMaxViewlessAccessorBytes)
                    return fmt::format("accessor {} states {} elements without data", i, *count);
                continue;
            }
            if (*view >= views.size())
                return fmt::format("accessor {} names a missing buffer view", i);
            // With a stride the last element still has to end inside the view; at least the
            // packed size has to fit.
            if (*count > 0 && (*offset > views[*view] || bytes > views[*view] - *offset) &&
                !a.contains("sparse"))
                return fmt::format("accessor {} states {} elements but its view holds {} bytes", i,
                                   *count, views[*view]);
        }
    }
    return {};
}

}  // namespace

// Fewer than four bytes is simply not binary; the size test has to run before the bytes are read.
bool IsBinary(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 'g' && bytes[1] == 'l' && bytes[2] == 'T' &&
           bytes[3] == 'F';
}

namespace {

// `bytes` is the start of a binary glTF of `fileSize` bytes: at least its header, its JSON
// chunk and the next chunk's header when there is one.
std::string CheckContainer(std::span<const std::uint8_t> bytes, std::uint64_t fileSize,
                           const fs::path& folder) {
    if (bytes.size() < 20 || fileSize < 20)
        return fmt::format("the glTF binary is cut off ({} bytes)", fileSize);
    // From here on the stated total, not the file size, is the limit, so bytes after the stated
    // end are not counted as chunk data.
    const std::uint64_t stated = Little32(bytes, 8);
    if (stated > fileSize)
        return fmt::format("the glTF binary states {} bytes but the file holds {}", stated,
                           fileSize);
    if (stated < 20)
        return fmt::format("the glTF binary states only {} bytes", stated);
    if (Little32(bytes, 16) != 0x4E4F534Au)  // "JSON"
        return "the glTF binary does not begin with its JSON chunk";
    // The JSON text starts at byte 20, after the 12-byte file header and the 8-byte chunk header.
    // The earlier test for at least 20 stated bytes keeps the subtraction below from wrapping.
    const std::uint64_t jsonLength = Little32(bytes, 12);
    if (jsonLength > stated - 20)
        return fmt::format("the glTF JSON chunk states {} bytes but the file holds {}", jsonLength,
                           stated);
    std::optional<std::uint64_t> binChunk;
    const std::uint64_t next = 20 + jsonLength;
    // Looks at the second chunk only if its 8-byte header fits. With 100 bytes stated and 40 of
    // JSON, next is 60 and the chunk may hold at most 32 bytes.
    if (next + 8 <= stated && next + 8 <= bytes.size()) {
        const std::uint64_t binLength = Little32(bytes, static_cast<std::size_t>(next));
        if (binLength > stated - next - 8)
            return fmt::format("a glTF chunk states {} bytes but {} are left in the file",
                               binLength, stated - next - 8);
        if (Little32(bytes, static_cast<std::size_t>(next + 4)) == 0x004E4942u)  // "BIN\0"
            binChunk = binLength;
    }
    if (next > bytes.size())
        return "the glTF JSON chunk is cut off";
    const auto* json = reinterpret_cast<const char*>(bytes.data() + 20);
    // The last argument turns exceptions off, so bad text comes back as a discarded value.
    nlohmann::json doc = nlohmann::json::parse(json, json + jsonLength, nullptr, false);
    if (doc.is_discarded())
        return "the glTF JSON chunk is not JSON";
    return CheckDocument(doc, binChunk, folder);
}

}  // namespace

std::string CheckBinary(std::span<const std::uint8_t> bytes, const fs::path& folder) {
    return CheckContainer(bytes, bytes.size(), folder);
}

std::string CheckFile(const fs::path& file) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(file, ec);
    if (ec)
        return {};  // the importer says why it cannot read it
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(size, 20)));
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    if (!in)
        return {};
    if (IsBinary(head)) {
        if (head.size() < 20)
            return CheckContainer(head, size, file.parent_path());
        // The header, the JSON chunk (once its length is known to fit) and the next chunk's
        // header; never the binary chunk itself.
        const std::uint64_t jsonLength = Little32(head, 12);
        // The 20 bytes in hand are enough here: a JSON length beyond the real size is also beyond
        // any stated size that passes, so CheckContainer returns a reason before it reaches the
        // text.
        if (jsonLength > size - 20)
            return CheckContainer(head, size, file.parent_path());
        std::vector<std::uint8_t> bytes(
            static_cast<std::size_t>(std::min<std::uint64_t>(size, 28 + jsonLength)));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!in)
            return {};
        return CheckContainer(bytes, size, file.parent_path());
    }
    std::string ext = file.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".gltf")
        return {};
    in.seekg(0);
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded())
        return "the glTF file is not JSON";
    return CheckDocument(doc, std::nullopt, file.parent_path());
}

}  // namespace holo::gltf
