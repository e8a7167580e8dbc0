// The timeline screen of free mode: one track per item on a 30-second ruler, the playhead with
// its read-out, play and pause, and two pieces of free-mode state: the selected item (its
// block is outlined and the edit panel edits it) and whether there is anything to output (the
// free creation screen's output button is enabled only while a track exists).
//
// Tracks are created from the "ui/OneTrackLine.json" template when an item first asks for
// one, and removed with their item. Items and blocks are held weakly. Main thread only.
//
// Index: life cycle; tracks (AddLine, RemoveLine, Clear); playback (Play, RePlay, RePause,
// ReSetTimeLine); selection and output state; loading cover.
#pragma once

#include <memory>
#include <vector>

#include <holo/core/Math.h>
#include <holo/core/Routine.h>

#include "bridge/UGuiForm.h"
#include "timeline/IBlockLineTarget.h"

namespace holo::ui {
class Button;
class Image;
class RectTransform;
class Text;
}  // namespace holo::ui

namespace holostage {

class SelectionFrame;

class BlockLineDesign;
class EntityObject;
class ScaleLineDesign;

class TimeLineForm : public UGuiForm {
    HOLO_COMPONENT(TimeLineForm)
public:
    // Seconds of the whole timeline.
    static constexpr float Duration = 30.0f;
    // A new track moves a playhead resting at 00:00 to 0.75 s, so the new item shows its
    // path a moment in.
    static constexpr float kNewTrackValue = 0.975f;
    static constexpr const char* kTrackTemplate = "ui/OneTrackLine.json";
    static constexpr holo::Color kOutputEnabled{0.0f, 0.34f, 0.996f, 1.0f};
    static constexpr holo::Color kOutputDisabled{0.2f, 0.2f, 0.2f, 1.0f};

    // --- Controls (located once in OnInit) ---
    holo::Node* g_scrollview = nullptr;
    holo::Node* g_animation = nullptr;
    holo::ui::Button* button_play = nullptr;
    holo::ui::Button* button_pause = nullptr;
    holo::ui::Text* tmp_time = nullptr;
    holo::ui::Image* image_mask = nullptr;
    holo::ui::Image* image_loading = nullptr;
    holo::ui::RectTransform* rec_maintimeline = nullptr;
    holo::ui::RectTransform* rec_trackcontent = nullptr;
    holo::ui::RectTransform* rec_timecontent = nullptr;

    // The selected item, or empty.
    holo::Ref<EntityObject> mSelectEntity;
    EntityObject* SelectEntity() const;
    // What the play and pause buttons pass to Play: true while the next press starts playback.
    bool run = true;

    // --- Tracks ---
    // Creates the target's track (once its template has loaded), or refreshes the one it has.
    void AddLine(IBlockLineTarget* target);
    // Removes a track and unloads its item.
    void RemoveLine(BlockLineDesign* block);
    void Clear();
    std::vector<BlockLineDesign*> Blocks() const;
    ScaleLineDesign* GetScaleLineDesign() const { return _scaleLineDesign.Get(); }
    // Width of the ruler's rectangle: the pixels that stand for the whole 30 seconds.
    float MainTrackWidth() const;

    // --- Playback ---
    void Play(bool b);
    // Playhead to 00:00 and playing (recording starts); the buttons stay as they are.
    void RePlay();
    // Playhead to 00:00 and stopped (recording ended); the buttons stay as they are.
    void RePause();
    // Playhead to 00:00 and stopped, buttons included.
    void ReSetTimeLine();

    // --- Selection and output ---
    void CancelSelectEntity();
    void UpdateOutPutState();

    // --- Covers ---
    void ShowLoading(bool shown);
    // The input mask over the timeline (on while a picture is read).
    void ShowMask(bool shown);
    // Lifts the whole timeline by `px` reference pixels, so a sheet docked under it leaves
    // every row in sight; 0 puts it back where its layout placed it.
    void SetRaise(float px);
    float Raise() const { return m_raise; }
    const SelectionFrame* GetSelectionFrame() const { return m_selectionFrame.get(); }

    // Sets the track list's vertical position (0 = bottom) once this frame's layout is done.
    holo::Routine OnUpdateScroll(float a);

    void OnInit(const std::any& userData) override;
    void OnOpen(const std::any& userData) override;
    void OnClose(bool isShutdown, const std::any& userData) override;
    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;

private:
    void FindComponent();
    void SetUpButtonFunction();
    void PlayButton();
    void PauseButton();
    void RunQueuedSelections();
    void CreateTrack(IBlockLineTarget* target, const holo::Node& trackTemplate);
    void RefreshTrack(IBlockLineTarget* target);
    void SetPlayheadTo(float value);
    // Shows where the list is scrolled to while it holds more rows than fit.
    void UpdateScrollHint();

    holo::Ref<ScaleLineDesign> _scaleLineDesign;
    holo::Node* m_scrollHint = nullptr;
    holo::ui::RectTransform* m_scrollThumb = nullptr;
    float m_raise = 0;
    std::shared_ptr<SelectionFrame> m_selectionFrame;
    std::vector<std::pair<holo::Ref<holo::ui::RectTransform>, holo::Vec2>> m_restPositions;
};

}  // namespace holostage
