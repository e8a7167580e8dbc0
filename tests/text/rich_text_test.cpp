/*
 * Checks how UTF-8 markup becomes plain UTF-32 text plus runs, each a half-open range of that text
 * with one font size. The escaping tests compare two routes for the same input, parsing its
 * escaped form and taking it literally, which must agree on the text.
 */
#include <gtest/gtest.h>

#include <holo/text/RichText.h>

using namespace holo;

namespace {

struct Run {
    std::u32string text;
    float size;
};

// Copies each run's characters out, so the tables can state text and size without offsets.
std::vector<Run> Runs(const RichText& r) {
    std::vector<Run> out;
    for (const RichTextRun& run : r.runs)
        out.push_back({r.text.substr(run.begin, run.end - run.begin), run.size});
    return out;
}

struct Case {
    const char* markup;
    std::vector<Run> expected;
};

}  // namespace

TEST(RichText, SizeTagsAndLiteralFallbacks) {
    // Sizes resolve against a base of 36: 50% gives 18 and 1.5em gives 54. Relative sizes build on
    // the enclosing tag, so +4 gives 40, -10 inside it gives 30, and the closing tag goes back to
    // 40.
    const Case cases[] = {
        {"plain", {{U"plain", 36}}},
        {"ab<size=5>ab</size>", {{U"ab", 36}, {U"ab", 5}}},
        {"<size=72>大</size>字", {{U"大", 72}, {U"字", 36}}},
        {"<SIZE=50%>x</SIZE>y", {{U"x", 18}, {U"y", 36}}},
        {"<size=+4>a<size=-10>b</size>c</size>", {{U"a", 40}, {U"b", 30}, {U"c", 40}}},
        {"<size=1.5em>a", {{U"a", 54}}},
        {"<size=\"20\">q</size>", {{U"q", 20}}},
        // Unmatched closing tags vanish; unknown tags and bad values stay as text.
        {"a</size>b", {{U"ab", 36}}},
        {"<b>x</b>", {{U"<b>x</b>", 36}}},
        {"<size=abc>x", {{U"<size=abc>x", 36}}},
        {"<size=0>x", {{U"<size=0>x", 36}}},
        {"1 < 2", {{U"1 < 2", 36}}},
        {"<<size=10>a", {{U"<", 36}, {U"a", 10}}},
        {"<noparse><size=10></noparse>z", {{U"<size=10>z", 36}}},
        {"<noparse>open", {{U"open", 36}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const auto runs = Runs(ParseRichText(c.markup, 36));
        // Neighbouring text of one size must form a single run: "a</size>b" gives one run "ab",
        // not two.
        ASSERT_EQ(runs.size(), c.expected.size()) << c.markup;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.expected[i].text) << c.markup << " run " << i;
            EXPECT_FLOAT_EQ(runs[i].size, c.expected[i].size) << c.markup << " run " << i;
        }
    }
}

TEST(RichText, EscapedUserTextShowsExactlyAsTyped) {
    // Includes input that closes or opens noparse itself, which must not end the escaping early.
    const char* inputs[] = {
        "<size=100>big</size>", "</noparse><size=9>x", "<noparse>", "a<b", "<", "<<>>",
        "中文<size=5>",
    };
    for (const char* input : inputs) {
        const RichText parsed = ParseRichText(EscapeRichText(input), 36);
        const RichText literal = PlainRichText(input, 36);
        EXPECT_EQ(parsed.text, literal.text) << input;
        // Only the sizes are compared, not the number of runs, so escaping may split the text.
        for (const RichTextRun& run : parsed.runs) EXPECT_FLOAT_EQ(run.size, 36) << input;
    }
    // Escaped text inside markup still takes the markup's size.
    const RichText mixed = ParseRichText("<size=5>" + EscapeRichText("<size=80>") + "</size>", 36);
    EXPECT_EQ(mixed.text, U"<size=80>");
    for (const RichTextRun& run : mixed.runs) EXPECT_FLOAT_EQ(run.size, 5);
}

TEST(RichText, MalformedUtf8BecomesReplacementCharacters) {
    // The byte ff is never valid, and c3 needs a continuation byte that "(" is not. Each gives one
    // replacement, and "(" itself survives.
    const RichText r = PlainRichText("a\xff\xc3(b", 36);
    EXPECT_EQ(r.text, U"a\uFFFD\uFFFD(b");
}
