// The text sphere of 3D-tool mode: bands around a sphere whose material scrolls a picture of
// the text. The text is laid out on a canvas of the entity's own that only its own camera sees
// (layer "RenderText"); the camera renders it once into a picture whenever the text or its
// colour changes. Each band starts at a random phase. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <holo/core/Routine.h>
#include <holo/render/Texture.h>

#include "entities/EntityObject.h"

namespace holo {
class Camera;
class MeshRenderer;
}  // namespace holo
namespace holo::ui {
class Text;
}

namespace holostage {

class SphereEntity : public EntityObject {
    HOLO_COMPONENT_NOCOPY(SphereEntity)
public:
    static constexpr const char* kTemplate = "TextSphere";
    static constexpr int kTextureSize = 1024;
    static constexpr int kMinCharacters = 6;
    // U+00A0: the text stays on one line.
    static constexpr const char* no_breaking_space = "\u00A0";

    // The text as the bands show it: spaces made non-breaking, a non-empty text repeated
    // until it has at least six characters.
    static std::string DoubledText(std::string_view text);
    // The markup of every text element: the doubled text, then itself at size 5, with user
    // text escaped so it can never carry tags.
    static std::string SphereMarkup(std::string_view text);
    // One phase per band, each drawn uniformly from [0, bands).
    static std::vector<int32_t> DrawPhases(int bands, std::mt19937& random);
    // When set, spheres created from then on draw their phases from this seed (repeatable runs);
    // otherwise from the system's entropy source.
    static inline std::optional<uint32_t> phaseSeed;

    void OnInit(const std::any& userData) override;
    void OnShow(const std::any& userData) override;
    void OnHide(bool isShutdown, const std::any& userData) override;
    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;

    // --- Receivers of the style chooser ---
    void ChangeTextContent(const std::string& text);
    void ChangTextColor(const holo::Color& colour);

    const std::vector<holo::MeshRenderer*>& MeshRenderers() const { return m_MeshRenderers; }
    const std::vector<int32_t>& RandomInterval() const { return m_RandomInterval; }
    const std::vector<holo::ui::Text*>& TextMesh() const { return m_TextMesh; }
    const std::shared_ptr<holo::Texture2D>& Texture() const { return texture; }
    // Captures finished since creation (each one re-applied the picture to the bands).
    int CaptureCount() const { return m_captures; }

    float m_TextureRotetSpeed = 0.08f;

private:
    // Whether the bands' picture shows the text elements as they stand (or is being drawn).
    bool PictureIsCurrent() const;
    void CaptureAndApply();
    holo::Routine Capture(std::function<void(std::shared_ptr<holo::Texture2D>)> completion);

    std::vector<holo::MeshRenderer*> m_MeshRenderers;
    std::vector<int32_t> m_RandomInterval;
    std::vector<holo::ui::Text*> m_TextMesh;
    holo::Camera* m_Camera = nullptr;
    holo::Node* Canvas = nullptr;
    holo::RectInt m_Rect{0, 0, kTextureSize, kTextureSize};
    std::shared_ptr<holo::Texture2D> texture;
    int m_captures = 0;
    bool m_capturing = false;     // a capture routine runs
    bool m_captureAgain = false;  // the text changed since it started
};

}  // namespace holostage
