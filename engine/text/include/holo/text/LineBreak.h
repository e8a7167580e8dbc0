// Where a line may break, by the Unicode line-breaking rules (libunibreak): after spaces,
// between CJK characters, around dashes, never before closing punctuation; Thai, written
// without spaces, breaks between its words (libthai's dictionary). Any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace holo {

enum class WordBreak {
    Normal,   // the rules as they stand
    KeepAll,  // no breaks between letters of CJK words, only at spaces and punctuation
              // (captions, where a name must not be cut)
};

// One entry per character: whether a line may break before it (entry 0 is always false).
std::vector<bool> LineBreakOpportunities(std::u32string_view text,
                                         WordBreak mode = WordBreak::Normal);

}  // namespace holo
