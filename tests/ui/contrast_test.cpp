// Every text of the shipped screen layouts is readable on what it is drawn over: at least 4.5:1
// contrast (WCAG 2 relative luminance), icons at least 3:1, in the state the layout starts in.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "../support/Contrast.h"
#include "holo/text/FontLibrary.h"
#include "holo/ui/Controls.h"
#include "holo/ui/Image.h"
#include "holo/ui/Layout.h"
#include "holo/ui/RectTransform.h"
#include "holo/ui/Sprite.h"
#include "holo/ui/Text.h"

namespace holo::ui::test {
namespace {

namespace fs = std::filesystem;

using holostage::test::ContrastRatio;
using holostage::test::Over;
float Contrast(const Color& a, const Color& b) {
    return ContrastRatio(a, b);
}

TEST(ContrastFormula, MatchesKnownPairs) {
    EXPECT_NEAR(Contrast({0, 0, 0, 1}, {1, 1, 1, 1}), 21.0f, 1e-3f);
    EXPECT_NEAR(Contrast({1, 1, 1, 1}, {1, 1, 1, 1}), 1.0f, 1e-6f);
    // #777777 on white is the well-known 4.48:1.
    EXPECT_NEAR(Contrast({119 / 255.f, 119 / 255.f, 119 / 255.f, 1}, {1, 1, 1, 1}), 4.48f, 0.01f);
}

// A filled image that covers its parent: drawn under the siblings that follow it.
// A ring or an outline: what is inside it shows through.
const Image* Backdrop(const Node& node) {
    const auto* image = node.GetComponent<Image>();
    if (!image || !image->Enabled() || !node.ActiveSelf() || image->GetColor().w <= 0.0f)
        return nullptr;
    if (image->sprite && (image->sprite->name.find("Ring") != std::string::npos ||
                          image->sprite->name.find("Outline") != std::string::npos))
        return nullptr;
    return image;
}
// Whether a node's rectangle holds a point of the screen.
bool Holds(const Node& node, const Vec3& point) {
    const auto* rt = node.GetComponent<RectTransform>();
    if (!rt)
        return false;
    const auto corners = rt->GetWorldCorners();
    const float minX = std::min({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
    const float maxX = std::max({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
    const float minY = std::min({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
    const float maxY = std::max({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
    return point.x >= minX - 0.5f && point.x <= maxX + 0.5f && point.y >= minY - 0.5f &&
           point.y <= maxY + 0.5f;
}

Vec3 CentreOf(const Node& node) {
    const auto* rt = node.GetComponent<RectTransform>();
    if (!rt)
        return node.Position();
    const auto c = rt->GetWorldCorners();
    return (c[0] + c[1] + c[2] + c[3]) * 0.25f;
}

// Images drawn before `node` under the same parent that hold `point`, last drawn first.
void DrawnBefore(const Node& first, const Vec3& point, std::vector<Color>& out) {
    std::vector<Color> found;
    auto visit = [&](auto&& self, const Node& n) -> void {
        if (!n.ActiveSelf())
            return;
        if (Holds(n, point))
            if (const Image* image = Backdrop(n))
                found.push_back(image->GetColor());
        for (const auto& c : n.Children()) self(self, *c);
    };
    visit(visit, first);
    out.insert(out.end(), found.rbegin(), found.rend());
}

// The colours under a text, nearest first: images drawn before it that hold its centre (earlier
// siblings of it and of each ancestor, and what they hold), and each ancestor's own image.
std::vector<Color> Underneath(const Node& text) {
    const Vec3 centre = CentreOf(text);
    std::vector<Color> out;
    for (const Node* n = &text; n; n = n->Parent()) {
        if (n != &text)
            if (const Image* image = Backdrop(*n))
                out.push_back(image->GetColor());
        if (const Node* parent = n->Parent()) {
            const auto& siblings = parent->Children();
            std::vector<const Node*> before;
            for (const auto& s : siblings) {
                if (s.get() == n)
                    break;
                before.push_back(s.get());
            }
            for (auto it = before.rbegin(); it != before.rend(); ++it)
                DrawnBefore(**it, centre, out);
        }
    }
    return out;
}

void Walk(const Node& node, std::vector<const Text*>& out) {
    if (const auto* text = node.GetComponent<Text>())
        out.push_back(text);
    for (const auto& child : node.Children()) Walk(*child, out);
}

std::string PathOf(const Node& node) {
    std::string path = node.Name();
    for (const Node* p = node.Parent(); p; p = p->Parent()) path = p->Name() + "/" + path;
    return path;
}

TEST(LayoutContrast, EveryTextOfEveryScreenReadsOnItsBackground) {
    // The composer's own components are not part of this library: their warnings are noise here.
    const auto level = spdlog::get_level();
    spdlog::set_level(spdlog::level::err);
    const fs::path root = fs::path(HOLO_SOURCE_DIR) / "assets" / "ui";
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".json" ||
            entry.path().parent_path().filename() == "samples")
            continue;
        std::unique_ptr<Node> layout = LoadLayout(entry.path());
        ASSERT_NE(layout, nullptr) << entry.path();
        // Laid out on the reference screen.
        if (auto* rt = layout->GetComponent<RectTransform>())
            rt->SetSizeDelta({1080, 1920});
        std::vector<const Text*> texts;
        Walk(*layout, texts);
        for (const Text* text : texts) {
            const std::vector<Color> under = Underneath(*text->node());
            // Drawn straight over the 3D view or the host's screen: nothing fixed to measure.
            std::size_t opaque = 0;
            while (opaque < under.size() && under[opaque].w < 0.99f) ++opaque;
            if (opaque == under.size())
                continue;
            Color background = under[opaque];
            for (std::size_t i = opaque; i-- > 0;) background = Over(under[i], background);
            const Color ink = Over(text->GetColor(), background);
            const bool icon = text->font == FontLibrary::kIconFont;
            const float needed = icon ? 3.0f : 4.5f;
            const float ratio = Contrast(ink, background);
            ++checked;
            EXPECT_GE(ratio, needed)
                << entry.path().filename().string() << ": " << PathOf(*text->node()) << " text ("
                << text->GetColor().x << ", " << text->GetColor().y << ", " << text->GetColor().z
                << ", " << text->GetColor().w << ") on (" << background.x << ", " << background.y
                << ", " << background.z << ")";
        }
    }
    spdlog::set_level(level);
    EXPECT_GT(checked, 50) << "the layouts' texts were found";
}

TEST(PaletteContrast, SecondaryAndPrimaryTextReadOnPanelsAndFieldsInBothLooks) {
    for (Look look : {Look::Dark, Look::Light}) {
        const Palette& p = Palette::Of(look);
        SCOPED_TRACE(look == Look::Dark ? "dark" : "light");
        for (const Color& ground : {p.background, p.panel, p.field}) {
            EXPECT_GE(Contrast(p.text, ground), 4.5f);
            EXPECT_GE(Contrast(p.textSecondary, ground), 4.5f);
        }
    }
}

}  // namespace
}  // namespace holo::ui::test
