// Drafts: each mode's composition, kept on disk as the user composes, so that a killed app,
// a crash or a back press loses nothing.
//
// While a mode's screen is open and the user is not in the middle of an edit (no slider
// sheet, editor or sticker panel open, no finger down, no rebuild running), the composition
// is read a few times a second; when it differs from the last one kept, it is written as
// <resource folder>/drafts/<mode>.json on the draft writer thread (atomically: temporary file,
// fsync, rename), so the draft is at most a second behind the last committed edit and the
// frame never waits for the disk. Outputting a clip keeps the draft; the next start of the
// mode asks whether to continue it (continue rebuilds it, discard deletes it). A draft that
// cannot be read (cut short, empty, not a composition) is reported, kept aside under another
// name and never offered. Host commands "drafts", "openDraft" and "deleteDraft" list, open
// and delete drafts (docs/composition.md). Main thread, except the writer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <holo/core/Json.h>

#include "document/CompositionDocument.h"

namespace holostage {

class Drafts {
public:
    static std::filesystem::path Folder();
    static std::filesystem::path PathOf(const std::string& mode);

    // A mode's screen starts: offers its draft if there is one, then keeps the mode's draft.
    static void ModeStarted(const std::string& mode);
    // The host's draft commands; false for any other message.
    static bool HandleCommand(const std::string& message, const holo::Json& command);

    // Continues the mode's draft: rebuilds it into the open screen. False when there is none
    // or it cannot be read.
    static bool Continue(const std::string& mode);
    // Deletes the mode's draft; the composition on screen is kept from then on.
    static bool Discard(const std::string& mode);
    // Waits until every draft written so far is on disk (tests and shutdown).
    static void Flush();
    // Drafts are kept unless a host that is no app (a headless render) turns them off.
    static void SetEnabled(bool enabled);
    // Whether the mode's draft is being kept now (the user answered, or there was none).
    static bool Keeping();

    // The composition on screen as the keeper last saw it (without clocks).
    static CompositionDocument Shown();
    // Replaces the composition on screen by `doc` (undo and redo): the edit history is not
    // told, the draft follows.
    static void Rebuild(const CompositionDocument& doc);

    // Reads a draft; a file that cannot be read is moved aside (its new path in `asideTo`) and
    // std::nullopt returned, with the reason in `error`.
    static std::optional<CompositionDocument> ReadOrSetAside(const std::filesystem::path& file,
                                                             std::string& error,
                                                             std::filesystem::path* asideTo);
};

}  // namespace holostage
