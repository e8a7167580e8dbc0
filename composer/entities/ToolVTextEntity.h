// The solid 3D text of 3D-tool mode: the style chooser feeds it the words and the colour; the
// letters hang in a "Container" that keeps them 7 units wide, inside a built-in clip
// ("CINEMA_4D___") that the save action restarts. Always drawn with font 2. Main thread.
#pragma once

#include <string>

#include <holo/core/Math.h>

#include "entities/EntityObject.h"
#include "entities/OncePerFrame.h"

namespace holostage {

class ToolVTextEntity : public EntityObject {
    HOLO_COMPONENT(ToolVTextEntity)
public:
    static constexpr const char* kTemplate = "ToolVText";
    static constexpr const char* kClip = "CINEMA_4D___";
    static constexpr int kFontIndex = 2;
    // Half the width the letters always take.
    static constexpr float kHalfWidth = 3.5f;

    void OnInit(const std::any& userData) override;
    void OnShow(const std::any& userData) override;
    void OnHide(bool isShutdown, const std::any& userData) override;

    // --- Receivers of the style chooser ---
    void ChangeTextContent(const std::string& content);
    void ChangTextColor(const holo::Color& colour);
    // Rewinds the clip to its start.
    void ResetPlayState();

    holo::Node* Container() const { return m_Container.Get(); }
    holo::Node* VText() const { return m_VText.Get(); }
    const holo::Bounds& bounds() const { return m_bounds; }

    // The container scale that makes letters of x half-size `extent` 7 units wide; 1 for
    // letters without width (spaces only).
    static float ContainerScale(float extent);

private:
    void BuildLetters(const std::string& content);

    holo::Ref<holo::Node> m_Container;
    holo::Ref<holo::Node> m_VText;
    OncePerFrame m_rebuild;
    holo::Bounds m_bounds;
};

}  // namespace holostage
