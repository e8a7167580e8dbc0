// Undo and redo of the composition, as snapshots of its document. The draft keeper (Drafts.h)
// notices each committed edit (a slider sheet confirmed, a block dropped, an item added or
// deleted, an editor confirmed: a whole gesture is one step) and hands the composition as it
// was before it here. Undo rebuilds the previous snapshot through the screens' own calls, redo
// the one undone; a new edit after undoing clears what could be redone. Main thread only.
#pragma once

#include <deque>
#include <vector>

#include "document/CompositionDocument.h"

namespace holostage {

class EditHistory {
public:
    // The steps kept; the oldest go first.
    static constexpr std::size_t kMaxSteps = 200;

    // A committed edit changed the composition from `before`.
    static void Committed(CompositionDocument before);
    // A mode starts afresh: nothing to undo or redo.
    static void Reset();

    static bool CanUndo();
    static bool CanRedo();
    // Start rebuilding the previous (next) composition; false when there is none or a rebuild is
    // already under way.
    static bool Undo();
    static bool Redo();
    static std::size_t UndoSteps();
    static std::size_t RedoSteps();
};

}  // namespace holostage
