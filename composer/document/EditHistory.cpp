/*
 * Undo and redo are two stacks of whole compositions: a step takes its target off one, puts what
 * is on screen onto the other and has Drafts rebuild the target.
 */
#include "document/EditHistory.h"

#include <holo/core/Log.h>

#include "document/Composition.h"
#include "document/Drafts.h"

namespace holostage {

namespace {

struct History {
    std::deque<CompositionDocument> undo;
    std::vector<CompositionDocument> redo;
};

History& TheHistory() {
    static History history;
    return history;
}

}  // namespace

void EditHistory::Committed(CompositionDocument before) {
    History& h = TheHistory();
    h.undo.push_back(std::move(before));
    while (h.undo.size() > kMaxSteps) h.undo.pop_front();
    // The undone compositions followed from a state this edit has just replaced.
    h.redo.clear();
}

void EditHistory::Reset() {
    TheHistory().undo.clear();
    TheHistory().redo.clear();
}

bool EditHistory::CanUndo() {
    return !TheHistory().undo.empty();
}
bool EditHistory::CanRedo() {
    return !TheHistory().redo.empty();
}
std::size_t EditHistory::UndoSteps() {
    return TheHistory().undo.size();
}
std::size_t EditHistory::RedoSteps() {
    return TheHistory().redo.size();
}

// With A and B to undo and C on screen, this leaves A to undo and C to redo, and rebuilds B. A
// refusal leaves both stacks untouched.
bool EditHistory::Undo() {
    History& h = TheHistory();
    if (h.undo.empty() || ApplyingComposition())
        return false;
    CompositionDocument target = std::move(h.undo.back());
    h.undo.pop_back();
    // Taken before Rebuild, which replaces what is shown.
    h.redo.push_back(Drafts::Shown());
    Drafts::Rebuild(target);
    return true;
}

bool EditHistory::Redo() {
    History& h = TheHistory();
    if (h.redo.empty() || ApplyingComposition())
        return false;
    CompositionDocument target = std::move(h.redo.back());
    h.redo.pop_back();
    h.undo.push_back(Drafts::Shown());
    Drafts::Rebuild(target);
    return true;
}

}  // namespace holostage
