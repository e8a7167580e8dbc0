// The UI form manager: screens (forms) are opened from layout assets into named groups with
// depths, stacked, paused and covered, and closed. Opening is asynchronous: OpenUIForm returns
// a serial id at once and the form's OnInit/OnOpen run when its asset has loaded (a later
// frame). The form logic is the UIFormLogic component on the root of the layout. The manager
// owns the form records; forms are reached through raw pointers valid while open, or Ref<>.
// Main thread only.
#pragma once

#include <any>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "holo/core/Node.h"
#include "holo/framework/EventBus.h"
#include "holo/framework/ResourceLoader.h"

namespace holo::fw {

class UIGroup;
class UIManager;
class UIFormLogic;

struct UIForm {
    int serialId = 0;
    std::string assetName;
    UIGroup* group = nullptr;
    int depthInGroup = 0;
    bool pauseCoveredUIForm = false;
    bool paused = true;
    bool covered = true;
    Ref<Node> node;
    UIFormLogic* logic = nullptr;
};

// Base of every screen's logic. Called by the manager in this order: OnInit once, OnOpen,
// then OnUpdate each frame while not paused, OnPause/OnResume and OnCover/OnReveal as the
// group stack changes, OnDepthChanged, and OnClose last.
class UIFormLogic : public Component {
public:
    UIForm* GetUIForm() const { return m_form; }
    bool Available() const { return m_available; }

    virtual void OnInit(const std::any& userData) {}
    virtual void OnOpen(const std::any& userData) { m_available = true; }
    virtual void OnClose(bool isShutdown, const std::any& userData) { m_available = false; }
    virtual void OnPause() {}
    virtual void OnResume() {}
    virtual void OnCover() {}
    virtual void OnReveal() {}
    virtual void OnRefocus(const std::any& userData) {}
    virtual void OnUpdate(float elapseSeconds, float realElapseSeconds) {}
    virtual void OnDepthChanged(int uiGroupDepth, int depthInUIGroup) {}

private:
    friend class UIManager;
    friend class UIGroup;
    UIForm* m_form = nullptr;
    bool m_available = false;
};

class UIGroup {
public:
    const std::string& Name() const { return m_name; }
    int Depth() const { return m_depth; }
    bool Pause() const { return m_pause; }
    void SetPause(bool pause);
    Node* GetNode() const { return m_node.Get(); }
    // Forms of this group, top-most first.
    const std::list<UIForm*>& Forms() const { return m_forms; }
    bool HasUIForm(const std::string& assetName) const;
    UIForm* GetUIForm(const std::string& assetName) const;
    void Refresh();

private:
    friend class UIManager;
    std::string m_name;
    int m_depth = 0;
    bool m_pause = false;
    Ref<Node> m_node;
    std::list<UIForm*> m_forms;
};

class UIManager {
public:
    // Fired when a form has opened (after its OnOpen).
    struct OpenUIFormSuccessEventArgs : GameEventArgs {
        static constexpr int EventId = 1001;
        int Id() const override { return EventId; }
        UIForm* uiForm = nullptr;
        float duration = 0;
        std::any userData;
    };
    struct OpenUIFormFailureEventArgs : GameEventArgs {
        static constexpr int EventId = 1002;
        int Id() const override { return EventId; }
        int serialId = 0;
        std::string assetName;
        std::string groupName;
        std::string errorMessage;
    };
    struct CloseUIFormCompleteEventArgs : GameEventArgs {
        static constexpr int EventId = 1003;
        int Id() const override { return EventId; }
        int serialId = 0;
        std::string assetName;
    };

    UIManager(EventBus& events, ResourceLoader& resources, Node& instanceRoot);
    ~UIManager();

    // Called for every new group, so the host application can give its node a canvas etc.
    void SetGroupHelper(std::function<void(UIGroup&)> helper) { m_groupHelper = std::move(helper); }

    bool AddUIGroup(const std::string& name, int depth = 0);
    bool HasUIGroup(const std::string& name) const { return GetUIGroup(name) != nullptr; }
    UIGroup* GetUIGroup(const std::string& name) const;

    int OpenUIForm(const std::string& assetName, const std::string& groupName, int priority,
                   bool pauseCoveredUIForm, std::any userData = {});
    bool HasUIForm(int serialId) const { return GetUIForm(serialId) != nullptr; }
    bool HasUIForm(const std::string& assetName) const { return GetUIForm(assetName) != nullptr; }
    UIForm* GetUIForm(int serialId) const;
    UIForm* GetUIForm(const std::string& assetName) const;
    bool IsLoadingUIForm(int serialId) const;
    bool IsLoadingUIForm(const std::string& assetName) const;
    void CloseUIForm(int serialId, std::any userData = {});
    void CloseUIForm(UIForm* form, std::any userData = {});
    // Every open form, then every pending load.
    void CloseAllLoadedUIForms(std::any userData = {});
    void CloseAllLoadingUIForms();
    // Open forms in the order they were opened.
    std::vector<UIForm*> GetAllLoadedUIForms() const;
    void RefocusUIForm(UIForm* form, std::any userData = {});

    // Runs OnUpdate on every form that is not paused; called by the framework each frame.
    void Update(float elapse, float realElapse);
    // Closes everything without fade (process end).
    void Shutdown();

private:
    struct Loading {
        int serialId;
        std::string assetName;
        std::string groupName;
        bool pauseCovered;
        std::any userData;
        bool cancelled = false;
    };
    void OnAssetLoaded(int serialId, const std::string& assetName, const std::any& asset, float duration);
    void OnAssetFailed(int serialId, const std::string& assetName, const std::string& error);

    EventBus& m_events;
    ResourceLoader& m_resources;
    Ref<Node> m_root;
    std::vector<std::unique_ptr<UIGroup>> m_groups;
    std::vector<std::unique_ptr<UIForm>> m_forms;  // open order
    std::vector<Loading> m_loading;
    std::function<void(UIGroup&)> m_groupHelper;
    int m_serial = 0;
};

}  // namespace holo::fw
