#include "content/AssetBundleUtility.h"

#include <holo/framework/UIManager.h>
#include <holo/io/Files.h>
#include <holo/io/Json.h>

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "bridge/GameEntry.h"
#include "bridge/UGuiForm.h"
#include "bridge/UIExtension.h"
#include "content/ContentNames.h"
#include "content/InterfaceWithServer.h"
#include "content/LoadingFormContract.h"

namespace holostage {
namespace fs = std::filesystem;

// --- BillDictionary ---

void BillDictionary::Prune() {
    std::erase_if(m_entries, [](const Entry& e) { return !e.node; });
}

void BillDictionary::Set(holo::Node* node, MyMaterial material) {
    if (!node) {
        return;
    }
    // Dead entries go before the search, so the list does not grow with nodes that no longer
    // exist.
    Prune();
    for (Entry& e : m_entries) {
        if (e.node.Get() == node) {
            e.material = std::move(material);
            return;
        }
    }
    m_entries.push_back({holo::Ref<holo::Node>(node), std::move(material)});
}

bool BillDictionary::Remove(const holo::Node* node) {
    Prune();
    // Counted after Prune, so the result tells whether this node was removed and not whether some
    // dead entry was.
    const auto before = m_entries.size();
    std::erase_if(m_entries, [node](const Entry& e) { return node && e.node.Get() == node; });
    return m_entries.size() != before;
}

bool BillDictionary::Contains(const holo::Node* node) const {
    return Find(node) != nullptr;
}

const MyMaterial* BillDictionary::Find(const holo::Node* node) const {
    for (const Entry& e : m_entries) {
        // The null test matters: a destroyed node's Ref also yields null, so a null argument would
        // otherwise match a dead entry.
        if (node && e.node.Get() == node) {
            return &e.material;
        }
    }
    return nullptr;
}

std::size_t BillDictionary::Count() const {
    std::size_t n = 0;
    // A const method cannot prune, so dead entries may still be in the list and are skipped here.
    for (const Entry& e : m_entries) {
        n += e.node ? 1 : 0;
    }
    return n;
}

// --- Opening ---

std::shared_ptr<holo::AssetBundle> OpenUsableBundle(const std::string& file) {
    auto bundle = holo::AssetBundle::LoadFromFile(file);
    if (!bundle) {
        return nullptr;
    }
    const auto& names = bundle->GetAllAssetNames();
    // The empty test must come first, since front() on an empty list is undefined. Loading the
    // first asset is the probe that tells a usable bundle from a file that merely opens.
    if (names.empty() || !bundle->LoadAsset(names.front())) {
        spdlog::error("Bundle {}: its first asset is not a node template", bundle->Name());
        return nullptr;
    }
    return bundle;
}

// --- AssetBundleUtility ---

ILoadingForm* AssetBundleUtility::LoadingForm() {
    if (!GameEntry::Framework()) {
        return nullptr;
    }
    UGuiForm* form = UIExtension::GetUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm);
    if (!form) {
        return nullptr;
    }
    if (auto* loading = dynamic_cast<ILoadingForm*>(form)) {
        return loading;
    }
    // The form class need not implement the interface itself; a component on the same node may do
    // so instead.
    for (const auto& c : form->node()->Components()) {
        if (auto* loading = dynamic_cast<ILoadingForm*>(c.get())) {
            return loading;
        }
    }
    return nullptr;
}

void AssetBundleUtility::CloseLoadingForm() {
    if (!GameEntry::Framework()) {
        return;
    }
    auto& ui = GameEntry::UI();
    UGuiForm* form = UIExtension::GetUIForm(ui, UIFormId::CommonLoadingForm);
    if (!form) {
        return;
    }
    // A form without an ILoadingForm has no recording mode to respect, so it is closed like one
    // that is loading.
    if (ILoadingForm* loading = LoadingForm(); loading && !loading->IsLoadingMode()) {
        return;  // it is recording a video: not ours to close
    }
    UIExtension::CloseUIForm(ui, form);
}

