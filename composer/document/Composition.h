// The composition on screen and its document: capture reads the free creation screen's items
// (or the template screen's template) into a CompositionDocument; apply rebuilds a document
// into the open screen through the same calls the screens make when a user composes it (the
// host's material selection, the add buttons, the editors' confirm, the edit panel's
// placement, path and thickness, the block's value), waiting for each item's content before
// the next. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "document/CompositionDocument.h"

namespace holostage {

// What is composed now, in the mode that is open. Render settings are the last ones confirmed.
CompositionDocument CaptureComposition();

// Starts rebuilding `doc` into the open mode's screen (which should be empty); `done` gets
// whether every item was rebuilt and, if not, what was missing. Content comes from the caches
// or is downloaded again. Waits at most `timeoutSeconds` of wall time for any one item.
void ApplyComposition(const CompositionDocument& doc,
                      std::function<void(bool ok, const std::string& error)> done,
                      double timeoutSeconds = 60.0);
// Puts the content's own animations of the items on screen (in timeline order) back to the
// document's clocks, less `before` seconds (a frame about to advance them), so a rebuilt scene
// stands as the captured one did. (A recording starts them over whatever their clocks.)
void RestoreContentClocks(const CompositionDocument& doc, float before = 0.0f);

// True while a rebuild is under way (edits it makes are not the user's).
bool ApplyingComposition();

// The render settings last confirmed in the render settings screen, for the document.
void RememberRenderSettings(const std::string& title, int size);

}  // namespace holostage
