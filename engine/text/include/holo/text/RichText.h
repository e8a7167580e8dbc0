// The rich-text markup of labels. Tags:
//   <size=N>…</size>   N pixels; also "N%" of the enclosing size, "Nem", "+N" / "-N" relative
//   <noparse>…</noparse>  everything inside is shown as written
// Tags nest; a closing tag without an opening one is dropped; anything else that looks like a
// tag (unknown name, bad value, no closing '>') is shown literally. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace holo {

struct RichTextRun {
    size_t begin = 0, end = 0;  // range of RichText::text
    float size = 0;             // pixels
};

struct RichText {
    std::u32string text;            // what is shown, tags removed
    std::vector<RichTextRun> runs;  // cover `text` in order, no gaps
};

RichText ParseRichText(std::string_view markup, float baseSize);
// No markup: the text as it stands in one run.
RichText PlainRichText(std::string_view text, float size);

// Makes user text show literally inside markup ("<" can never open a tag).
std::string EscapeRichText(std::string_view text);

}  // namespace holo
