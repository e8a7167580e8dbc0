/*
 * Checks the bundle cache by where an answer comes from: memory, disk or the network. A test puts
 * bytes on the fixture's server, calls GetAssetBundle with a callback that fills a Delivery, and
 * reads the count at once or after ticking frames. A count that rises before the call returns
 * means memory or disk answered; one that rises later means a download. Request counts and cache
 * files back this up. The last test covers the material list kept by the same object.
 */
#include <holo/assets/BundleBuilder.h>
#include <holo/framework/UIManager.h>
#include <holo/ui/Slider.h>

#include "ContentTestSupport.h"
#include "bridge/UGuiForm.h"
#include "content/AssetBundleUtility.h"

namespace holostage::test {
namespace {

std::vector<std::uint8_t> MakeBundle(const std::string& name) {
    holo::Json desc = {{"assets",
                        {{{"name", "assets/test/" + name + ".prefab"},
                          {"root", {{"name", name}, {"children", {{{"name", "Model"}}}}}}}}}};
    return holo::BuildBundle(desc, ".").value();
}

class BundleCache : public ContentFixture {
protected:
    AssetBundleUtility& Cache() { return *AssetBundleUtility::Instance(); }
    fs::path CacheFile(const std::string& name) {
        return fs::path(AppConst::AssetBundleDirectory) / name;
    }

