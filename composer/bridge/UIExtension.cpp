#include "bridge/UIExtension.h"

#include <algorithm>

#include <holo/core/Time.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/CanvasGroup.h>
#include <holo/ui/RectTransform.h>

#include "bridge/AssetUtility.h"
#include "bridge/DataTableRows.h"
#include "bridge/GameEntry.h"
#include "bridge/UGuiForm.h"

namespace holostage {

namespace {
const DRUIForm* Row(UIFormId id) {
    // Null until both the framework and the table exist, so callers treat "too early" and "unknown
    // id" alike.
    auto* table = GameEntry::Framework() ? GameEntry::DataTable().GetDataTable<DRUIForm>("UIForm") : nullptr;
    return table ? table->GetDataRow(static_cast<int>(id)) : nullptr;
}
}  // namespace

std::optional<int> UIExtension::OpenUIForm(holo::fw::UIManager& ui, UIFormId id, std::any userData) {
    const DRUIForm* row = Row(id);
    if (!row) {
        spdlog::warn("OpenUIForm: no UIForm table row for id {}", static_cast<int>(id));
        return std::nullopt;
    }
    const std::string asset = AssetUtility::GetUIFormAsset(row->AssetName);
    // Loading is tested as well as open, so a second request made while the first is still loading
    // does not create a duplicate.
    if (!row->AllowMultiInstance && (ui.IsLoadingUIForm(asset) || ui.HasUIForm(asset))) return std::nullopt;
    return ui.OpenUIForm(asset, row->UIGroupName, kAssetPriority, row->PauseCoveredUIForm, std::move(userData));
}

bool UIExtension::HasUIForm(holo::fw::UIManager& ui, UIFormId id, const std::string* groupName) {
    const DRUIForm* row = Row(id);
    if (!row) return false;
    const std::string asset = AssetUtility::GetUIFormAsset(row->AssetName);
    if (!groupName) return ui.HasUIForm(asset);
    // With a group name, only that group is searched; an unknown group counts as not having the
    // screen.
    holo::fw::UIGroup* group = ui.GetUIGroup(*groupName);
    return group && group->HasUIForm(asset);
}

UGuiForm* UIExtension::GetUIForm(holo::fw::UIManager& ui, UIFormId id, const std::string* groupName) {
    const DRUIForm* row = Row(id);
    if (!row) return nullptr;
    const std::string asset = AssetUtility::GetUIFormAsset(row->AssetName);
    holo::fw::UIForm* form = nullptr;
    if (!groupName) {
        form = ui.GetUIForm(asset);
    } else if (holo::fw::UIGroup* group = ui.GetUIGroup(*groupName)) {
        form = group->GetUIForm(asset);
    }
    // Null also when the form's logic is absent or is not a UGuiForm.
    return form ? dynamic_cast<UGuiForm*>(form->logic) : nullptr;
}

void UIExtension::CloseUIForm(holo::fw::UIManager& ui, UGuiForm* form) {
    if (form && form->GetUIForm()) ui.CloseUIForm(form->GetUIForm());
}

bool UIExtension::IsLoadingUIForm(holo::fw::UIManager& ui, UIFormId id) {
    const DRUIForm* row = Row(id);
    return row && ui.IsLoadingUIForm(AssetUtility::GetUIFormAsset(row->AssetName));
}

std::optional<float> UIExtension::LiveViewBottom(holo::fw::UIManager& ui) {
    const std::pair<UIFormId, const char*> views[] = {{UIFormId::FreeCreateForm, "Panel/Image"},
                                                      {UIFormId::TemplateCreateForm, "Panel/Image"},
                                                      {UIFormId::MainForm, "Panel/Bg"}};
    for (const auto& [id, path] : views) {
        UGuiForm* form = GetUIForm(ui, id);
        holo::Node* view = form ? form->node()->Find(path) : nullptr;
        auto* rt = view ? view->GetComponent<holo::ui::RectTransform>() : nullptr;
        if (!rt)
            continue;
        holo::ui::RectTransform::LayoutTree(*form->node());
        const auto corners = rt->GetWorldCorners();
        return std::min({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
    }
    return std::nullopt;
}

holo::Routine UIExtension::FadeToAlpha(holo::ui::CanvasGroup* canvasGroup, float alpha, float duration) {
    // Held as a Ref because the group can be destroyed while the routine waits between frames; it
    // is tested again before each write.
    holo::Ref<holo::ui::CanvasGroup> group = canvasGroup;
    if (!group) co_return;
    float time = 0.0f;
    const float originalAlpha = group->alpha;
    while (time < duration) {
        time += holo::Time::deltaTime;
        if (!group) co_return;
        // Interpolates from the alpha found at the start. Fading 1 to 0 over 0.3 s with 0.1 s
        // frames gives about 0.67, then 0.33.
        group->alpha = holo::Lerp(originalAlpha, alpha, duration > 0 ? time / duration : 1.0f);
        co_await holo::NextFrame();
    }
    // Writes the exact target, since the last step can overshoot: two 0.2 s frames reach 0.4 of
    // 0.3 s. A zero duration skips the loop and lands here directly.
    if (group) group->alpha = alpha;
}

}  // namespace holostage