void AssetBundleUtility::GetAssetBundle(const std::string& path, LoadComplete loadcomplete) {
    mPath = path;
    mFileName = holo::UrlLastSegment(path);
    // Copied here because the parameter is moved into the Request further down. These three fields
    // are overwritten by each call, even a refused one, so the download path relies on the Request
    // instead.
    mLoadComplete = loadcomplete;

    auto key = BundleKeyFromUrl(path);
    auto cacheName = BundleCacheFileName(path);
    // A refused request never runs its callback; the caller sees just the notice.
    if (!key || !cacheName) {
        spdlog::error("Bundle request for '{}' refused", InterfaceWithServer::LoggableUrl(path));
        if (auto* server = InterfaceWithServer::Instance()) {
            server->ShowHttpErrorToast();
        }
        return;
    }
    auto request =
        std::make_shared<Request>(Request{path, *key, *cacheName, std::move(loadcomplete)});

    // Memory.
    if (auto it = DownloadedAssetBundles.find(request->key); it != DownloadedAssetBundles.end()) {
        CloseLoadingForm();
        if (request->done) {
            request->done(it->second);
        }
        return;
    }
    // Disk.
    const fs::path file = fs::path(AppConst::AssetBundleDirectory) / request->cacheName;
    if (holo::PathExists(file)) {
        if (auto bundle = OpenUsableBundle(file.string())) {
            // Stored before the callback runs, so a callback that asks for the same bundle again
            // is answered from memory.
            DownloadedAssetBundles[request->key] = bundle;
            if (request->done) {
                request->done(bundle);
            }
            CloseLoadingForm();
            return;
        }
        // A damaged cache file would fail every later run too: replace it from the network.
        spdlog::warn("Bundle cache file {} is damaged; downloading it again", file.string());
        holo::RemovePath(file);
    }
    // Network: join a download of the same bundle already under way.
    if (auto it = m_downloading.find(request->key); it != m_downloading.end()) {
        it->second.push_back(request);
        return;
    }
    // The same bundle may already be queued for the form. Joining the queue here avoids opening
    // the form again; StartDownload later merges the two requests by key.
    for (const RequestPtr& waiting : m_waitingForForm) {
        if (waiting->key == request->key) {
            m_waitingForForm.push_back(request);
            return;
        }
    }
    // With no framework there is no form and no opened event to wait for.
    if (!GameEntry::Framework()) {
        StartDownload(request);
        return;
    }
    auto& ui = GameEntry::UI();
    if (UIExtension::HasUIForm(ui, UIFormId::CommonLoadingForm)) {
        StartDownload(request);
        return;
    }
    // Queued and subscribed before the form is opened, so an opened event raised inside OpenUIForm
    // would still find the request and its handler.
    m_waitingForForm.push_back(request);
    Subscribe();
    // A failed open is harmless while the form is already loading, because its opened event is
    // still to come. Only when neither holds is the queue released by hand.
    if (!UIExtension::OpenUIForm(ui, UIFormId::CommonLoadingForm) &&
        !UIExtension::IsLoadingUIForm(ui, UIFormId::CommonLoadingForm)) {
        // The form cannot be opened at all: download without it rather than wait forever.
        spdlog::warn("Loading form cannot be opened; downloading {} without it", request->key);
        Unsubscribe();
        // The queue is emptied before any download starts. The clear() is needed because a
        // moved-from vector has no guaranteed content.
        auto waiting = std::move(m_waitingForForm);
        m_waitingForForm.clear();
        for (const RequestPtr& r : waiting) {
            StartDownload(r);
        }
    }
}

void AssetBundleUtility::OpenSuccess(const void* sender, const holo::fw::GameEventArgs& args) {
    (void)sender;
    const auto* opened =
        dynamic_cast<const holo::fw::UIManager::OpenUIFormSuccessEventArgs*>(&args);
    if (!opened || !opened->uiForm || !GameEntry::Framework()) {
        return;
    }
    // Only the loading form's own event: another screen opening says nothing about it.
    UGuiForm* loading = UIExtension::GetUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm);
    if (!loading || opened->uiForm->logic != loading) {
        return;
    }
    // One opened event releases the whole queue, so the handler is dropped until a later request
    // subscribes again.
    Unsubscribe();
    auto waiting = std::move(m_waitingForForm);
    m_waitingForForm.clear();
    for (const RequestPtr& r : waiting) {
        StartDownload(r);
    }
}

void AssetBundleUtility::StartDownload(const RequestPtr& request) {
    // The first request for a key creates the group and starts the transfer; later ones just join.
    // Three requests for "effect01.ab" give one download and three callbacks. The request is
    // recorded before the download begins because a refusal calls back at once.
    auto [it, fresh] = m_downloading.try_emplace(request->key);
    it->second.push_back(request);
    if (!fresh) {
        return;
    }
    const std::string key = request->key;
    holo::Ref<AssetBundleUtility> self(this);
    DownloadAssetBundle(request->path, [self, key](const Bundle& bundle) {
        if (auto* me = self.Get()) {
            me->FinishDownload(key, bundle);
        }
    });
}

