// The Unicode Bidirectional Algorithm (through FriBidi) for one paragraph: embedding levels in
// logical order, and the visual order of runs on a line. Text is stored and edited in logical
// order everywhere; only drawing reorders. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace holo {

struct BidiParagraph {
    // One level per character of the paragraph: even reads left to right, odd right to left.
    std::vector<uint8_t> levels;
    // The paragraph's own level: 1 when its first strong character is right-to-left.
    uint8_t baseLevel = 0;
    // Characters that a line end resets to the paragraph level (spaces, tabs, isolates).
    std::vector<bool> whitespace;
};

// Levels of `paragraph` (no paragraph separators inside); the direction comes from its first
// strong character, left to right when it has none.
BidiParagraph ResolveBidi(std::u32string_view paragraph);

// Rule L1 for a line [begin, end) of the paragraph: trailing whitespace takes the paragraph
// level. Returns the line's levels.
std::vector<uint8_t> LineLevels(const BidiParagraph& paragraph, size_t begin, size_t end);

// Rule L2: the order, left to right, in which runs of the given levels (in logical order) are
// drawn.
std::vector<size_t> VisualRunOrder(std::span<const uint8_t> runLevels);

}  // namespace holo
