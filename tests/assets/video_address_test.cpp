// Video addresses in downloaded content: only local files reach the player. An address naming
// another protocol is refused with a log line that names the bundle, and the player keeps none.
#include <holo/anim/VideoPlayer.h>
#include <holo/assets/AssetBundle.h>
#include <holo/assets/BundleBuilder.h>
#include <holo/core/Json.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Collects what the default logger writes during its own lifetime, so a test can search the text.
// It changes the process-wide logger, which is why the destructor has to undo it.
class CapturedLog {
public:
    CapturedLog() : m_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(m_text)) {
        spdlog::default_logger()->sinks().push_back(m_sink);
    }
    // Compares by pointer, so just this object's sink goes and the others stay. Left in the list,
    // the sink would write into m_text after that stream is destroyed.
    ~CapturedLog() {
        auto& sinks = spdlog::default_logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
    }
    std::string Text() const { return m_text.str(); }

private:
    // Must stay declared before m_sink: members are initialised in declaration order, and the sink
    // is built with a reference to this stream.
    std::ostringstream m_text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
};

TEST(BundleVideoAddress, OnlyLocalFilesReachThePlayer) {
    struct Case {
        const char* url;
        bool kept;
    };
    // The upper-case HTTP row shows that the letter case of a scheme does not matter, and the
    // concat, pipe and data rows that a scheme counts without "//" after it.
    const Case cases[] = {
        {"clip.mp4", true},
        {"videos/clip.mp4", true},
        {"/data/app/clip.mp4", true},
        {"file:///data/app/clip%20one.mp4", true},
        {"http://example.invalid/clip.mp4", false},
        {"https://example.invalid/clip.mp4", false},
        {"HTTP://example.invalid/clip.mp4", false},
        {"rtmp://example.invalid/live", false},
        {"concat:/etc/passwd|clip.mp4", false},
        {"pipe:0", false},
        {"data:video/mp4;base64,AAAA", false},
        {"tcp://127.0.0.1:9/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        holo::Json desc = holo::Json::parse(R"({"assets": [{"name": "assets/t/screen.prefab",
            "root": {"name": "SCREEN", "children": [{"name": "Screen", "components": [
                {"type": "VideoPlayer", "url": "", "playOnAwake": false}]}]}}]})");
        desc["assets"][0]["root"]["children"][0]["components"][0]["url"] = c.url;
        std::string error;
        auto glb = holo::BuildBundle(desc, ".", &error);
        ASSERT_TRUE(glb) << error;
        // Starts after the bundle is built, so the text holds lines from loading, not from
        // building.
        CapturedLog log;
        auto bundle = holo::AssetBundle::LoadFromMemory(*glb, "hostile");
        ASSERT_TRUE(bundle);
        const holo::Node* root = bundle->LoadAsset("screen");
        ASSERT_TRUE(root);
        auto* video = root->Find("Screen")->GetComponent<holo::VideoPlayer>();
        ASSERT_TRUE(video) << "the rest of the content is built";
        // A kept address comes back unchanged, "%20" included; a refused one becomes empty.
        EXPECT_EQ(video->url(), c.kept ? c.url : "");
        EXPECT_EQ(holo::VideoPlayer::IsLocalAddress(c.url), c.kept);
        const std::string text = log.Text();
        if (c.kept) {
            EXPECT_EQ(text.find("refused"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("refused"), std::string::npos) << text;
            EXPECT_NE(text.find("hostile"), std::string::npos) << "the line names the bundle";
        }
    }
}

}  // namespace