void AssetBundleUtility::FinishDownload(const std::string& key, const Bundle& bundle) {
    auto it = m_downloading.find(key);
    // The group can already be gone: if a requester's callback throws, DownLoadFile catches it and
    // reports an error, which leads here a second time with a null bundle.
    if (it == m_downloading.end()) {
        return;
    }
    // The group is taken out of the map before any callback runs, so a callback may start new
    // requests without changing the list being walked.
    auto requests = std::move(it->second);
    m_downloading.erase(it);
    // The group is dropped without an answer, but its key is free again, so a later request starts
    // a new download.
    if (!bundle) {
        return;  // reported where it failed
    }
    DownloadedAssetBundles[key] = bundle;
    for (const RequestPtr& r : requests) {
        if (r->done) {
            r->done(bundle);
        }
    }
    CloseLoadingForm();
}

void AssetBundleUtility::DownloadAssetBundle(const std::string& url, LoadComplete action) {
    auto* server = InterfaceWithServer::Instance();
    auto cacheName = BundleCacheFileName(url);
    if (!server || !cacheName) {
        spdlog::error("Bundle download of '{}' refused", InterfaceWithServer::LoggableUrl(url));
        if (action) {
            action(nullptr);
        }
        return;
    }
    const std::string shown = InterfaceWithServer::LoggableUrl(url);
    holo::Ref<InterfaceWithServer> serverRef(server);
    // Straight to disk under a name of this run, renamed over the cache file once complete.
    const fs::path dir = AppConst::AssetBundleDirectory;
    const fs::path file = dir / *cacheName;
    const fs::path part = dir / (*cacheName + ".part-" + std::to_string(::getpid()));
    holo::CreateFolders(dir);
    server->DownLoadFileTo(
        url, part,
        [](float fraction) {
            if (ILoadingForm* form = LoadingForm()) {
                form->OnLoading(fraction);
            }
        },
        [file, part, dir, shown, action, serverRef] {
            Bundle bundle;
            std::error_code ec;
            fs::rename(part, file, ec);
            if (!ec) {
                try {
                    bundle = OpenUsableBundle(file.string());
                } catch (const std::exception& e) {
                    spdlog::error("Bundle downloaded from {} cannot be opened: {}", shown,
                                  e.what());
                    bundle = nullptr;
                }
                if (!bundle) {
                    // Served, but not a bundle we can use: keep nothing of it.
                    spdlog::error("Bundle downloaded from {} is not usable", shown);
                    holo::RemovePath(file);
                }
            } else {
                holo::RemovePath(part);
                spdlog::error("Bundle from {} could not be stored in {}", shown, dir.string());
            }
            if (!bundle) {
                if (auto* s = serverRef.Get()) {
                    s->ShowHttpErrorToast();
                }
            }
            if (action) {
                action(bundle);
            }
        },
        [shown, action, serverRef](const HttpError& error) {
            spdlog::error("Bundle download from {} failed: {}", shown, error.message);
            if (auto* s = serverRef.Get()) {
                s->ShowHttpErrorToast();
            }
            if (action) {
                action(nullptr);
            }
        });
}

std::string AssetBundleUtility::GetBill() const {
    holo::Json bill = holo::Json::array();
    std::set<std::string> written;
    for (const auto& entry : BillDic.Entries()) {
        // The node is tested first so that a dead entry cannot claim its ID. If id 64 belongs to a
        // destroyed node and then to a live one, the live entry is written; the other order would
        // lose it.
        if (!entry.node || !written.insert(entry.material.ID).second) {
            continue;
        }
        bill.push_back({{"type", entry.material.Type}, {"id", entry.material.ID}});
    }
    return holo::ToJsonText(bill);
}

void AssetBundleUtility::Subscribe() {
    // The flag keeps several waiting requests down to one handler, so one Unsubscribe is enough.
    if (m_subscribed || !GameEntry::Framework()) {
        return;
    }
    holo::Ref<AssetBundleUtility> self(this);
    m_openHandler =
        GameEntry::Event().Subscribe(holo::fw::UIManager::OpenUIFormSuccessEventArgs::EventId,
                                     [self](const void* sender, const holo::fw::GameEventArgs& e) {
                                         if (auto* me = self.Get()) {
                                             me->OpenSuccess(sender, e);
                                         }
                                     });
    m_subscribed = true;
}

void AssetBundleUtility::Unsubscribe() {
    if (!m_subscribed) {
        return;
    }
    // When the framework is gone there is no event bus to call, so just the flag is reset.
    if (GameEntry::Framework()) {
        GameEntry::Event().Unsubscribe(holo::fw::UIManager::OpenUIFormSuccessEventArgs::EventId,
                                       m_openHandler);
    }
    m_subscribed = false;
}

void AssetBundleUtility::OnDestroy() {
    // Downloads in flight are not cancelled. Their callbacks can still fill the disk cache, but
    // find the Ref empty and answer no request.
    Unsubscribe();
}

}  // namespace holostage
