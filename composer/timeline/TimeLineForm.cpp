/*
 * Runs the timeline screen: it turns items into track rows, drives the ruler's playhead, and keeps
 * the selection and the output button in step with what the rows hold. OnInit looks up the
 * controls and wires the ruler and buttons, which the other methods rely on but still test for
 * null. The ruler owns the list of blocks, so adding, removing, clearing and counting tracks all
 * go through Blocks(). AddLine loads the row template and CreateTrack or RefreshTrack finishes in
 * the load callback, so items and the form are held by weak references and tested again there.
 * Changes to tracks end in UpdateOutPutState, since nothing here polls for them.
 */
#include "timeline/TimeLineForm.h"

#include <exception>
#include <memory>

#include <holo/core/Log.h>
#include <holo/core/Node.h>
#include <holo/ui/Button.h>
#include <holo/ui/Image.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/ScrollRect.h>
#include <holo/ui/Text.h>

#include "bridge/AppConst.h"
#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/LayoutComponents.h"
#include "bridge/SafeAreaPanel.h"
#include "bridge/UIExtension.h"
#include "entities/EntityAnimation.h"
#include "entities/EntityObject.h"
#include "screens/FreeCreateForm.h"
#include "timeline/BlockLineDesign.h"
#include "timeline/ScaleLineDesign.h"
#include "timeline/SelectionFrame.h"
#include "timeline/TrackLine.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(TimeLineForm);

namespace {

// The scene node a target lives on, when it is a component.
holo::Node* NodeOf(IBlockLineTarget* target) {
    // A cross cast: the interface does not derive from Component, so the cast looks at the whole
    // object. A null target or one that is no component gives null.
    auto* component = dynamic_cast<holo::Component*>(target);
    return component ? component->node() : nullptr;
}
}  // namespace

// --- Life cycle ---

void TimeLineForm::OnInit(const std::any& userData) {
    UGuiForm::OnInit(userData);
    // The base stretched the root over the whole screen; keep it clear of the host's bars.
    if (auto* safeArea = node()->GetComponent<SafeAreaPanel>())
        safeArea->Awake();
    // The lookup has to come first: the wiring step reads the pointers it stores and skips
    // whatever is still null.
    FindComponent();
    SetUpButtonFunction();
}

void TimeLineForm::FindComponent() {
    holo::Node* root = node();
    using holo::ui::RectTransform;
    g_scrollview = root->Find("Rec_MainTimeLine/MainTrackLine/G_ScrollView");
    if (!g_scrollview)
        spdlog::error("TimeLineForm: the track list is missing from the layout");
    m_scrollHint = g_scrollview ? g_scrollview->Find("ScrollHint") : nullptr;
    if (holo::Node* thumb = m_scrollHint ? m_scrollHint->Find("Thumb") : nullptr)
        m_scrollThumb = thumb->GetComponent<RectTransform>();
    g_animation = root->Find("Panel/Image_Loading/G_Animation");
    button_play = FindControl<holo::ui::Button>("TimeLine/MidButton/Button_Play");
    button_pause = FindControl<holo::ui::Button>("TimeLine/MidButton/Button_Pause");
    tmp_time = FindControl<holo::ui::Text>("TimeLine/MidButton/TMP_Time");
    image_mask = FindControl<holo::ui::Image>("Image_Mask");
    image_loading = FindControl<holo::ui::Image>("Panel/Image_Loading");
    rec_maintimeline = FindControl<RectTransform>("Rec_MainTimeLine");
    rec_trackcontent =
        FindControl<RectTransform>("Rec_MainTimeLine/MainTrackLine/G_ScrollView/Viewport/Rec_TrackContent");
    rec_timecontent = FindControl<RectTransform>("Rec_MainTimeLine/MainTrackLine/Rec_TimeContent");
}