    // Counting calls keeps "not called" apart from "called with null". The shared pointer keeps a
    // bundle alive after the memory map is cleared.
    struct Delivery {
        int count = 0;
        std::shared_ptr<holo::AssetBundle> bundle;
    };
    // The callback holds a reference to the Delivery, so that object must outlive any load still
    // pending. Tests that expect a bundle wait for the count before they return.
    AssetBundleUtility::LoadComplete Into(Delivery& d) {
        return [&d](const std::shared_ptr<holo::AssetBundle>& b) {
            ++d.count;
            d.bundle = b;
        };
    }
    // front() needs at least one asset name, which MakeBundle provides. The marker texts let a
    // failed comparison print instead of crash.
    static std::string RootOf(const Delivery& d) {
        if (!d.bundle)
            return "<none>";
        const auto* t = d.bundle->LoadAsset(d.bundle->GetAllAssetNames().front());
        return t ? t->Name() : "<no template>";
    }
};

TEST_F(BundleCache, ServesFromTheNetworkThenFromMemoryThenFromDisk) {
    const auto bytes = MakeBundle("PRICETAG_01");
    server->Put("assets/Android/pricetag", bytes);
    const std::string url = server->Url("assets/Android/pricetag");

    Delivery first;
    Cache().GetAssetBundle(url, Into(first));
    EXPECT_EQ(first.count, 0) << "a download delivers later";
    ASSERT_TRUE(TickUntil([&] { return first.count > 0; }));
    EXPECT_EQ(RootOf(first), "PRICETAG_01");
    EXPECT_EQ(server->Requests("assets/Android/pricetag"), 1);
    EXPECT_EQ(holo::ReadFileBytes(CacheFile("pricetag")), bytes) << "stored as downloaded";
    // Polled on its own because the form may close some frames after delivery. It must be gone
    // here, or the last check of this test could see it.
    ASSERT_TRUE(TickUntil([&] { return !IsOpen(UIFormId::CommonLoadingForm); }))
        << "the loading form closes when the bundle is there";

    Delivery second;
    Cache().GetAssetBundle(url, Into(second));
    EXPECT_EQ(second.count, 1) << "memory answers before the call returns";
    EXPECT_EQ(second.bundle, first.bundle) << "a bundle is opened once per run";

    // Clearing the map leaves the file on disk, so the next synchronous answer has to come from
    // that file.
    Cache().DownloadedAssetBundles.clear();  // as in a later run
    Delivery third;
    Cache().GetAssetBundle(url, Into(third));
    EXPECT_EQ(third.count, 1) << "the disk cache answers before the call returns";
    EXPECT_EQ(RootOf(third), "PRICETAG_01");
    Frames(5);
    EXPECT_EQ(server->Requests("assets/Android/pricetag"), 1) << "no network on a disk hit";
    EXPECT_FALSE(IsOpen(UIFormId::CommonLoadingForm)) << "no loading form on a disk hit";
}

// Query and fragment are cut before the name is taken: fx/ring.ab?v=3#top gives ring.ab as memory
// key and ring as file name.
TEST_F(BundleCache, CacheFilesDropTheExtensionAndMemoryKeysKeepIt) {
    struct Case {
        std::string served;
        std::string url;
        std::string file;
        std::string key;
    } cases[] = {
        {"fx/halo", "fx/halo", "halo", "halo"},
        {"fx/sparkle.ab", "fx/sparkle.ab", "sparkle", "sparkle.ab"},
        {"fx/ring.ab", "fx/ring.ab?v=3#top", "ring", "ring.ab"},
    };
    for (const Case& c : cases) {
        server->Put(c.served, MakeBundle("FX"));
        Delivery d;
        Cache().GetAssetBundle(server->Url(c.url), Into(d));
        ASSERT_TRUE(TickUntil([&] { return d.count > 0; })) << c.url;
        EXPECT_TRUE(fs::exists(CacheFile(c.file))) << c.url;
        EXPECT_TRUE(Cache().DownloadedAssetBundles.contains(c.key)) << c.url;
    }
    // With the map empty, sparkle.ab has to be cut to sparkle again to find the file. The request
    // count stays at the 1 from the loop.
    Cache().DownloadedAssetBundles.clear();
    Delivery later;
    Cache().GetAssetBundle(server->Url("fx/sparkle.ab"), Into(later));
    EXPECT_EQ(later.count, 1) << "sparkle.ab is found on disk as sparkle";
    EXPECT_EQ(server->Requests("fx/sparkle.ab"), 1);
    // A disk hit puts the bundle back into the map.
    EXPECT_TRUE(Cache().DownloadedAssetBundles.contains("sparkle.ab"));
}

TEST_F(BundleCache, FailuresShowTheNoticeDeliverNothingAndKeepNothing) {
    // These bytes download without trouble and fail when opened as a bundle, a later step than the
    // 404 reaches.
    server->Put("bad/garbage", std::vector<std::uint8_t>(500, 'x'));
    struct Case {
        const char* what;
        std::string url;
        std::string file;
    } cases[] = {
        {"404", server->Url("bad/missing"), "missing"},
        {"served bytes that are no bundle", server->Url("bad/garbage"), "garbage"},
        {"an address without a file name", server->Url("bad/"), ""},
        {"a name that climbs", server->Url("bad/.."), ""},
    };
    for (const Case& c : cases) {
        Delivery d;
        Cache().GetAssetBundle(c.url, Into(d));
        ASSERT_TRUE(TickUntil([&] { return IsOpen(UIFormId::HttpErrorToastForm); })) << c.what;
        Frames(10);
        EXPECT_EQ(d.count, 0) << c.what;
        EXPECT_FALSE(IsOpen(UIFormId::CommonLoadingForm)) << c.what;
        // Joining an empty name would give the cache directory itself, which may well exist.
        if (!c.file.empty()) {
            EXPECT_FALSE(fs::exists(CacheFile(c.file))) << c.what;
        }
        auto& ui = GameEntry::UI();
        // A notice left open would satisfy the next turn's wait at once, before its own load has
        // failed.
        UIExtension::CloseUIForm(ui, UIExtension::GetUIForm(ui, UIFormId::HttpErrorToastForm));
        Frames(2);
    }
    const auto forms = OpenForms();
    EXPECT_TRUE(std::find(forms.begin(), forms.end(), "CommonLoadingForm") == forms.end());
}

TEST_F(BundleCache, DamagedCacheFileIsDeletedAndDownloadedAgain) {
    const auto bytes = MakeBundle("MODEL_PATH_01");
    server->Put("p/modelpath", bytes);
    fs::create_directories(AppConst::AssetBundleDirectory);
    holo::WriteFileBytes(CacheFile("modelpath"), std::vector<std::uint8_t>(100, 0));
    Delivery d;
    Cache().GetAssetBundle(server->Url("p/modelpath"), Into(d));
    EXPECT_EQ(d.count, 0) << "the damaged file is not passed on";
    ASSERT_TRUE(TickUntil([&] { return d.count > 0; }));
    EXPECT_EQ(RootOf(d), "MODEL_PATH_01");
    // The bad file has to be replaced, not just skipped, or a later run would have to download
    // again.
    EXPECT_EQ(holo::ReadFileBytes(CacheFile("modelpath")), bytes);
}

TEST_F(BundleCache, DownloadWaitsForTheLoadingFormsOwnOpenedEvent) {
    auto& ui = GameEntry::UI();
    UIExtension::OpenUIForm(ui, UIFormId::NormalToastForm);
    ASSERT_TRUE(TickUntil([&] { return IsOpen(UIFormId::NormalToastForm); }));
    server->Put("w/bundle", MakeBundle("W"));

    Delivery d;
    Cache().GetAssetBundle(server->Url("w/bundle"), Into(d));
    // Another screen's opened event says nothing about the loading form.
    holo::fw::UIManager::OpenUIFormSuccessEventArgs other;
    other.uiForm = UIExtension::GetUIForm(ui, UIFormId::NormalToastForm)->GetUIForm();
    // This form is open but is not the loading form. A handler that took any opened event as its
    // cue would start the download here.
    Cache().OpenSuccess(nullptr, other);
    // Sleeping runs no frames, so the loading form gets no chance to open, while a request sent
    // too early has 50 ms to reach the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server->Requests("w/bundle"), 0) << "no download before the loading form is open";

    ASSERT_TRUE(TickUntil([&] { return d.count > 0; }));
    EXPECT_EQ(server->Requests("w/bundle"), 1);
}

TEST_F(BundleCache, OverlappingRequestsEachGetTheirOwnBundle) {
    server->Put("o/a", MakeBundle("A"));
    server->Put("o/b", MakeBundle("B"));
    Delivery a, b, a2;
    Cache().GetAssetBundle(server->Url("o/a"), Into(a));
    Cache().GetAssetBundle(server->Url("o/b"), Into(b));
    // Comes after the request for b, so joining the running download has to go by address and not
    // by the latest request.
    Cache().GetAssetBundle(server->Url("o/a"), Into(a2));
    ASSERT_TRUE(TickUntil([&] { return a.count && b.count && a2.count; }));
    EXPECT_EQ(RootOf(a), "A");
    EXPECT_EQ(RootOf(b), "B");
    EXPECT_EQ(a2.bundle, a.bundle);
    EXPECT_EQ(a.count + b.count + a2.count, 3) << "each callback once";
    EXPECT_EQ(server->Requests("o/a"), 1) << "requests for one address share the download";
}

TEST_F(BundleCache, DownloadProgressShowsOnTheLoadingForm) {
    auto& ui = GameEntry::UI();
    UIExtension::OpenUIForm(ui, UIFormId::CommonLoadingForm);
    ASSERT_TRUE(TickUntil([&] { return IsOpen(UIFormId::CommonLoadingForm); }));
    auto* slider = UIExtension::GetUIForm(ui, UIFormId::CommonLoadingForm)
                       ->node()
                       ->Find("Panel/Slider_Process")
                       ->GetComponent<holo::ui::Slider>();
    ASSERT_TRUE(slider);

    // A slow body spans frames; it is no bundle, so the load ends with the notice.
    std::vector<float> shown;
    Delivery slow;
    Cache().GetAssetBundle(server->Url("slow/600000"), Into(slow));
    ASSERT_TRUE(TickUntil([&] {
        // The slider belongs to the form, so its raw pointer is read only while the form is open.
        if (IsOpen(UIFormId::CommonLoadingForm))
            shown.push_back(slider->value());
        return IsOpen(UIFormId::HttpErrorToastForm);
    }));
    EXPECT_EQ(slow.count, 0);
    ASSERT_FALSE(shown.empty());
    // Values such as 0, 0.4, 0.4, 1 pass both checks; 0, 0, 1 fails this one and 0.4, 0 fails the
    // next.
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](float v) { return v > 0 && v < 1; }))
        << "the bar moves while the bytes arrive";
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
}

