// Items on the sample paths stay inside the recorded square: the live view's camera sees the
// whole of an item scaled to fit (largest half extent 1.5 units) at every moment of every path.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <holo/assets/AssetBundle.h>
#include <holo/render/Camera.h>

#include "../support/AppFixture.h"
#include "screens/PathPreview.h"

using namespace holostage;

namespace {

class SamplePaths : public test::AppFixture {
protected:
    // How far the item's box pokes out of the view, in units of the view's half size (<= 0: inside).
    static float Overflow(const holo::Camera& camera, const holo::Vec3& centre, float halfExtent) {
        const holo::Vec3 eye = camera.node()->Position();
        const float depth = centre.z - eye.z;
        const float halfView = depth * std::tan(glm::radians(camera.fieldOfView * 0.5f));
        const float reach = std::max(std::abs(centre.x - eye.x), std::abs(centre.y - eye.y)) + halfExtent;
        return reach / halfView - 1.0f;
    }
};

TEST_F(SamplePaths, KeepAFittedItemInsideTheRecordedSquareAtRestAndAtTheDemosPlacement) {
    holo::Camera* camera = holo::Camera::Main();
    ASSERT_NE(camera, nullptr);
    constexpr float kFittedHalfExtent = 1.5f;
    struct Placement {
        const char* what;
        holo::Vec3 offset;  // horizontal, vertical, depth as the position sliders set them
    } placements[] = {{"default placement", {0, 0, 0}}, {"the demo's slider values", {0.6f, 0.5f, 2.0f}}};
    const std::filesystem::path folder = std::filesystem::path(HOLO_SOURCE_DIR) / "samples/content/assets/Android/path";
    for (const char* bundleName : {"modelpath", "characterpath", "pricetagpath"}) {
        auto bundle = holo::AssetBundle::LoadFromFile(folder / bundleName);
        ASSERT_TRUE(bundle) << bundleName;
        for (const std::string& name : bundle->GetAllAssetNames()) {
            const holo::Node* asset = bundle->LoadAsset(name);
            ASSERT_NE(asset, nullptr) << name;
            const auto trace = TracePath(*asset, 240);
            ASSERT_FALSE(trace.empty()) << name << " carries no content anchor";
            for (const Placement& placement : placements) {
                float worst = -1;
                for (const holo::Vec3& p : trace) worst = std::max(worst, Overflow(*camera, p + placement.offset, kFittedHalfExtent));
                EXPECT_LE(worst, 0.0f) << name << " with " << placement.what << " pushes an item "
                                       << worst * 100 << "% beyond the edge of the recorded square";
            }
        }
    }
}

}  // namespace
