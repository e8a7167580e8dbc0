// A headless device shared by a test binary, and a fresh engine + pipeline per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "holo/core/Engine.h"
#include "holo/core/Node.h"
#include "holo/render/Camera.h"
#include "holo/render/GraphicsDevice.h"
#include "holo/render/Light.h"
#include "holo/render/Material.h"
#include "holo/render/Mesh.h"
#include "holo/render/MeshFilter.h"
#include "holo/render/MeshRenderer.h"
#include "holo/render/RenderPipeline.h"
#include "holo/render/Texture.h"

namespace holo::test {

// Holds one device for the whole test program. It must be registered as a global test environment,
// so that gtest calls SetUp before the first test and TearDown after the last; outside that span,
// or if creation failed, Get gives null.
class HeadlessDevice : public ::testing::Environment {
public:
    void SetUp() override {
        DeviceOptions options;
        options.width = 96;
        options.height = 64;
        s_device = GraphicsDevice::Create(options);
    }
    // Released here rather than left to static destruction, whose order across source files is not
    // fixed.
    void TearDown() override { s_device.reset(); }
    static GraphicsDevice* Get() { return s_device.get(); }

private:
    static inline std::unique_ptr<GraphicsDevice> s_device;
};

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so tests can use the device without
        // checking it.
        ASSERT_NE(HeadlessDevice::Get(), nullptr) << "no headless GL ES 3 device";
        engine = std::make_unique<Engine>();
        pipeline = std::make_unique<RenderPipeline>(*engine, *HeadlessDevice::Get());
        // The ambient light is a static shared by all tests, so a change made by one is undone in
        // TearDown.
        savedAmbient = RenderSettings::ambientLight;
    }
    void TearDown() override {
        // The pipeline was built on a reference to the engine, so it goes first.
        pipeline.reset();
        engine.reset();
        RenderSettings::ambientLight = savedAmbient;
    }

    // The target may be null for tests that draw nothing. The returned pointer is not an owner; do
    // not use it after TearDown destroys the engine.
    Camera* AddCamera(const Vec3& position, std::shared_ptr<RenderTexture> target,
                      const Quat& rotation = IdentityQuat()) {
        Node* n = engine->CreateNode("Camera");
        n->SetLocalPosition(position);
        n->SetLocalRotation(rotation);
        auto* cam = n->AddComponent<Camera>();
        cam->SetTargetTexture(std::move(target));
        return cam;
    }

    // The material may be null when the test sets a list of materials on the returned renderer.
    MeshRenderer* AddMesh(const std::string& name, std::shared_ptr<Mesh> mesh,
                          std::shared_ptr<Material> material, const Vec3& position = Vec3(0.0f)) {
        Node* n = engine->CreateNode(name);
        n->SetLocalPosition(position);
        n->AddComponent<MeshFilter>(std::move(mesh));
        return n->AddComponent<MeshRenderer>(std::move(material));
    }

    static std::shared_ptr<Material> Unlit(const Color& c, const std::string& shader = "Unlit") {
        auto m = Material::Create(shader);
        m->SetColor("_Color", c);
        return m;
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<RenderPipeline> pipeline;
    Color savedAmbient;
};

// Colour closeness in 0..255 steps, with a message naming both colours.
inline ::testing::AssertionResult Near(Rgba8 actual, Rgba8 expected, int tolerance) {
    // The parameters are int, so the subtraction cannot wrap around as it would in eight bits.
    auto diff = [](int a, int b) {
        return a > b ? a - b : b - a;
    };
    // The tolerance is inclusive and applies to each channel by itself, alpha too; 0 asks for
    // equality.
    if (diff(actual.r, expected.r) <= tolerance && diff(actual.g, expected.g) <= tolerance &&
        diff(actual.b, expected.b) <= tolerance && diff(actual.a, expected.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << int(actual.r) << "," << int(actual.g) << "," << int(actual.b) << ","
           << int(actual.a) << ") expected (" << int(expected.r) << "," << int(expected.g) << ","
           << int(expected.b) << "," << int(expected.a) << ") within " << tolerance;
}

}  // namespace holo::test
