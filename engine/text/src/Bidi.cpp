/*
 * Turns a paragraph's characters into embedding levels with FriBidi, and those levels into
 * left-to-right display order. ResolveBidi works on a whole paragraph, because a character's level
 * can depend on text far from it. LineLevels then cuts one line out of that result, and
 * VisualRunOrder puts the line's runs in the order they are drawn. Even levels read left to right,
 * odd ones right to left.
 */
#include "holo/text/Bidi.h"

#include <fribidi.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace holo {

BidiParagraph ResolveBidi(std::u32string_view paragraph) {
    BidiParagraph out;
    const size_t n = paragraph.size();
    // Both arrays are sized before any early return, so a failed resolve still gives one level 0
    // per character.
    out.levels.assign(n, 0);
    out.whitespace.assign(n, false);
    if (n == 0)
        return out;
    const auto* chars = reinterpret_cast<const FriBidiChar*>(paragraph.data());
    const auto len = static_cast<FriBidiStrIndex>(n);
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n);
    fribidi_get_bidi_types(chars, len, types.data());
    fribidi_get_bracket_types(chars, len, types.data(), brackets.data());
    // With a neutral start direction FriBidi takes the first strong character's direction and
    // writes it back here; without one the paragraph is left to right.
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &direction,
                                            levels.data()) == 0) {
        spdlog::warn("Bidirectional levels could not be resolved; the text is shown left to right");
        return out;
    }
    out.baseLevel = FRIBIDI_IS_RTL(direction) ? 1 : 0;
    for (size_t i = 0; i < n; ++i) {
        out.levels[i] = static_cast<uint8_t>(levels[i]);
        const FriBidiCharType t = types[i];
        // These are the characters whose level LineLevels may reset at a line's end.
        out.whitespace[i] = t == FRIBIDI_TYPE_WS || t == FRIBIDI_TYPE_BN || t == FRIBIDI_TYPE_LRI ||
                            t == FRIBIDI_TYPE_RLI || t == FRIBIDI_TYPE_FSI ||
                            t == FRIBIDI_TYPE_PDI || t == FRIBIDI_TYPE_SS || paragraph[i] == U'\t';
    }
    return out;
}

std::vector<uint8_t> LineLevels(const BidiParagraph& paragraph, size_t begin, size_t end) {
    end = std::min(end, paragraph.levels.size());
    begin = std::min(begin, end);
    std::vector<uint8_t> levels(paragraph.levels.begin() + static_cast<std::ptrdiff_t>(begin),
                                paragraph.levels.begin() + static_cast<std::ptrdiff_t>(end));
    // Blanks at the line's end take the paragraph's level, so they hang at its trailing edge. With
    // base level 0, levels 1 1 1 whose last is a space become 1 1 0.
    for (size_t i = end; i > begin && paragraph.whitespace[i - 1]; --i)
        levels[i - 1 - begin] = paragraph.baseLevel;
    return levels;
}

std::vector<size_t> VisualRunOrder(std::span<const uint8_t> runLevels) {
    std::vector<size_t> order(runLevels.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (runLevels.empty())
        return order;
    const uint8_t highest = *std::max_element(runLevels.begin(), runLevels.end());
    // Stays 255 when no level is odd, so the loop below never runs and the order is unchanged.
    uint8_t lowestOdd = 255;
    for (uint8_t l : runLevels)
        if (l % 2 == 1)
            lowestOdd = std::min(lowestOdd, l);
    // From the highest level down to the lowest odd one, reverse every maximal sequence of runs
    // at that level or above.
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        // Levels 0 1 2 2 1 give order 0 1 3 2 4 after level 2, then 0 4 2 3 1 after level 1: the
        // second reversal restores the inner left-to-right pair.
        for (size_t i = 0; i < order.size();) {
            if (runLevels[order[i]] < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && runLevels[order[j]] >= level) ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                         order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return order;
}

}  // namespace holo
