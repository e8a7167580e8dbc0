/*
 * Opens forms from loaded layouts, stacks them in groups and keeps their pause and cover state in
 * step with the stack. OpenUIForm records a request under a new serial; when the asset arrives,
 * OnAssetLoaded instantiates it, runs OnInit, puts the form on top of its group, runs OnOpen and
 * refreshes the group. The manager owns the records in m_forms, while groups hold raw pointers, so
 * a closing form must leave both lists before its record is freed. Each change to a stack ends in
 * Refresh, except at shutdown.
 */
#include "holo/framework/UIManager.h"

#include <algorithm>

#include "holo/core/Log.h"

namespace holo::fw {

// --- UIGroup ---

void UIGroup::SetPause(bool pause) {
    if (m_pause == pause) return;
    m_pause = pause;
    Refresh();
}

bool UIGroup::HasUIForm(const std::string& assetName) const { return GetUIForm(assetName) != nullptr; }

UIForm* UIGroup::GetUIForm(const std::string& assetName) const {
    for (UIForm* f : m_forms)
        if (f->assetName == assetName) return f;
    return nullptr;
}

// Callbacks go out just where a stored value differs from the new one, so a second call without
// changes is silent. With A on top, then B, which pauses covered forms, then C: A ends up running
// and revealed, B running but covered, C covered and paused.
void UIGroup::Refresh() {
    // Top-most first: a form that pauses covered forms pauses everything below it, and every
    // form below the top-most is covered.
    bool pause = m_pause;
    bool cover = false;
    int depth = static_cast<int>(m_forms.size());
    // A callback may refocus a form and so relink m_forms; walking a copy keeps the iteration
    // valid.
    const auto forms = m_forms;
    for (UIForm* form : forms) {
        if (!form->logic) continue;
        // Counts down to 1 at the bottom: three forms get 3, 2 and 1. A form added on top becomes
        // 4 and the others keep their depth, so they get no OnDepthChanged.
        const int depthInGroup = depth--;
        if (form->depthInGroup != depthInGroup) {
            form->depthInGroup = depthInGroup;
            form->logic->OnDepthChanged(m_depth, depthInGroup);
        }
        if (pause) {
            if (!form->covered) {
                form->covered = true;
                form->logic->OnCover();
            }
            if (!form->paused) {
                form->paused = true;
                form->logic->OnPause();
            }
            continue;
        }
        if (form->paused) {
            form->paused = false;
            form->logic->OnResume();
        }
        // Set after this form's own pause check, so it affects the forms below and not the form
        // itself.
        if (form->pauseCoveredUIForm) pause = true;
        if (cover) {
            if (!form->covered) {
                form->covered = true;
                form->logic->OnCover();
            }
        } else {
            if (form->covered) {
                form->covered = false;
                form->logic->OnReveal();
            }
            cover = true;
        }
    }
}

// --- UIManager ---

UIManager::UIManager(EventBus& events, ResourceLoader& resources, Node& instanceRoot)
    : m_events(events), m_resources(resources), m_root(&instanceRoot) {}

UIManager::~UIManager() = default;

bool UIManager::AddUIGroup(const std::string& name, int depth) {
    if (name.empty() || HasUIGroup(name)) return false;
    auto group = std::make_unique<UIGroup>();
    group->m_name = name;
    group->m_depth = depth;
    if (Node* root = m_root.Get()) group->m_node = root->CreateChild("UI Group - " + name);
    // The helper sees a group with its name, depth and node set, but GetUIGroup cannot find it
    // until the next line has run.
    if (m_groupHelper) m_groupHelper(*group);
    m_groups.push_back(std::move(group));
    return true;
}

UIGroup* UIManager::GetUIGroup(const std::string& name) const {
    for (const auto& g : m_groups)
        if (g->m_name == name) return g.get();
    return nullptr;
}

int UIManager::OpenUIForm(const std::string& assetName, const std::string& groupName, int priority,
                          bool pauseCoveredUIForm, std::any userData) {
    // Groups are not created on demand here, unlike in EntityManager::ShowEntity; AddUIGroup has
    // to come first.
    if (!HasUIGroup(groupName)) {
        spdlog::error("open form '{}': UI group '{}' does not exist", assetName, groupName);
        return 0;
    }
    // The first serial is 1, which keeps 0 free to mean that the request was refused.
    const int serialId = ++m_serial;
    m_loading.push_back({serialId, assetName, groupName, pauseCoveredUIForm, userData});
    m_resources.LoadAsset(
        assetName,
        [this, serialId](const std::string& name, const std::any& asset, float duration) {
            OnAssetLoaded(serialId, name, asset, duration);
        },
        [this, serialId](const std::string& name, LoadStatus, const std::string& error) {
            OnAssetFailed(serialId, name, error);
        });
    return serialId;
}

void UIManager::OnAssetLoaded(int serialId, const std::string& assetName, const std::any& asset, float duration) {
    auto it = std::find_if(m_loading.begin(), m_loading.end(), [&](auto& l) { return l.serialId == serialId; });
    if (it == m_loading.end()) return;
    Loading request = std::move(*it);
    m_loading.erase(it);
    // Closing a form that is still loading leaves its request listed but marked; it ends here,
    // before anything is instantiated.
    if (request.cancelled) return;

    UIGroup* group = GetUIGroup(request.groupName);
    const auto* tmpl = std::any_cast<std::shared_ptr<Node>>(&asset);
    if (!group || !tmpl || !*tmpl || !group->GetNode()) {
        OnAssetFailed(serialId, assetName, "the asset is not a node template");
        return;
    }
    Node* node = Node::Instantiate(**tmpl, group->GetNode());
    auto* logic = node ? node->GetComponent<UIFormLogic>() : nullptr;
    if (!logic) {
        // No form record refers to the node yet, so it must be destroyed here.
        if (node) Node::Destroy(node);
        OnAssetFailed(serialId, assetName, "the layout has no form logic component on its root");
        return;
    }
    auto form = std::make_unique<UIForm>();
    form->serialId = serialId;
    form->assetName = assetName;
    form->group = group;
    form->pauseCoveredUIForm = request.pauseCovered;
    form->node = node;
    form->logic = logic;
    logic->m_form = form.get();
    UIForm* raw = form.get();
    // From here GetUIForm finds the form, so OnInit can look itself up, but it joins the group's
    // stack only after OnInit returns.
    m_forms.push_back(std::move(form));

    logic->OnInit(request.userData);
    group->m_forms.push_front(raw);
    // Refresh hands out depths from 1 up, so 0 guarantees that the first Refresh reports a depth
    // to the new form.
    raw->depthInGroup = 0;
    logic->OnOpen(request.userData);
    if (GetUIForm(serialId) != raw) return;  // closed inside OnOpen
    group->Refresh();

    auto e = std::make_shared<OpenUIFormSuccessEventArgs>();
    e->uiForm = raw;
    e->duration = duration;
    e->userData = request.userData;
    m_events.FireNow(this, *e);
}

void UIManager::OnAssetFailed(int serialId, const std::string& assetName, const std::string& error) {
    std::string groupName;
    // OnAssetLoaded also calls this after it has taken the request off the list, so finding no
    // entry is a normal case.
    auto it = std::find_if(m_loading.begin(), m_loading.end(), [&](auto& l) { return l.serialId == serialId; });
    if (it != m_loading.end()) {
        groupName = it->groupName;
        m_loading.erase(it);
    }
    spdlog::error("open form '{}' failed: {}", assetName, error);
    OpenUIFormFailureEventArgs e;
    e.serialId = serialId;
    e.assetName = assetName;
    e.groupName = groupName;
    e.errorMessage = error;
    m_events.FireNow(this, e);
}

UIForm* UIManager::GetUIForm(int serialId) const {
    for (const auto& f : m_forms)
        if (f->serialId == serialId) return f.get();
    return nullptr;
}

UIForm* UIManager::GetUIForm(const std::string& assetName) const {
    for (const auto& f : m_forms)
        if (f->assetName == assetName) return f.get();
    return nullptr;
}

bool UIManager::IsLoadingUIForm(int serialId) const {
    return std::any_of(m_loading.begin(), m_loading.end(),
                       [&](auto& l) { return l.serialId == serialId && !l.cancelled; });
}

bool UIManager::IsLoadingUIForm(const std::string& assetName) const {
    return std::any_of(m_loading.begin(), m_loading.end(),
                       [&](auto& l) { return l.assetName == assetName && !l.cancelled; });
}

void UIManager::CloseUIForm(int serialId, std::any userData) {
    if (UIForm* form = GetUIForm(serialId)) {
        CloseUIForm(form, std::move(userData));
        return;
    }
    // Marked rather than erased, so that OnAssetLoaded can drop the result on arrival.
    // IsLoadingUIForm ignores marked requests, so callers see the load as gone at once.
    for (auto& l : m_loading)
        if (l.serialId == serialId) l.cancelled = true;
}

void UIManager::CloseUIForm(UIForm* form, std::any userData) {
    // Matches by address without reading through the pointer, so null or a form that is already
    // closed simply returns.
    auto it = std::find_if(m_forms.begin(), m_forms.end(), [form](auto& f) { return f.get() == form; });
    if (it == m_forms.end()) return;
    std::unique_ptr<UIForm> owned = std::move(*it);
    m_forms.erase(it);
    UIGroup* group = owned->group;
    // Off both lists before OnClose runs, so a nested close of the same form does nothing; the
    // local owner keeps the record alive until the end.
    if (group) group->m_forms.remove(owned.get());
    if (owned->logic && owned->node) {
        owned->logic->OnClose(false, userData);
        // Update tests this link and so skips a form closed earlier in the same pass.
        owned->logic->m_form = nullptr;
    }
    // Now the forms beneath can resume and be revealed, for instance when the closed form was the
    // one pausing them.
    if (group) group->Refresh();
    CloseUIFormCompleteEventArgs e;
    e.serialId = owned->serialId;
    e.assetName = owned->assetName;
    if (Node* node = owned->node.Get()) Node::Destroy(node);
    // Sent last, with the serial and asset name copied out, since the record is freed on return.
    m_events.FireNow(this, e);
}

void UIManager::CloseAllLoadedUIForms(std::any userData) {
    // Newest first, so each close sees the stack as it was built.
    while (!m_forms.empty()) CloseUIForm(m_forms.back().get(), userData);
}

void UIManager::CloseAllLoadingUIForms() {
    for (auto& l : m_loading) l.cancelled = true;
}

std::vector<UIForm*> UIManager::GetAllLoadedUIForms() const {
    std::vector<UIForm*> out;
    for (const auto& f : m_forms) out.push_back(f.get());
    return out;
}

// The form must still be open, as it is read without a lookup in m_forms. OnRefocus comes after
// Refresh, so the form is already on top with its pause and cover state settled.
void UIManager::RefocusUIForm(UIForm* form, std::any userData) {
    if (!form || !form->group) return;
    form->group->m_forms.remove(form);
    form->group->m_forms.push_front(form);
    form->group->Refresh();
    if (form->logic) form->logic->OnRefocus(userData);
}

void UIManager::Update(float elapse, float realElapse) {
    // OnUpdate may open, close or pause forms, so the pass walks a snapshot and checks each form
    // again. If the first form pauses the second, the second is skipped in this frame; a form
    // opened meanwhile waits for the next.
    std::vector<Ref<Component>> logics;
    for (const auto& f : m_forms)
        if (f->logic && !f->paused) logics.emplace_back(f->logic);
    for (auto& ref : logics) {
        auto* logic = static_cast<UIFormLogic*>(ref.Get());
        if (!logic || !logic->m_form || logic->m_form->paused) continue;
        // An exception from one form is logged and the remaining forms still update.
        try {
            logic->OnUpdate(elapse, realElapse);
        } catch (const std::exception& e) {
            spdlog::error("form '{}' update failed: {}", logic->m_form->assetName, e.what());
        }
    }
}

// Unlike CloseUIForm, this passes true to OnClose, refreshes no group, fires no close event and
// does not destroy the nodes.
void UIManager::Shutdown() {
    while (!m_forms.empty()) {
        std::unique_ptr<UIForm> owned = std::move(m_forms.back());
        m_forms.pop_back();
        if (owned->group) owned->group->m_forms.remove(owned.get());
        if (owned->logic && owned->node) owned->logic->OnClose(true, {});
    }
    m_loading.clear();
}

}  // namespace holo::fw
