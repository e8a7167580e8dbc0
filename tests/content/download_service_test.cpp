/*
 * Covers fetching raw files and pictures, and the network failure notice. Callbacks write to local
 * variables by reference, so a test ticks frames until one of them has changed, and the locals
 * must stay in scope until then. Sources are the fixture's server, files in the scratch folder and
 * a port where nothing listens. The last test works on forms alone and starts no download.
 */
#include <holo/io/HttpUrl.h>
#include <holo/render/Image.h>

#include "ContentTestSupport.h"
#include "content/InterfaceWithServer.h"

namespace holostage::test {
namespace {

class DownloadService : public ContentFixture {
protected:
    InterfaceWithServer& Server() { return *InterfaceWithServer::Instance(); }
};

TEST_F(DownloadService, FailuresDeliverNoBytesAndTheTransfersErrorText) {
    // Nothing listens on this port, so the connection fails before any HTTP status exists; the
    // table expects status 0 for that.
    const int refused = UnusedPort();
    struct Case {
        const char* what;
        std::string url;
        long status;
    } cases[] = {
        {"missing file", server->Url("nothing/here.bin"), 404},
        {"connection refused", "http://127.0.0.1:" + std::to_string(refused) + "/x", 0},
    };
    for (const Case& c : cases) {
        bool gotBytes = false;
        std::optional<HttpError> error;
        Server().DownLoadFile(
            c.url, {}, [&](const std::vector<std::uint8_t>&) { gotBytes = true; },
            [&](const HttpError& e) { error = e; });
        // Waiting for either callback lets a wrong success fail at once instead of running out the
        // wait.
        ASSERT_TRUE(TickUntil([&] { return error.has_value() || gotBytes; })) << c.what;
        EXPECT_FALSE(gotBytes) << c.what;
        ASSERT_TRUE(error) << c.what;
        EXPECT_FALSE(error->message.empty()) << c.what;
        EXPECT_EQ(error->status, c.status) << c.what;
    }
}

TEST_F(DownloadService, ReportsProgressEachFrameUntilTheBodyArrives) {
    constexpr std::size_t kSize = 1 << 20;
    std::vector<float> progress;
    std::size_t received = 0;
    bool done = false;
    Server().DownLoadFile(
        server->Url("slow/" + std::to_string(kSize)), [&](float f) { progress.push_back(f); },
        [&](const std::vector<std::uint8_t>& bytes) {
            received = bytes.size();
            done = true;
        });
    ASSERT_TRUE(TickUntil([&] { return done; }));
    EXPECT_EQ(received, kSize);
    ASSERT_GE(progress.size(), 3u) << "a slow transfer spans frames";
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_GE(progress[i], progress[i - 1]) << "progress never goes back";
    }
    // Reports of 0, 0, 1 would pass the order check; this one demands a value from the middle of
    // the transfer.
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](float f) {
        return f > 0.0f && f < 1.0f;
    })) << "some report lies between the start and the end";
    EXPECT_LE(progress.back(), 1.0f);
}

TEST_F(DownloadService, FetchWithoutCallbacksIsHarmless) {
    server->Put("a.bin", std::vector<std::uint8_t>(1000, 1));
    Server().DownLoadFile(server->Url("a.bin"));
    // With no callback to watch, the server's count is the sign that the request went out. The
    // frames after it let the transfer finish, which is when an unset callback would be called.
    ASSERT_TRUE(TickUntil([&] { return server->Requests("a.bin") == 1; }));
    Frames(5);
}

TEST_F(DownloadService, TexturesComeFromFilesAndFailWithoutAPicture) {
    holo::Image red(3, 2, {255, 0, 0, 255});
    const auto png = holo::EncodePng(red);
    holo::WriteFileBytes(Scratch() / "red picture.png", png);
    holo::WriteFileBytes(Scratch() / "not-a-picture.png", std::vector<std::uint8_t>(64, 7));
    struct Case {
        const char* what;
        std::string url;
        bool ok;
    } cases[] = {
        {"a PNG file (name with a space)", holo::FileUrl(Scratch() / "red picture.png"), true},
        {"a PNG over http", "", true},
        {"a missing file", holo::FileUrl(Scratch() / "missing.png"), false},
        {"bytes that are no picture", holo::FileUrl(Scratch() / "not-a-picture.png"), false},
        {"a 404", server->Url("missing.png"), false},
    };
    server->Put("red.png", png);
    // Fills the blank address of the second row before the loop reads it.
    cases[1].url = server->Url("red.png");
    for (const Case& c : cases) {
        std::shared_ptr<holo::Texture2D> texture;
        std::optional<std::string> error;
        bool completed = false;
        // The handlers take the texture, the error and the completion. Success ends with
        // completion and failure with the error, never both, so the wait accepts either.
        Server().DownLoadTexture(c.url)->Subscribe(
            [&](const std::shared_ptr<holo::Texture2D>& t) { texture = t; },
            [&](const std::string& e) { error = e; }, [&] { completed = true; });
        ASSERT_TRUE(TickUntil([&] { return completed || error.has_value(); })) << c.what;
        if (c.ok) {
            ASSERT_TRUE(texture) << c.what;
            EXPECT_EQ(texture->Width(), 3) << c.what;
            // Channels run from 0 to 1, so the full red of 255 reads as about 1.
            EXPECT_GT(texture->GetPixel(0, 0).x, 0.9f) << c.what;
            EXPECT_FALSE(error) << c.what;
        } else {
            EXPECT_FALSE(texture) << c.what;
            EXPECT_FALSE(completed) << c.what;
            ASSERT_TRUE(error) << c.what;
            EXPECT_FALSE(error->empty()) << c.what;
        }
    }
}

TEST_F(DownloadService, NetworkFailureNoticeIsShownOnceAndClosesTheLoadingForm) {
    auto& ui = GameEntry::UI();
    UIExtension::OpenUIForm(ui, UIFormId::CommonLoadingForm);
    UIExtension::OpenUIForm(ui, UIFormId::HttpErrorToastForm);
    ASSERT_TRUE(TickUntil([&] {
        return IsOpen(UIFormId::CommonLoadingForm) && IsOpen(UIFormId::HttpErrorToastForm);
    }));
    // The notice is already open, so this call must not add another, yet it still has to close the
    // loading form.
    Server().ShowHttpErrorToast();
    Frames(3);
    EXPECT_FALSE(IsOpen(UIFormId::CommonLoadingForm));
    const auto forms = OpenForms();
    EXPECT_EQ(std::count(forms.begin(), forms.end(), "HttpErrorToastForm"), 1);

    // Closed notice: it opens again.
    UIExtension::CloseUIForm(ui, UIExtension::GetUIForm(ui, UIFormId::HttpErrorToastForm));
    Frames(2);
    ASSERT_FALSE(IsOpen(UIFormId::HttpErrorToastForm));
    Server().ShowHttpErrorToast();
    Server().ShowHttpErrorToast();  // while the first is still loading
    ASSERT_TRUE(TickUntil([&] { return IsOpen(UIFormId::HttpErrorToastForm); }));
    // Both calls came before the form was open, so a second copy might appear a little later;
    // these frames give it time.
    Frames(3);
    const auto after = OpenForms();
    EXPECT_EQ(std::count(after.begin(), after.end(), "HttpErrorToastForm"), 1);
}

}  // namespace
}  // namespace holostage::test
