/*
 * Works out where a line of text may be broken: element i of the result is true when a new line
 * may start at character i. The general Unicode rules run first, then a dictionary adds word
 * boundaries inside Thai runs, and the KeepAll filter comes last so that it applies to both.
 */
#include "holo/text/LineBreak.h"

#include <hb.h>
#include <linebreak.h>
#include <thai/thbrk.h>
#include <thai/thwbrk.h>

#include <memory>
#include <mutex>

namespace holo {

namespace {

bool IsThai(char32_t c) {
    return c >= 0x0E00 && c <= 0x0E7F;
}

bool IsSpace(char32_t c) {
    // U+2007 is left out of its range because a figure space does not allow a break.
    return c == ' ' || c == '\t' || c == 0x3000 || c == 0x200B || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A && c != 0x2007) || c == 0x205F;
}

bool IsPunctuation(char32_t c) {
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
        case HB_UNICODE_GENERAL_CATEGORY_CONNECT_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_DASH_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_CLOSE_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_FINAL_PUNCTUATION:
        case HB_UNICODE_GENERAL_CATEGORY_OTHER_PUNCTUATION:
            return true;
        // Opening and initial punctuation end up here, so KeepAll allows no break right after an
        // opening bracket or quote.
        default:
            return false;
    }
}

// The Thai dictionary breaker, made once; libthai's breaker is not thread-safe, so calls hold
// the lock.
struct ThaiBreaker {
    ThBrk* brk = nullptr;
    std::mutex mutex;
    ThaiBreaker() : brk(th_brk_new(nullptr)) {}
    ~ThaiBreaker() {
        if (brk)
            th_brk_delete(brk);
    }
};

ThaiBreaker& Thai() {
    static ThaiBreaker breaker;
    return breaker;
}

void ThaiWordBreaks(std::u32string_view text, size_t begin, size_t end, std::vector<bool>& out) {
    ThaiBreaker& thai = Thai();
    // Without a dictionary, or for a single character, the marks already in `out` stay as they
    // are.
    if (!thai.brk || end - begin < 2)
        return;
    std::wstring run(text.begin() + static_cast<std::ptrdiff_t>(begin),
                     text.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<int> positions(run.size());
    std::lock_guard lock(thai.mutex);
    const int count =
        th_brk_wc_find_breaks(thai.brk, reinterpret_cast<const thwchar_t*>(run.c_str()),
                              positions.data(), positions.size());
    for (int k = 0; k < count; ++k) {
        // Positions count from the start of the run: 3 in a run that begins at 5 marks character
        // 8. The run's edges are left to the general rules.
        const size_t at = begin + static_cast<size_t>(positions[static_cast<size_t>(k)]);
        if (at > begin && at < end)
            out[at] = true;
    }
}

// Small kana and the prolonged sound mark (class CJ) never start a line: the rules' default
// resolution of CJ, which this library's tables leave as ideographic.
bool IsConditionalJapaneseStarter(char32_t c) {
    static constexpr std::u32string_view kSmall =
        U"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶーｧｨｩｪｫｬｭｮｯｰ";
    return (c >= 0x31F0 && c <= 0x31FF) || kSmall.find(c) != std::u32string_view::npos;
}

}  // namespace

std::vector<bool> LineBreakOpportunities(std::u32string_view text, WordBreak mode) {
    static std::once_flag once;
    std::call_once(once, [] { init_linebreak(); });
    const size_t n = text.size();
    std::vector<bool> out(n, false);
    if (n < 2)
        return out;
    std::vector<char> breaks(n);
    set_linebreaks_utf32(reinterpret_cast<const utf32_t*>(text.data()), n, nullptr, breaks.data());
    // The library reports a break after a character, hence the shift by one: in "a b" the break
    // after the space at 1 sets out[2]. Element 0 stays false.
    for (size_t i = 1; i < n; ++i)
        out[i] = (breaks[i - 1] == LINEBREAK_ALLOWBREAK || breaks[i - 1] == LINEBREAK_MUSTBREAK) &&
                 !IsConditionalJapaneseStarter(text[i]);
    for (size_t i = 0; i < n;) {
        if (!IsThai(text[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < n && IsThai(text[j])) ++j;
        ThaiWordBreaks(text, i, j, out);
        i = j;
    }
    // Only breaks after a space or punctuation survive, so "한국 사람" can break at index 3 but not
    // between syllables.
    if (mode == WordBreak::KeepAll)
        for (size_t i = 1; i < n; ++i)
            if (out[i] && !IsSpace(text[i - 1]) && !IsPunctuation(text[i - 1]))
                out[i] = false;
    return out;
}

}  // namespace holo
