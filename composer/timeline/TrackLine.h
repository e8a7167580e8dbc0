// One track row of the timeline: the item kind's icon, its localized name and its number, and
// the block tinted in the kind's colour. Lives on the root of every track node, beside
// BlockLineDesign and BlockLine. Main thread only.
#pragma once

#include <string>

#include <holo/core/Component.h>
#include <holo/core/Math.h>

namespace holo::ui {
class Image;
class Text;
}  // namespace holo::ui

namespace holostage {

class TrackLine : public holo::Component {
    HOLO_COMPONENT(TrackLine)
public:
    // A label with a language-table element (the kind's name).
    holo::Ref<holo::ui::Text> nameText;
    holo::Ref<holo::ui::Text> indexText;
    // The row's hit area; it has no behaviour of its own.
    holo::Ref<holo::ui::Image> raycastImage;
    // Look only: the kind's icon glyph and the block's bar.
    holo::Ref<holo::ui::Text> iconText;
    holo::Ref<holo::ui::Image> blockImage;

    // Shows the kind whose display name has this language id (the item's NameIndex).
    void SetKind(int nameIndex);
    void SetIndex(int number);

    // Icon glyph (a Material Icons name) and block tint of a kind, by its name id.
    static const char* IconOf(int nameIndex);
    static holo::Color TintOf(int nameIndex);

    void OnCloned(const holo::CloneMap& map) override;
};

}  // namespace holostage
