/*
 * Gives a track row its look from the item's name id. SetKind looks the id up in a fixed table for
 * the icon and tint, and passes the id itself to the label's TextElement, which supplies the name;
 * SetIndex writes the row number. The references to the labels and images are bound by the layout
 * component registered at the end, and OnCloned remaps them when a row is copied from the
 * template. A missing reference is skipped, so a row may lack any of these parts.
 */
#include "timeline/TrackLine.h"

#include <holo/core/Node.h>
#include <holo/ui/Image.h>
#include <holo/ui/Text.h>

#include "localization/TextElement.h"
#include "timeline/CloneRefs.h"

namespace holostage {

namespace {
// One entry per item kind, keyed by the language id of its name. Ids must be unique, since Find
// stops at the first match.
struct Kind {
    int nameIndex;
    const char* icon;
    holo::Color tint;
};
// Block tints stay clear of the accent blue, which marks the selected block.
constexpr Kind kKinds[] = {
    {3, "text_fields", {0.93f, 0.42f, 0.62f, 1.0f}},     // volumetric text
    {4, "view_in_ar", {0.18f, 0.74f, 0.66f, 1.0f}},      // model
    {5, "image", {0.98f, 0.62f, 0.26f, 1.0f}},           // picture
    {7, "auto_awesome", {0.62f, 0.47f, 0.96f, 1.0f}},    // effect
    {8, "sell", {0.93f, 0.78f, 0.30f, 1.0f}},            // label
    {9, "emoji_emotions", {0.47f, 0.80f, 0.36f, 1.0f}},  // sticker
};
// Returns null for an id that is not listed, such as 6. IconOf and TintOf then fall back to the
// "category" icon and a mid grey.
const Kind* Find(int nameIndex) {
    for (const Kind& k : kKinds)
        if (k.nameIndex == nameIndex)
            return &k;
    return nullptr;
}
}  // namespace

const char* TrackLine::IconOf(int nameIndex) {
    const Kind* k = Find(nameIndex);
    return k ? k->icon : "category";
}

holo::Color TrackLine::TintOf(int nameIndex) {
    const Kind* k = Find(nameIndex);
    return k ? k->tint : holo::Color(0.5f, 0.5f, 0.5f, 1.0f);
}

void TrackLine::SetKind(int nameIndex) {
    if (holo::ui::Text* name = nameText.Get()) {
        auto* element = name->node()->GetComponent<TextElement>();
        if (!element)
            element = name->node()->AddComponent<TextElement>();
        // The id goes in as text, so 4 becomes "4". An unlisted id is passed on just the same;
        // only the icon and tint have fallbacks.
        element->SetId(std::to_string(nameIndex));
    }
    if (holo::ui::Text* icon = iconText.Get()) {
        icon->SetText(IconOf(nameIndex));
        icon->SetColor(TintOf(nameIndex));
    }
    if (holo::ui::Image* block = blockImage.Get())
        block->SetColor(TintOf(nameIndex));
}

void TrackLine::SetIndex(int number) {
    if (holo::ui::Text* index = indexText.Get())
        index->SetText(std::to_string(number));
}

// Swaps each reference for its counterpart in the copy. A reference field added to this class
// needs a line here as well, or a copied row could go on writing to the template's nodes.
void TrackLine::OnCloned(const holo::CloneMap& map) {
    nameText = timeline::Remap(nameText, map);
    indexText = timeline::Remap(indexText, map);
    raycastImage = timeline::Remap(raycastImage, map);
    iconText = timeline::Remap(iconText, map);
    blockImage = timeline::Remap(blockImage, map);
}

}  // namespace holostage

// --- Layout ---

#include <holo/ui/Layout.h>

namespace holostage {
// {"type": "TrackLine", "nameText": "TMP_Name", "indexText": "TMP_Index", "raycastImage": ".",
//  "iconText": "Icon", "blockImage": "BlockParent/RectHolder/Slider"}
static const bool s_layoutTrackLine = [] {
    // Runs during static initialisation, as part of setting s_layoutTrackLine; the bool exists
    // only to trigger it.
    holo::ui::RegisterLayoutComponent("TrackLine", [](holo::Node& node, const holo::Json& desc,
                                                      holo::ui::LayoutContext& ctx) {
        auto* track = node.AddComponent<TrackLine>();
        // Each key in the layout description names the node for one field, so a new reference
        // needs its binding here and its remapping in OnCloned.
        timeline::BindLayoutRef(node, desc, "nameText", ctx, track, &TrackLine::nameText);
        timeline::BindLayoutRef(node, desc, "indexText", ctx, track, &TrackLine::indexText);
        timeline::BindLayoutRef(node, desc, "raycastImage", ctx, track, &TrackLine::raycastImage);
        timeline::BindLayoutRef(node, desc, "iconText", ctx, track, &TrackLine::iconText);
        timeline::BindLayoutRef(node, desc, "blockImage", ctx, track, &TrackLine::blockImage);
    });
    return true;
}();
}  // namespace holostage