void TimeLineForm::SetUpButtonFunction() {
    // The ruler component sits on the same node as the main rectangle, so a missing rectangle also
    // means no ruler.
    _scaleLineDesign =
        rec_maintimeline ? rec_maintimeline->node()->GetComponent<ScaleLineDesign>() : nullptr;
    if (ScaleLineDesign* ruler = _scaleLineDesign.Get())
        ruler->SetReadOut(tmp_time);
    else
        spdlog::error("TimeLineForm: the ruler has no ScaleLineDesign");
    // Matches the initial run == true: stopped, with the play button showing.
    if (button_pause)
        button_pause->node()->SetActive(false);
    if (button_play)
        button_play->onClick.AddListener([this] { PlayButton(); });
    if (button_pause)
        button_pause->onClick.AddListener([this] { PauseButton(); });
}

// Without tracks a press does nothing. While stopped, run is true, so this starts playback and
// Play flips run to false for the pause button.
void TimeLineForm::PlayButton() {
    if (!Blocks().empty())
        Play(run);
}

void TimeLineForm::PauseButton() {
    Play(run);
}

void TimeLineForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    // Covers come down before the queued selections run, so one that a selection puts up stays up.
    ShowMask(false);
    ShowLoading(false);
    RunQueuedSelections();
}

void TimeLineForm::RunQueuedSelections() {
    // Selections that arrived while free mode was still opening, in arrival order; each is
    // taken off the queue before it runs, so a selection that queues another cannot loop.
    // One that fails leaves the rest queued.
    while (!AppConst::SelectMaterialActions.empty()) {
        auto action = std::move(AppConst::SelectMaterialActions.front());
        AppConst::SelectMaterialActions.erase(AppConst::SelectMaterialActions.begin());
        if (!action)
            continue;
        try {
            action();
        } catch (const std::exception& e) {
            // The failed action has already left the queue, so the count covers what is still
            // waiting. Those run the next time the form opens.
            spdlog::error("a queued material selection failed: {}; {} stay queued", e.what(),
                          AppConst::SelectMaterialActions.size());
            return;
        }
    }
}

void TimeLineForm::OnClose(bool isShutdown, const std::any& userData) {
    // Only the frame's node and mesh go; the object stays, and its Follow builds a new node when
    // there is something to frame again.
    if (m_selectionFrame) m_selectionFrame->Release();
    Clear();
    UGuiForm::OnClose(isShutdown, userData);
}

void TimeLineForm::OnUpdate(float elapseSeconds, float realElapseSeconds) {
    UGuiForm::OnUpdate(elapseSeconds, realElapseSeconds);
    // One full turn per second whatever the frame rate: a 0.05 s frame turns it 18 degrees.
    // Skipped while the loading cover hides it.
    if (g_animation && g_animation->ActiveInHierarchy())
        g_animation->Rotate({0.0f, 0.0f, -360.0f * elapseSeconds});
    // Called with no selection too, because a null entity is what hides the frame.
    if (!m_selectionFrame) m_selectionFrame = std::make_shared<SelectionFrame>();
    m_selectionFrame->Follow(mSelectEntity.Get());
    UpdateScrollHint();
}

void TimeLineForm::UpdateScrollHint() {
    auto* scroll = g_scrollview ? g_scrollview->GetComponent<holo::ui::ScrollRect>() : nullptr;
    if (!m_scrollHint || !m_scrollThumb || !scroll || !scroll->content || !scroll->viewport)
        return;
    const float shown = scroll->viewport->rect().height;
    const float total = scroll->content->rect().height;
    // A row's hairline past the window is not worth a scroll bar.
    const bool scrolls = shown > 0 && total > shown + 4.0f;
    if (m_scrollHint->ActiveSelf() != scrolls)
        m_scrollHint->SetActive(scrolls);
    // Past this point total exceeds shown, which is above zero, so the division is defined and
    // part stays below 1.
    if (!scrolls)
        return;
    // The thumb is placed by anchors as fractions of its parent. With 300 shown of 400, part is
    // 0.75: scrolled to the top (1) it spans 0.25 to 1, at the bottom (0) it spans 0 to 0.75. The
    // clamp keeps it inside when the list is pulled past an end.
    const float part = shown / total;
    const float at = holo::Clamp01(scroll->verticalNormalizedPosition()) * (1.0f - part);
    m_scrollThumb->SetAnchorMin({0.0f, at});
    m_scrollThumb->SetAnchorMax({1.0f, at + part});
}

