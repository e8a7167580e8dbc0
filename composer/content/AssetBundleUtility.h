// The asset bundle cache and the material bill.
//
// GetAssetBundle serves a bundle URL from memory (every bundle opened this run), from the disk
// cache (AppConst::AssetBundleDirectory, one file per bundle named after the URL's last
// segment without extension) or from the network, in that order. A download shows the loading
// form: when it is closed the form is opened first and the download starts on that form's own
// opened event. Each request keeps its own record, so requests that overlap each get their
// bundle; requests for a URL already downloading join that download.
//
// The bill (BillDic) records the host material of every placed content node; GetBill writes it
// for the host. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <holo/assets/AssetBundle.h>
#include <holo/core/Object.h>
#include <holo/framework/EventBus.h>

#include "bridge/AppConst.h"
#include "bridge/Singleton.h"

namespace holostage {

class ILoadingForm;

// Content node -> host material, in the order entries were added. Entries are matched by the
// node itself (a destroyed node never matches, even if another takes its address).
class BillDictionary {
public:
    struct Entry {
        holo::Ref<holo::Node> node;
        MyMaterial material;
    };

    // Adds the entry, or replaces the material of an existing one in place.
    void Set(holo::Node* node, MyMaterial material);
    bool Remove(const holo::Node* node);
    bool Contains(const holo::Node* node) const;
    const MyMaterial* Find(const holo::Node* node) const;
    void Clear() { m_entries.clear(); }
    // Entries whose node still exists.
    std::size_t Count() const;
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    void Prune();
    std::vector<Entry> m_entries;
};

class AssetBundleUtility : public Singleton<AssetBundleUtility> {
    HOLO_COMPONENT_NOCOPY(AssetBundleUtility)
public:
    using Bundle = std::shared_ptr<holo::AssetBundle>;
    using LoadComplete = std::function<void(const Bundle&)>;

    // Delivers the bundle at `path`. From memory or disk `loadcomplete` runs before this
    // returns; a download returns at once and delivers in a later frame. A failed download
    // (or a bundle that is unusable) shows the network-failure notice and delivers nothing.
    void GetAssetBundle(const std::string& path, LoadComplete loadcomplete);
    // Downloads `url`, stores it in the disk cache, opens it and calls `action` with it.
    void DownloadAssetBundle(const std::string& url, LoadComplete action);
    // Form-opened handler while downloads wait for the loading form.
    void OpenSuccess(const void* sender, const holo::fw::GameEventArgs& args);

    // [{"type":"2","id":"64"},...] in bill order, each id once (its first entry wins); "[]"
    // when empty.
    std::string GetBill() const;

    BillDictionary BillDic;
    // The entry for a placed content node (replaced when the node already has one), and its
    // removal when the node goes.
    void AddBill(holo::Node* node, MyMaterial material) { BillDic.Set(node, std::move(material)); }
    void RemoveBill(const holo::Node* node) { BillDic.Remove(node); }
    // Every bundle opened this run, by the last segment of its URL (extension kept).
    std::map<std::string, Bundle> DownloadedAssetBundles;

    // The latest request.
    std::string mPath;
    std::string mFileName;
    LoadComplete mLoadComplete;

    void OnDestroy() override;

private:
    struct Request {
        std::string path;
        std::string key;        // memory key: last URL segment
        std::string cacheName;  // disk file name: the key without its extension
        LoadComplete done;
    };
    using RequestPtr = std::shared_ptr<Request>;

    void StartDownload(const RequestPtr& request);
    void FinishDownload(const std::string& key, const Bundle& bundle);
    void Subscribe();
    void Unsubscribe();
    // Closes the loading form unless it is recording.
    void CloseLoadingForm();
    static ILoadingForm* LoadingForm();

    // Requests waiting for the loading form to open.
    std::vector<RequestPtr> m_waitingForForm;
    // Downloads in flight by key, with every request that waits for each.
    std::map<std::string, std::vector<RequestPtr>> m_downloading;
    holo::fw::EventBus::HandlerId m_openHandler = 0;
    bool m_subscribed = false;
};

// Opens a bundle file and checks that its first asset is a node template; nullptr (logged)
// otherwise.
std::shared_ptr<holo::AssetBundle> OpenUsableBundle(const std::string& file);

}  // namespace holostage
