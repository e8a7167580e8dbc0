// A headless device for the whole test binary and a small animated scene to record.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "holo/core/Component.h"
#include "holo/core/Engine.h"
#include "holo/core/Node.h"
#include "holo/core/Time.h"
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

class HeadlessDevice : public ::testing::Environment {
public:
    void SetUp() override {
        DeviceOptions options;
        options.width = 64;
        options.height = 64;
        s_device = GraphicsDevice::Create(options);
    }
    void TearDown() override { s_device.reset(); }
    static GraphicsDevice* Get() { return s_device.get(); }

private:
    static inline std::unique_ptr<GraphicsDevice> s_device;
};

// Turns and slides its node with game time, so every frame of a recording differs.
class Spinner final : public Component {
    HOLO_COMPONENT(Spinner)
public:
    float speed = 1.0f;
    void Update() override {
        const float t = static_cast<float>(Time::time) * speed;
        node()->SetLocalEulerAngles({t * 40.0f, t * 70.0f, 0.0f});
        node()->SetLocalPosition({std::sin(t) * 0.8f, std::cos(t * 0.5f) * 0.3f, 0.0f});
    }
};

// A fresh engine and pipeline with a main camera looking at a spinning cube and sphere.
class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(HeadlessDevice::Get(), nullptr) << "no headless GL ES 3 device";
        engine = std::make_unique<Engine>();
        pipeline = std::make_unique<RenderPipeline>(*engine, *HeadlessDevice::Get());
        pipeline->presentEachFrame = false;
    }
    void TearDown() override {
        pipeline.reset();
        engine.reset();
        Time::captureFramerate = 0;
    }

    // The main camera renders into `view` (its own "View" target), as in the composer.
    Camera* BuildScene(std::shared_ptr<RenderTexture> view) {
        Node* camNode = engine->CreateNode("Main Camera");
        camNode->SetTag("MainCamera");
        camNode->SetLocalPosition({0, 0, -4});
        Camera* camera = camNode->AddComponent<Camera>();
        camera->backgroundColor = Color(0.1f, 0.15f, 0.3f, 1);
        camera->SetTargetTexture(std::move(view));

        Node* lightNode = engine->CreateNode("Light");
        lightNode->SetLocalEulerAngles({50, -30, 0});
        lightNode->AddComponent<Light>();

        AddShape("Cube", shapes::Cube(1.2f), Color(0.9f, 0.5f, 0.2f, 1), 1.0f);
        AddShape("Ball", shapes::Sphere(0.5f), Color(0.3f, 0.8f, 0.4f, 1), -0.7f);
        return camera;
    }

    Node* AddShape(const std::string& name, std::shared_ptr<Mesh> mesh, const Color& color,
                   float speed) {
        Node* node = engine->CreateNode(name);
        node->AddComponent<MeshFilter>(std::move(mesh));
        auto material = Material::Create("Standard");
        material->SetColor("_Color", color);
        node->AddComponent<MeshRenderer>(std::move(material));
        node->AddComponent<Spinner>()->speed = speed;
        return node;
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<RenderPipeline> pipeline;
};

}  // namespace holo::test