// --- Tracks ---

std::vector<BlockLineDesign*> TimeLineForm::Blocks() const {
    // No ruler reads as no tracks, which keeps the play button idle and the output button
    // disabled.
    const ScaleLineDesign* ruler = _scaleLineDesign.Get();
    return ruler ? ruler->OnBlockDraged() : std::vector<BlockLineDesign*>{};
}

float TimeLineForm::MainTrackWidth() const {
    return rec_maintimeline ? rec_maintimeline->rect().width : 0.0f;
}

void TimeLineForm::AddLine(IBlockLineTarget* target) {
    if (!target)
        return;
    if (!target->BlockLine()) {
        if (!GameEntry::Framework()) {
            spdlog::error("AddLine: no resource loader for the track template");
            return;
        }
        // The load may finish after the form or the item has gone, so the callback holds
        // references and tests both again.
        holo::Ref<TimeLineForm> self(this);
        BlockTargetRef pending(target);
        GameEntry::Resource().LoadAsset(
            kTrackTemplate,
            [self, pending](const std::string&, const std::any& asset, float) {
                TimeLineForm* form = self.Get();
                IBlockLineTarget* t = pending.Get();
                if (!form || !form->Available() || !t)
                    return;
                // The pointer form of any_cast gives null for another type instead of throwing;
                // the second test catches an empty shared pointer.
                const auto* tree = std::any_cast<std::shared_ptr<holo::Node>>(&asset);
                if (!tree || !*tree) {
                    spdlog::error("AddLine: {} is not a node tree", kTrackTemplate);
                    return;
                }
                // Two requests for one item may both have been waiting for the template.
                if (t->BlockLine())
                    form->RefreshTrack(t);
                else
                    form->CreateTrack(t, **tree);
            },
            [](const std::string& name, holo::fw::LoadStatus, const std::string& error) {
                spdlog::warn("AddLine: the track template {} did not load: {}", name, error);
            });
    } else {
        RefreshTrack(target);
    }
    // Applies to new and refreshed tracks alike, without waiting for the template. Ruler values
    // fall as time passes, so "greater" means earlier: 0.99 (0.3 s) moves to 0.975, while 0.5 (15
    // s) stays. A running playhead is left alone.
    if (ScaleLineDesign* ruler = _scaleLineDesign.Get();
        ruler && !ruler->Running() && ruler->Value() > kNewTrackValue)
        ruler->SetValue(kNewTrackValue);
}

// The playhead has not moved, but its listeners are told the value again so that they act on the
// new width.
void TimeLineForm::RefreshTrack(IBlockLineTarget* target) {
    target->InitBlcokLineWidth(target->BlockLine(), false);
    if (ScaleLineDesign* ruler = _scaleLineDesign.Get())
        ruler->InvokeWithCurrentValue();
    UpdateOutPutState();
}

