/*
 * Moves the playhead and loops it over the content. The playhead value itself is held by the
 * BlockLine on the same node, so both dragging and playback notify listeners through that one
 * signal. Update writes the read-out and, while running, advances the value until it reaches
 * `percent`, the loop point that the blocks set through SetPercent. Blocks enter and leave the
 * list with AddBlock and RemoveBlock.
 */
#include "timeline/ScaleLineDesign.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <holo/core/Node.h>
#include <holo/core/Time.h>
#include <holo/ui/Text.h>

#include "timeline/BlockLineDesign.h"
#include "timeline/CloneRefs.h"
#include "timeline/TimeLineForm.h"

namespace holostage {

void ScaleLineDesign::Awake() {
    _blockLine = node()->GetComponent<BlockLine>();
}

void ScaleLineDesign::OnCloned(const holo::CloneMap& map) {
    _blockLine = timeline::Remap(_blockLine, map);
    m_readOut = timeline::Remap(m_readOut, map);
    // The copied entries refer to the original ruler's blocks, so the clone starts with an empty
    // list, and stopped.
    m_blocks.clear();
    _run = false;
}

DragDotEvent& ScaleLineDesign::onValueChanged() {
    if (BlockLine* line = _blockLine.Get())
        return line->onValueChanged();
    // Gives callers a valid signal to subscribe to; this class never invokes it.
    return m_noListeners;
}

float ScaleLineDesign::Value() const {
    const BlockLine* line = _blockLine.Get();
    return line ? line->value() : (ValueIsOne2Zero ? 1.0f : 0.0f);
}

void ScaleLineDesign::SetValue(float value) {
    if (BlockLine* line = _blockLine.Get())
        line->SetValue(value);
}

// Needed when listeners must be brought up to date at an unchanged playhead, because SetValue
// stays silent if the value is the same.
void ScaleLineDesign::InvokeWithCurrentValue() {
    if (BlockLine* line = _blockLine.Get())
        line->onValueChanged().Invoke(line->value());
}

void ScaleLineDesign::SetPercent(float value) {
    // std::clamp would let NaN through, and the loop tests in Update would then be false on every
    // frame.
    if (std::isnan(value))
        value = 0.0f;
    percent = std::clamp(value, 0.0f, 1.0f);
}

void ScaleLineDesign::SetReadOut(holo::ui::Text* text) {
    m_readOut = text;
}

// --- Blocks ---

std::vector<BlockLineDesign*> ScaleLineDesign::OnBlockDraged() const {
    // The result is a copy, so a caller may add or remove blocks while walking it.
    std::vector<BlockLineDesign*> blocks;
    blocks.reserve(m_blocks.size());
    for (const auto& block : m_blocks)
        if (BlockLineDesign* b = block.Get())
            blocks.push_back(b);
    return blocks;
}

void ScaleLineDesign::AddBlock(BlockLineDesign* block) {
    if (!block)
        return;
    // A block listed twice would be visited twice by every walk over the list.
    for (const auto& b : m_blocks)
        if (b.Get() == block)
            return;
    m_blocks.emplace_back(block);
}

void ScaleLineDesign::RemoveBlock(const BlockLineDesign* block) {
    std::erase_if(m_blocks,
                  [block](const holo::Ref<BlockLineDesign>& b) { return !b || b.Get() == block; });
}

// --- Per frame ---

std::string ScaleLineDesign::FormatTime(float rulerValue, bool valueIsOne2Zero) {
    const float elapsed = valueIsOne2Zero ? 1.0f - rulerValue : rulerValue;
    // Snapped to milliseconds first, so a playhead set to 0.975 reads 00:01 although
    // 1 - 0.975f lies a hair below 0.025.
    const double seconds =
        std::round(static_cast<double>(elapsed) * TimeLineForm::Duration * 1000.0) / 1000.0;
    // lround takes halves away from zero, so 7.5 seconds reads 00:08. The lower bound keeps a
    // minus sign out of the text.
    const long whole = std::max(0L, std::lround(seconds));
    return fmt::format("00:{:02d}/00:{:02d}", whole, static_cast<int>(TimeLineForm::Duration));
}

void ScaleLineDesign::Update() {
    BlockLine* line = _blockLine.Get();
    if (!line)
        return;
    if (holo::ui::Text* readOut = m_readOut.Get()) {
        std::string text = FormatTime(line->value(), ValueIsOne2Zero);
        if (readOut->text() != text)
            readOut->SetText(std::move(text));
    }
    if (!_run)
        return;
    // The frame's share of the whole timeline, in the same 0 to 1 units as the playhead value.
    const float d = holo::Time::deltaTime / TimeLineForm::Duration;
    if (ValueIsOne2Zero) {
        line->SetValue(line->value() - d);
        // The value is read back after clamping. With the loop point at 0.4, a step of 0.02 from
        // 0.41 gives 0.39 and the playhead returns to 1; listeners hear both values. Equality has
        // to count, since a playhead clamped at 0 could never go below a loop point of 0.
        if (percent >= line->value())
            line->SetValue(1.0f);
    } else {
        line->SetValue(line->value() + d);
        if (percent <= line->value())
            line->SetValue(0.0f);
    }
}

}  // namespace holostage

// --- Layout ---

#include <holo/ui/Layout.h>

namespace holostage {
// {"type": "ScaleLineDesign", "ValueIsOne2Zero": true}
static const bool s_layoutScaleLineDesign = [] {
    holo::ui::RegisterLayoutComponent(
        "ScaleLineDesign", [](holo::Node& node, const holo::Json& desc, holo::ui::LayoutContext&) {
            auto* ruler = node.AddComponent<ScaleLineDesign>();
            // A missing or non-boolean entry keeps the component's default, counting down.
            if (auto it = desc.find("ValueIsOne2Zero"); it != desc.end() && it->is_boolean())
                ruler->ValueIsOne2Zero = it->get<bool>();
        });
    return true;
}();
}  // namespace holostage
