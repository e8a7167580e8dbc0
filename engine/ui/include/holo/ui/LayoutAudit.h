// Checks what the screen shows as a user would: a control half hidden under another screen's
// panel, a text that does not fit its rectangle, a touch target too small for a finger.
//
// Works on the screen canvases as laid out now (lay them out first); sizes are reference
// pixels (screen pixels over the canvas scale). Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "holo/core/Node.h"

namespace holo::ui {

struct LayoutProblem {
    enum class Kind { Cut, TextOverflow, SmallTarget };
    Kind kind = Kind::Cut;
    std::string path;   // the control or text
    std::string other;  // what cuts it (Cut only)
    std::string detail;
};

struct LayoutAuditOptions {
    float minTouchTarget = 120.0f;
    // The screen a node belongs to; graphics of one screen may overlap each other freely.
    // Default: the sorting canvas it is drawn with.
    std::function<const Node*(const Node&)> screenOf;
    // Graphics drawn at least this opaque hide what is under them; a dimming veil shows what it
    // lies over, so a control under it is still seen, and can still be seen cut.
    float opaqueAlpha = 0.9f;
};

std::vector<LayoutProblem> AuditLayout(const LayoutAuditOptions& options = {});

std::string Describe(const LayoutProblem& problem);
// Slash-separated names from the root down to `node`.
std::string PathOf(const Node& node);

}  // namespace holo::ui
