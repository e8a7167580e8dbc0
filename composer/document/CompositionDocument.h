// A composition as a document: everything needed to rebuild what the user composed, as one
// versioned JSON text (docs/composition.md). Plain data: no scene, no engine state; reading
// and writing are pure, so the same document serves drafts, undo snapshots and the headless
// render. Capturing the scene into a document and rebuilding the scene from one live in
// Composition.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <holo/core/Json.h>
#include <holo/core/Math.h>

namespace holostage {

// One item of a free-mode composition, in timeline order.
struct CompositionItem {
    // "model", "effect", "picture", "vtext", "label" or "sticker".
    std::string kind;
    // Models and effects: the material as the host selected it.
    std::string materialId;
    std::string materialUrl;
    // Pictures: the picture file the host handed over.
    std::string picture;
    // The item's place set with the position sliders: depth (z), horizontal (x), vertical (y).
    holo::Vec3 position{0.0f};
    // Pictures, 3D texts and labels.
    std::optional<float> thickness;
    // The motion path's template name ("MODEL_PATH_02"); empty for kinds without a path.
    std::string path;
    // The timeline block: where it starts and how long it lasts, in seconds of the 30.
    double blockStart = 0.0;
    double blockLength = 0.0;
    // 3D texts and labels.
    std::string text;
    holo::Color colour{1.0f, 1.0f, 1.0f, 1.0f};
    int font = 0;
    // Labels: the design's name in the label design bundle.
    std::string design;
    // Stickers: the sticker's number, its place on the live view's overlay and its pinch scale.
    int sticker = -1;
    holo::Vec2 stickerPosition{0.0f};
    float stickerScale = 1.0f;
    // Seconds into the content's own animations (an effect that plays by itself, not by the
    // timeline) when the document was captured. A recording starts them over, so what it shows
    // does not depend on this; it puts a rebuilt scene back as it stood.
    std::vector<float> clock;

    bool operator==(const CompositionItem&) const = default;
};

// One edited item of a template: which one (its kind's name and its number within the kind)
// and what replaced its content.
struct TemplateReplacement {
    // "vtext", "text", "model" or "image".
    std::string kind;
    int index = 0;
    std::string text;
    std::string materialId;
    std::string materialUrl;
    std::string picture;

    bool operator==(const TemplateReplacement&) const = default;
};

struct CompositionDocument {
    // The version this program writes. Documents of earlier versions are read and upgraded;
    // later ones are refused.
    static constexpr int kVersion = 1;
    static constexpr const char* kFormat = "holostage-composition";

    // "free" or "template".
    std::string mode = "free";
    std::vector<CompositionItem> items;
    // Template mode: the template material and its edited items.
    std::string templateId;
    std::string templateUrl;
    std::vector<TemplateReplacement> replacements;
    // Render settings: the video's title and its square size (512, 720 or 1024).
    std::string title;
    int size = 512;

    bool operator==(const CompositionDocument&) const = default;

    holo::Json ToJson() const;
    // Std::nullopt and `error` set when the text is not a composition this program can read.
    static std::optional<CompositionDocument> FromJson(const holo::Json& json, std::string& error);
    static std::optional<CompositionDocument> Parse(const std::string& text, std::string& error);

    // Writes atomically: a temporary file beside `path`, flushed to disk, then renamed over it,
    // so a reader sees the old document or the new one, never a part.
    bool Write(const std::filesystem::path& path, std::string& error) const;
    static std::optional<CompositionDocument> Read(const std::filesystem::path& path,
                                                   std::string& error);
};

}  // namespace holostage
