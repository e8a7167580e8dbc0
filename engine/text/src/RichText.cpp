/*
 * Turns UTF-8 markup into decoded text plus runs that give the font size of each stretch of
 * characters. ParseRichText scans for '<', keeps the open sizes on a stack and hands literal
 * stretches to Builder::Append, which extends the last run or starts a new one. ParseSize resolves
 * a size tag's value against the size in force at that point. Whatever is not a recognised tag
 * stays visible as text, so parsing has no failure result. EscapeRichText relies on the noparse
 * handling to make a '<' literal.
 */
#include "holo/text/RichText.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "holo/text/Utf8.h"

namespace holo {

namespace {

constexpr float kMinSize = 1.0f;
constexpr float kMaxSize = 512.0f;

// Folds only A to Z and only in a, so b has to be passed in lower case; a capital in b can't
// match.
bool EqualsIgnoreCase(std::u32string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char32_t c = a[i];
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c != static_cast<unsigned char>(b[i]))
            return false;
    }
    return true;
}

// "36", "36px", "150%", "1.5em", "+4", "-4", optionally quoted.
std::optional<float> ParseSize(std::u32string_view value, float current) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    std::string ascii;
    for (char32_t c : value) {
        if (c > 0x7F)
            return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    char sign = 0;
    if (!ascii.empty() && (ascii[0] == '+' || ascii[0] == '-')) {
        sign = ascii[0];
        ascii.erase(0, 1);
    }
    float number = 0;
    const char* first = ascii.data();
    const char* last = ascii.data() + ascii.size();
    // The number stops before the unit: in "1.5em" the 'e' has no exponent digits after it, so
    // "em" is left over.
    auto [end, ec] = std::from_chars(first, last, number);
    if (ec != std::errc() || end == first)
        return std::nullopt;
    const std::string_view unit(end, static_cast<size_t>(last - end));
    // Relative forms count from the enclosing size: with 36 current, "150%" and "1.5em" give 54
    // and "-4" gives 32. A sign together with % or em is refused.
    float size = 0;
    if (unit.empty() || unit == "px") {
        size = sign == '+' ? current + number : sign == '-' ? current - number : number;
    } else if (unit == "%" && !sign) {
        size = current * number / 100.0f;
    } else if (unit == "em" && !sign) {
        size = current * number;
    } else {
        return std::nullopt;
    }
    // Negated so that NaN is refused along with zero and negative sizes: "-40" at 36 ends here,
    // while 0.5 passes and is raised to 1 by the clamp.
    if (!(size > 0))
        return std::nullopt;
    return std::clamp(size, kMinSize, kMaxSize);
}

struct Builder {
    RichText out;
    void Append(std::u32string_view s, float size) {
        if (s.empty())
            return;
        const size_t begin = out.text.size();
        out.text.append(s);
        // Runs are non-empty and follow one another without gaps; equal neighbours merge, so a tag
        // that changes nothing adds no boundary.
        if (!out.runs.empty() && out.runs.back().size == size && out.runs.back().end == begin) {
            out.runs.back().end = out.text.size();
        } else {
            out.runs.push_back({begin, out.text.size(), size});
        }
    }
};

}  // namespace

RichText PlainRichText(std::string_view text, float size) {
    Builder b;
    b.Append(DecodeUtf8(text), size);
    // A member is not moved implicitly on return; without std::move the text and runs would be
    // copied.
    return std::move(b.out);
}

RichText ParseRichText(std::string_view markup, float baseSize) {
    const std::u32string s = DecodeUtf8(markup);
    const std::u32string_view view(s);
    Builder b;
    // The bottom entry is the base size and is not popped, so back() stays valid even after
    // surplus end tags.
    std::vector<float> sizes{baseSize};
    size_t i = 0;
    while (i < view.size()) {
        const size_t open = view.find(U'<', i);
        if (open == std::u32string_view::npos) {
            b.Append(view.substr(i), sizes.back());
            break;
        }
        b.Append(view.substr(i, open - i), sizes.back());
        const size_t close = view.find(U'>', open + 1);
        if (close == std::u32string_view::npos) {
            b.Append(view.substr(open), sizes.back());
            break;
        }
        const std::u32string_view tag = view.substr(open + 1, close - open - 1);
        bool consumed = true;
        if (EqualsIgnoreCase(tag, "noparse")) {
            constexpr std::u32string_view kEnd = U"</noparse>";
            size_t end = close + 1;
            // Case-insensitive search for the end tag; without one the rest is literal.
            while (end < view.size()) {
                end = view.find(U'<', end);
                if (end == std::u32string_view::npos || end + kEnd.size() > view.size()) {
                    end = view.size();
                    break;
                }
                if (EqualsIgnoreCase(view.substr(end, kEnd.size()), "</noparse>"))
                    break;
                ++end;
            }
            b.Append(view.substr(close + 1, std::min(end, view.size()) - close - 1), sizes.back());
            i = std::min(view.size(), end + kEnd.size());
            continue;
        } else if (EqualsIgnoreCase(tag, "/size")) {
            if (sizes.size() > 1)
                sizes.pop_back();
        } else if (tag.size() > 5 && EqualsIgnoreCase(tag.substr(0, 5), "size=")) {
            if (auto size = ParseSize(tag.substr(5), sizes.back())) {
                sizes.push_back(*size);
            } else {
                consumed = false;
            }
        } else if (EqualsIgnoreCase(tag, "/noparse")) {
            // A stray end tag has nothing to end.
        } else {
            consumed = false;
        }
        if (consumed) {
            i = close + 1;
        } else {
            // Show the '<' and go on scanning right after it, so a real tag inside still counts.
            b.Append(view.substr(open, 1), sizes.back());
            // In "a<b<size=20>c" the first tag reads "b<size=20", which is unknown; resuming at
            // 'b' lets the size tag take effect.
            i = open + 1;
        }
    }
    return std::move(b.out);
}

std::string EscapeRichText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<') {
            // Working on bytes is enough, since '<' can't occur inside a multi-byte UTF-8
            // sequence. Each one grows from 1 byte to 20.
            out += "<noparse><</noparse>";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace holo
