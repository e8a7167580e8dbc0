// The path list's pictures: every sample path's route reads differently from every other one's,
// even with the start dot left out, because routes through depth are drawn as seen from a little
// above the view.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <holo/assets/AssetBundle.h>
#include <holo/render/Texture.h>

#include "../support/AppFixture.h"
#include "screens/PathPreview.h"

using namespace holostage;

namespace {

class PathPictures : public test::AppFixture {};

// The route's ink without the start dot: pixels inked in `a` more than `dot` pixels from the
// route's first point.
std::vector<bool> RouteInk(const holo::Texture2D& picture, holo::Vec2 start, float dot) {
    const int w = picture.Width(), h = picture.Height();
    std::vector<bool> ink(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ink[static_cast<std::size_t>(y * w + x)] =
                picture.GetPixel(x, y).w > 0.5f && glm::length(holo::Vec2(x, y) - start) > dot;
    return ink;
}

// Where the densest blob (the start dot) sits: the inked pixel with most inked neighbours.
holo::Vec2 StartDot(const holo::Texture2D& picture) {
    const int w = picture.Width(), h = picture.Height();
    int best = -1;
    holo::Vec2 at(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int n = 0;
            for (int dy = -6; dy <= 6; ++dy)
                for (int dx = -6; dx <= 6; ++dx) {
                    const int px = x + dx, py = y + dy;
                    if (px >= 0 && py >= 0 && px < w && py < h && picture.GetPixel(px, py).w > 0.5f)
                        ++n;
                }
            if (n > best) {
                best = n;
                at = holo::Vec2(x, y);
            }
        }
    return at;
}

TEST_F(PathPictures, EverySamplePathsRouteDiffersFromTheOthersWithoutItsStartDot) {
    const std::filesystem::path folder =
        std::filesystem::path(HOLO_SOURCE_DIR) / "samples/content/assets/Android/path";
    for (const char* bundleName : {"modelpath", "characterpath", "pricetagpath"}) {
        auto bundle = holo::AssetBundle::LoadFromFile(folder / bundleName);
        ASSERT_TRUE(bundle) << bundleName;
        std::vector<std::pair<std::string, std::vector<bool>>> routes;
        for (const std::string& name : bundle->GetAllAssetNames()) {
            const holo::Node* asset = bundle->LoadAsset(name);
            ASSERT_NE(asset, nullptr) << name;
            const PathPreview preview = MakePathPreview(*asset, 176, 112, holo::Color(1.0f));
            ASSERT_TRUE(preview.route) << name;
            routes.emplace_back(name, RouteInk(*preview.route, StartDot(*preview.route), 10.0f));
        }
        for (std::size_t i = 0; i < routes.size(); ++i)
            for (std::size_t j = i + 1; j < routes.size(); ++j) {
                int both = 0, either = 0;
                for (std::size_t k = 0; k < routes[i].second.size(); ++k) {
                    both += routes[i].second[k] && routes[j].second[k];
                    either += routes[i].second[k] || routes[j].second[k];
                }
                const float overlap = either ? static_cast<float>(both) / either : 1.0f;
                EXPECT_LT(overlap, 0.6f)
                    << routes[i].first << " and " << routes[j].first << " draw the same route ("
                    << overlap * 100 << "% of their ink in common)";
            }
    }
}

}  // namespace