TEST_F(BundleCache, BillListsEachMaterialIdOnceInTheOrderPlaced) {
    auto& engine = app->GetEngine();
    holo::Node* n1 = engine.CreateNode("a");
    holo::Node* n2 = engine.CreateNode("b");
    holo::Node* n3 = engine.CreateNode("c");
    auto& bill = Cache().BillDic;
    EXPECT_EQ(Cache().GetBill(), "[]");
    Cache().AddBill(n1, {"2", "64"});
    Cache().AddBill(n2, {"4", "333"});
    Cache().AddBill(n3, {"3", "64"});  // same id again: the first entry wins
    // Three nodes give two entries because n1 and n3 share id 64. The id alone decides: their
    // types, 2 and 3, differ.
    EXPECT_EQ(Cache().GetBill(), R"([{"type":"2","id":"64"},{"type":"4","id":"333"}])");
    // n3's entry was held back, not dropped. Once n1 goes, id 64 returns with n3's type 3, after
    // 333 because n3 was placed after n2.
    Cache().RemoveBill(n1);
    EXPECT_EQ(Cache().GetBill(), R"([{"type":"4","id":"333"},{"type":"3","id":"64"}])");
    // Adding a known node replaces its entry: 333 becomes 334 and the count stays at 2, for n2 and
    // n3.
    Cache().AddBill(n2, {"4", "334"});  // a node has one entry
    EXPECT_EQ(bill.Count(), 2u);
    // RemoveBill is not called for n3, so the list has to notice by itself that the node is gone.
    // The frame lets the destruction take effect.
    holo::Node::Destroy(n3);
    Frames(1);
    EXPECT_EQ(Cache().GetBill(), R"([{"type":"4","id":"334"}])")
        << "a node that is gone is no longer in the scene's materials";
    Cache().RemoveBill(n2);
    EXPECT_EQ(Cache().GetBill(), "[]");
}

}  // namespace
}  // namespace holostage::test