void TimeLineForm::CreateTrack(IBlockLineTarget* target, const holo::Node& trackTemplate) {
    if (!rec_trackcontent)
        return;
    holo::Node* track = holo::Node::Instantiate(trackTemplate, rec_trackcontent->node());
    auto* block = track ? track->GetComponent<BlockLineDesign>() : nullptr;
    if (!block) {
        spdlog::error("AddLine: {} has no BlockLineDesign on its root", kTrackTemplate);
        // Without this the faulty copy would stay in the list as a row with no block.
        if (track)
            holo::Node::Destroy(track);
        return;
    }
    if (auto* line = track->GetComponent<TrackLine>()) {
        if (auto* entity = dynamic_cast<EntityObject*>(target))
            line->SetKind(entity->NameIndex);
        // Numbers start at 1: an item whose node is the third child (index 2) gets 3. A target
        // without a node gets 1.
        holo::Node* targetNode = NodeOf(target);
        line->SetIndex((targetNode ? targetNode->SiblingIndex() : 0) + 1);
    }
    // Set before the sizing and the ruler notification below, so the block already knows its item
    // when they run.
    block->Target = target;
    target->InitBlcokLineWidth(block, false);
    // A block its item leaves at the template's width still counts towards the loop point.
    block->SetWidth(block->Slider ? block->Slider->sizeDelta().x : 0.0f);
    if (ScaleLineDesign* ruler = _scaleLineDesign.Get())
        ruler->InvokeWithCurrentValue();
    UpdateOutPutState();
    // 0 is the bottom of the list. The routine waits, as the new row has not been laid out yet.
    StartRoutine(OnUpdateScroll(0.0f));
}

// Lets go of the item first, then the block. The removing flag turns a second call for the same
// block into a no-op, including one made from inside the steps below.
void TimeLineForm::RemoveLine(BlockLineDesign* block) {
    if (!block || block->removing)
        return;
    block->removing = true;
    holo::Ref<BlockLineDesign> keep(block);
    IBlockLineTarget* target = block->Target.Get();
    if (auto* entity = dynamic_cast<EntityObject*>(target)) {
        // Unloading or hiding may end the item's life, so it is tested again after each step.
        holo::Ref<EntityObject> alive(entity);
        entity->UnLoadModel();
        // An item whose content has not arrived yet is hidden all the same.
        if (alive && alive->Available() && GameEntry::Framework())
            EntityExtension::HideEntity(GameEntry::Entity(), alive.Get());
        // The link is cleared only if it still names this block; an item that has moved to another
        // block keeps it.
        if (alive && alive->BlockLine() == block)
            alive->SetBlockLine(nullptr);
    } else if (target && target->BlockLine() == block) {
        target->SetBlockLine(nullptr);
    }
    if (BlockLineDesign* b = keep.Get()) {
        // The block leaves the ruler's list before its node is destroyed, so the count below no
        // longer includes it.
        b->DetachFromScaleLine();
        b->OnRelease();
        if (ScaleLineDesign* ruler = _scaleLineDesign.Get())
            ruler->RemoveBlock(b);
        holo::Node::Destroy(b->node());
    }
    if (Blocks().empty())
        ReSetTimeLine();
    // Drops the selection whichever track was removed. It comes after the item's link was cleared,
    // so it does not reach for the removed block through the item.
    CancelSelectEntity();
    UpdateOutPutState();
}

void TimeLineForm::Clear() {
    // RemoveLine changes the ruler's list, so this walks a copy, held weakly in case removing one
    // block takes another with it.
    const std::vector<BlockLineDesign*> blocks = Blocks();
    std::vector<holo::Ref<BlockLineDesign>> refs(blocks.begin(), blocks.end());
    for (const auto& ref : refs)
        if (BlockLineDesign* block = ref.Get())
            RemoveLine(block);
}

holo::Routine TimeLineForm::OnUpdateScroll(float a) {
    co_await holo::EndOfFrame();
    if (!g_scrollview)
        co_return;
    auto* scroll = g_scrollview->GetComponent<holo::ui::ScrollRect>();
    if (!scroll)
        co_return;
    // The normalized position is relative to the content height, so layout is forced first;
    // otherwise the new row would not count and the list would stop short.
    holo::ui::RectTransform::LayoutTree(*g_scrollview);
    scroll->SetVerticalNormalizedPosition(a);
}

// --- Playback ---

void TimeLineForm::Play(bool b) {
    if (ScaleLineDesign* ruler = _scaleLineDesign.Get())
        ruler->Play(b);
    // Holds the opposite of the current state, because the buttons pass run as the state they want
    // next.
    run = !b;
    if (button_play)
        button_play->node()->SetActive(!b);
    if (button_pause)
        button_pause->node()->SetActive(b);
}

void TimeLineForm::SetPlayheadTo(float value) {
    if (ScaleLineDesign* ruler = _scaleLineDesign.Get())
        ruler->SetValue(value);
}

// Starts the ruler directly instead of through Play, so run keeps its value along with the
// buttons.
void TimeLineForm::RePlay() {
    // Content that plays by itself starts over with the clip, so what is recorded follows from
    // the composition alone and not from how long the composing took.
    for (BlockLineDesign* block : Blocks())
        if (auto* e = dynamic_cast<EntityObject*>(block ? block->Target.Get() : nullptr))
            if (holo::Node* content = e->ModelNode())
                for (holo::AnimationState* state : EntityAnimation::OwnClocks(*content))
                    state->SetTime(0.0f);
    SetPlayheadTo(1.0f);
    if (ScaleLineDesign* ruler = _scaleLineDesign.Get())
        ruler->Play(true);
}

void TimeLineForm::RePause() {
    SetPlayheadTo(1.0f);
    if (ScaleLineDesign* ruler = _scaleLineDesign.Get())
        ruler->Play(false);
}

// Goes through Play, unlike RePause, so run becomes true and the play button returns.
void TimeLineForm::ReSetTimeLine() {
    SetPlayheadTo(1.0f);
    Play(false);
}

// --- Selection and output ---

EntityObject* TimeLineForm::SelectEntity() const {
    return mSelectEntity.Get();
}

void TimeLineForm::CancelSelectEntity() {
    EntityObject* entity = mSelectEntity.Get();
    if (!entity)
        return;
    if (BlockLineDesign* block = entity->BlockLine())
        block->HideSelectSlider();
    mSelectEntity.Reset();
}

void TimeLineForm::UpdateOutPutState() {
    if (!GameEntry::Framework())
        return;
    // The button belongs to another form, which may not be open; then there is nothing to update.
    auto* freeCreate =
        UIExtension::GetUIForm<FreeCreateForm>(GameEntry::UI(), UIFormId::FreeCreateForm);
    if (!freeCreate || !freeCreate->button_confirm)
        return;
    const bool anything = !Blocks().empty();
    freeCreate->button_confirm->SetInteractable(anything);
    if (auto* image = freeCreate->button_confirm->node()->GetComponent<holo::ui::Image>())
        image->SetColor(anything ? kOutputEnabled : kOutputDisabled);
}

// --- Covers ---

void TimeLineForm::ShowLoading(bool shown) {
    // Switches the whole node, which also stops the spinner's rotation in OnUpdate.
    if (image_loading)
        image_loading->node()->SetActive(shown);
}

void TimeLineForm::ShowMask(bool shown) {
    // Only the image component is switched; its node stays active.
    if (image_mask)
        image_mask->SetEnabled(shown);
}

}  // namespace holostage

namespace holostage {

// The raise is absolute, not added to the last one: 100 and then 40 leaves a row 40 above its rest
// position. Raise starts at 0, so a first call with 0 returns before any position is read.
void TimeLineForm::SetRaise(float px) {
    if (px == m_raise)
        return;
    // The rest positions are read once, after the safe area has placed the rows.
    if (m_restPositions.empty())
        for (const auto& child : node()->Children())
            if (auto* rt = child->GetComponent<holo::ui::RectTransform>())
                m_restPositions.emplace_back(rt, rt->anchoredPosition());
    m_raise = px;
    // Weak references, so a row destroyed since the positions were read is skipped.
    for (auto& [rt, rest] : m_restPositions)
        if (rt)
            rt->SetAnchoredPosition({rest.x, rest.y + px});
}

}  // namespace holostage
