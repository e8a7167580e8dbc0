/*
 * Exercises the HTTP client against small servers that run inside the test process, whose handlers
 * write answers to the connection themselves. Asynchronous cases go through SendAndWait, which
 * starts a transfer and then drains the dispatcher frame by frame until the completion callback
 * has stored the response; the other cases call SendSync and get the response back directly.
 * Client settings are shared by the whole process, so a test that changes them keeps a copy and
 * puts it back before its expectations. State captured by a handler is declared ahead of its
 * server, so it is destroyed after the server.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "holo/core/Dispatcher.h"
#include "holo/io/Http.h"
#include "holo/io/HttpUrl.h"
#include "http_test_server.h"

namespace fs = std::filesystem;
using holo::Http;
using holo::HttpProgress;
using holo::HttpRequest;
using holo::HttpResponse;
using holo::test::TestHttpServer;
using holo::test::TestRequest;

namespace {

// Runs main-thread frames until `done` or the time-out; each frame drains the dispatcher once.
bool RunFrames(const std::function<bool()>& done, int* frames = nullptr,
               std::chrono::seconds timeout = std::chrono::seconds(20)) {
    // The deadline is fixed once from the steady clock, so changes to the wall clock cannot
    // stretch or shorten the wait.
    auto end = std::chrono::steady_clock::now() + timeout;
    int count = 0;
    // The condition is tested before the deadline, so something already true succeeds with zero
    // frames even when the time-out is zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Callbacks that set the awaited condition run from here, on the calling thread; without
        // this call SendAndWait would sit out its whole time-out.
        holo::Dispatcher::Drain();
        ++count;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Written only on success: after a time-out the caller's counter keeps its old value.
    if (frames)
        *frames = count;
    return true;
}

// Builds repeatable bytes whose order can be checked. The i / 7 term stretches the repeat from 256
// to 896 bytes, so two neighbouring 256 KiB pieces differ and a swap would show. Byte 1 is 131 and
// byte 7 is (917 + 1) & 0xff = 150.
std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return s;
}

// The process id keeps test programs running side by side apart. Tests within one process share
// the folder, so the names that must be absent, such as nope.bin and absent.mp4, must not be
// written by another test.
fs::path TempDir() {
    fs::path dir = fs::temp_directory_path() / ("holo_http_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// What one asynchronous transfer did, gathered by the callbacks in SendAndWait.
struct Outcome {
    // Empty until the completion callback ran; its filling is the signal that ends the wait.
    std::optional<HttpResponse> response;
    // One entry per progress call in the order they came, and both lists grow together.
    std::vector<HttpProgress> downloads, uploads;
    // Starts true and is and-ed with each callback's check, so a single call on another thread
    // leaves it false for good.
    bool callbacksOnMainThread = true;
    // Set when a progress call finds the response already stored.
    bool progressAfterCompletion = false;
};

// Sends `request` asynchronously and runs frames until its completion callback ran.
Outcome SendAndWait(HttpRequest request) {
    // Both callbacks write here by reference, which is why frames are run before the function
    // hands it back.
    Outcome out;
    auto transfer = Http::Send(
        std::move(request),
        [&](const HttpProgress& down, const HttpProgress& up) {
            out.callbacksOnMainThread &= holo::Dispatcher::IsMainThread();
            // Looks at the response at the moment of the progress call; checking after the wait
            // could no longer tell which came first.
            out.progressAfterCompletion |= out.response.has_value();
            out.downloads.push_back(down);
            out.uploads.push_back(up);
        },
        [&](HttpResponse& response) {
            out.callbacksOnMainThread &= holo::Dispatcher::IsMainThread();
            // Filling the optional makes the condition of RunFrames true, so the loop ends after
            // the current frame.
            out.response = std::move(response);
        });
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_TRUE(RunFrames([&] { return out.response.has_value(); })) << "transfer never ended";
    EXPECT_TRUE(transfer->Done());
    return out;
}

}  // namespace

// Sends 3 MiB in 12 pieces of 256 KiB with a pause after each, at least 60 ms in all, while frames
// run about every 2 ms. That leaves room for several progress calls before the end.
TEST(HttpTransfer, GetDeliversTheBodyAndProgressOnTheMainThread) {
    const std::string body = Pattern(3 * 1024 * 1024);
    TestHttpServer server([&](const TestRequest&, int fd) {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n";
        TestHttpServer::Write(fd, head);
        // In pieces, so progress has something to report before the end.
        for (std::size_t at = 0; at < body.size(); at += 256 * 1024) {
            // substr cuts the last piece to what is left, so the loop needs no special case for a
            // size that is no multiple of 256 KiB.
            TestHttpServer::Write(fd, std::string_view(body).substr(at, 256 * 1024));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    Outcome out = SendAndWait({.url = server.Url("/big")});
    ASSERT_TRUE(out.response->Ok()) << out.response->error;
    EXPECT_EQ(out.response->status, 200);
    EXPECT_EQ(out.response->Text(), body);
    EXPECT_TRUE(out.callbacksOnMainThread);
    EXPECT_FALSE(out.progressAfterCompletion) << "progress must come before the result";
    ASSERT_GE(out.downloads.size(), 2u) << "expected progress while the body arrived";
    // Starts at 1 because each entry is compared with the one before it; equal counts are allowed,
    // a step back is not.
    for (std::size_t i = 1; i < out.downloads.size(); ++i)
        EXPECT_GE(out.downloads[i].done, out.downloads[i - 1].done);
    // The head announces Content-Length, so the total is known and the fraction can reach 1.
    EXPECT_FLOAT_EQ(out.downloads.back().Fraction(), 1.f) << "last progress shows completion";
}

// Covers HTTP error answers as well as requests that get no HTTP answer at all. All must arrive
// through the completion callback with a non-empty error.
TEST(HttpTransfer, FailuresCarryTheErrorText) {
    fs::path dir = TempDir();
    TestHttpServer server([](const TestRequest& r, int fd) {
        if (r.target == "/missing")
            TestHttpServer::Respond(fd, 404, "no such thing");
        else
            TestHttpServer::Respond(fd, 500, "boom");
    });
    // A port nobody listens on: bind one, then close it.
    int refusedPort;
    {
        // The unnamed server lives until the end of this statement, so Port() is read while it is
        // bound and the port is free again right after.
        refusedPort = TestHttpServer([](const TestRequest&, int) {}).Port();
    }

    struct Case {
        const char* name;
        std::string url;
        // 0 stands for no HTTP status, as with a refused connection or a missing local file.
        long status;
        // Empty where the wording is left open; the check for a non-empty error still applies to
        // those rows.
        std::string errorContains;
    };
    const Case cases[] = {
        {"404", server.Url("/missing"), 404, "404"},
        {"500", server.Url("/fail"), 500, "500"},
        {"connection refused", "http://127.0.0.1:" + std::to_string(refusedPort) + "/", 0, ""},
        {"missing local file", holo::FileUrl(dir / "nope.bin"), 0, ""},
        {"unsupported scheme", "gopher://127.0.0.1/", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome out = SendAndWait({.url = c.url});
        EXPECT_FALSE(out.response->Ok());
        EXPECT_FALSE(out.response->error.empty());
        EXPECT_EQ(out.response->status, c.status);
        if (!c.errorContains.empty()) {
            EXPECT_NE(out.response->error.find(c.errorContains), std::string::npos)
                << out.response->error;
        }
    }
}

// The name holds a space, a # and a %. In an address # would begin a fragment and % an escape, so
// FileUrl must encode them and the client must decode them to find the file.
TEST(HttpTransfer, ReadsFileAddressesWithEncodedNames) {
    fs::path file = TempDir() / "a picture #1 %.png";
    // The unnamed stream closes at the end of the statement, so the bytes are written out before
    // the request reads them.
    std::ofstream(file, std::ios::binary) << "PNGDATA";
    Outcome out = SendAndWait({.url = holo::FileUrl(file)});
    ASSERT_TRUE(out.response->Ok()) << out.response->error;
    EXPECT_EQ(out.response->Text(), "PNGDATA");
}

// Sends each request once asynchronously and once synchronously, then compares what the server
// recorded with what was asked for.
TEST(HttpTransfer, PostSendsHeadersAndBodyAsGiven) {
    std::vector<TestRequest> seen;
    std::mutex mutex;
    TestHttpServer server([&](const TestRequest& r, int fd) {
        {
            std::lock_guard lock(mutex);
            // Recorded before the answer goes out, so a request that has returned an answer
            // already has its entry.
            seen.push_back(r);
        }
        TestHttpServer::Respond(fd, 200, R"({"ok":true})", "Content-Type: application/json\r\n");
    });
    struct Case {
        const char* name;
        std::string body;
        std::string authorization;
    };
    const Case cases[] = {
        {"json body", R"({"path":"p/x","name":"x"})", "Bearer abc"},
        {"empty body and empty token", "", "Bearer "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request{
            .method = "POST",
            .url = server.Url("/orvo/rest/v1/upload/token"),
            .headers = {{"Authorization", c.authorization}, {"Content-Type", "application/json"}},
            .body = c.body};
        // Passed by copy, so the synchronous call below sends the very same request.
        Outcome async = SendAndWait(request);
        HttpResponse sync = Http::SendSync(request);
        for (const HttpResponse* r : {&*async.response, &sync}) {
            EXPECT_TRUE(r->Ok()) << r->error;
            EXPECT_EQ(r->Text(), R"({"ok":true})");
            // The server wrote Content-Type, so this lookup in lower case also shows that letter
            // case does not matter.
            EXPECT_EQ(r->Header("content-type"), "application/json");
        }
    }
    // Two cases sent two ways make four. Fatal on purpose: a fifth entry would make cases[i / 2]
    // read past the table.
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Entries 0 and 1 belong to case 0, entries 2 and 3 to case 1, because each round sends
        // its two requests one after the other.
        const Case& c = cases[i / 2];
        EXPECT_EQ(seen[i].method, "POST");
        EXPECT_EQ(seen[i].body, c.body);
        // An empty body must still be announced, as a length of 0.
        EXPECT_EQ(seen[i].Header("content-length"), std::to_string(c.body.size()));
        EXPECT_EQ(seen[i].Header("authorization"), c.authorization);
        EXPECT_EQ(seen[i].Header("content-type"), "application/json");
        // An Expect header would have the client wait for a go-ahead from the server before
        // sending the body.
        EXPECT_EQ(seen[i].headers.count("expect"), 0u);
    }
}

// Uploads the same file both ways and checks the bytes, the progress and the thread that progress
// runs on.
TEST(HttpTransfer, PutStreamsAFileWithUploadProgress) {
    // 5,242,897 bytes, an odd number, so the last piece read is a partial one for any even buffer
    // size.
    const std::string payload = Pattern(5 * 1024 * 1024 + 17);
    fs::path file = TempDir() / "video.mp4";
    std::ofstream(file, std::ios::binary) << payload;
    std::string received;
    std::mutex mutex;
    TestHttpServer server([&](const TestRequest& r, int fd) {
        std::lock_guard lock(mutex);
        // Replaced by each request; another method than PUT leaves it empty, which fails the
        // comparison below.
        received = r.method == "PUT" ? r.body : "";
        TestHttpServer::Respond(fd, 200, "", "ETag: \"X\"\r\n");
    });
    HttpRequest request{.method = "PUT", .url = server.Url("/bucket/key"), .bodyFile = file};

    Outcome async = SendAndWait(request);
    ASSERT_TRUE(async.response->Ok()) << async.response->error;
    EXPECT_EQ(async.response->Header("ETag"), "\"X\"");
    {
        // The lock must be gone before SendSync further down: the handler takes the same mutex
        // before it answers, so holding on to it would stall that request.
        std::lock_guard lock(mutex);
        // Compared inside EXPECT_TRUE so that a mismatch prints a size and not megabytes of binary
        // data.
        EXPECT_TRUE(received == payload) << "server received " << received.size() << " bytes";
    }
    ASSERT_FALSE(async.uploads.empty());
    EXPECT_EQ(async.uploads.back().done, payload.size());
    EXPECT_EQ(async.uploads.back().Percent(), 100);
    EXPECT_TRUE(async.callbacksOnMainThread);

    std::vector<int> percents;
    // A default id names no thread, so the comparison below also fails if progress was not
    // reported at all.
    std::thread::id progressThread;
    HttpResponse sync = Http::SendSync(request, [&](const HttpProgress&, const HttpProgress& up) {
        progressThread = std::this_thread::get_id();
        percents.push_back(up.Percent());
    });
    ASSERT_TRUE(sync.Ok()) << sync.error;
    EXPECT_EQ(progressThread, std::this_thread::get_id()) << "sync progress runs on the caller";
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    // Sorted order allows repeats, as many small steps can share one percentage.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

// Each request must be turned down with a reason, the same for both ways of sending. The server
// would answer 200 to whatever reached it.
TEST(HttpTransfer, RefusesRequestsThatCannotBeSentSafely) {
    fs::path dir = TempDir();
    TestHttpServer server([](const TestRequest&, int fd) { TestHttpServer::Respond(fd, 200, ""); });
    struct Case {
        const char* name;
        HttpRequest request;
        std::string errorContains;
    };
    // In the header row the line break would end X-A and start a second header, X-Injected, so the
    // value has to be refused as a whole.
    const Case cases[] = {
        {"unreadable upload file",
         {.method = "PUT", .url = server.Url("/k"), .bodyFile = dir / "absent.mp4"},
         "cannot open"},
        {"header value with a line break",
         {.method = "POST", .url = server.Url("/"), .headers = {{"X-A", "1\r\nX-Injected: 2"}}},
         "header"},
        {"writing to a file address",
         {.method = "PUT", .url = holo::FileUrl(dir / "w.bin"), .body = "x"},
         "file://"},
        {"unknown method", {.method = "BREW", .url = server.Url("/")}, "method"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse sync = Http::SendSync(c.request);
        Outcome async = SendAndWait(c.request);
        for (const HttpResponse* r : {&sync, &*async.response}) {
            EXPECT_FALSE(r->Ok());
            // Failing is not enough: the response must also show that no server answered.
            EXPECT_FALSE(r->Answered());
            EXPECT_NE(r->error.find(c.errorContains), std::string::npos) << r->error;
        }
    }
    // The refused write to a file address must not have created its target either.
    EXPECT_FALSE(fs::exists(dir / "w.bin"));
}

// The server stays silent for up to 4 s while the client gives up after about one second without
// data.
TEST(HttpTransfer, AStalledTransferIsAbortedByTheLowSpeedSetting) {
    holo::HttpSettings saved = Http::Settings();
    holo::HttpSettings quick = saved;
    // Taken from the saved copy, so the other settings keep their values.
    quick.lowSpeedSeconds = 1;
    Http::SetSettings(quick);
    std::atomic<bool> release{false};
    // Accepts the request and never answers.
    TestHttpServer server([&](const TestRequest&, int) {
        // 400 waits of 10 ms bound the handler at about 4 s, and release ends it earlier.
        for (int i = 0; i < 400 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    auto start = std::chrono::steady_clock::now();
    HttpResponse r = Http::SendSync({.url = server.Url("/stall")});
    auto took = std::chrono::steady_clock::now() - start;
    // Lets the handler end now; otherwise it would keep sleeping for the rest of its 4 s.
    release = true;
    Http::SetSettings(saved);
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(r.error.empty());
    // Lies below the handler's 4 s, so staying under it means the client ended the transfer and
    // not the server.
    EXPECT_LT(took, std::chrono::milliseconds(3500)) << "the stall was not cut short";
}

// Cancels while the server is still holding its answer back, then lets the answer go and checks
// that nothing is reported.
TEST(HttpTransfer, CancelledTransfersRunNoCallback) {
    std::atomic<bool> release{false};
    TestHttpServer server([&](const TestRequest&, int fd) {
        for (int i = 0; i < 300 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        TestHttpServer::Respond(fd, 200, "late");
    });
    bool called = false;
    auto transfer =
        Http::Send({.url = server.Url("/slow")}, {}, [&](HttpResponse&) { called = true; });
    // The condition is never true and the time-out is zero, so this runs for a moment and returns
    // false, which is expected here.
    RunFrames([] { return false; }, nullptr, std::chrono::seconds(0));
    // Must come before release: the other way round the answer could complete the transfer before
    // it is cancelled.
    transfer->Cancel();
    release = true;
    // Give a late answer every chance to arrive.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end) holo::Dispatcher::Drain();
    EXPECT_FALSE(called);
    // A cancelled transfer does not count as done.
    EXPECT_FALSE(transfer->Done());
}

// Twelve transfers overlap because each answer is held back for 20 ms. The server echoes the path,
// so a mixed-up answer shows at its index.
TEST(HttpTransfer, ManyTransfersInFlightEachGetTheirOwnAnswer) {
    TestHttpServer server([](const TestRequest& r, int fd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        TestHttpServer::Respond(fd, 200, r.target);
    });
    constexpr int kCount = 12;
    // Sized up front, so each callback writes its own element whatever the order of arrival.
    // Callbacks run while this thread drains, so no lock is needed.
    std::vector<std::string> answers(kCount);
    int finished = 0;
    // The returned handle is dropped, so a transfer must go on without its caller holding one. The
    // index is captured by value because the callback runs after the loop has moved on.
    for (int i = 0; i < kCount; ++i)
        Http::Send({.url = server.Url("/n" + std::to_string(i))}, {}, [&, i](HttpResponse& r) {
            answers[i] = std::string(r.Text());
            ++finished;
        });
    ASSERT_TRUE(RunFrames([&] { return finished == kCount; }));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(answers[i], "/n" + std::to_string(i));
}

// Certificates are verified: a self-signed server is refused.
TEST(HttpTransfer, RefusesAnUnverifiedCertificate) {
    if (std::system("command -v openssl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no openssl tool";
    fs::path dir = TempDir();
    std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 "
        "-keyout '" +
        key + "' -out '" + cert + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    int port;
    {
        // Finds a free port by binding one and letting it go, for openssl to bind next.
        port = TestHttpServer([](const TestRequest&, int) {}).Port();
    }
    pid_t pid = ::fork();
    // The child silences its output and turns into the openssl server; if that cannot start it
    // leaves with _exit, so it does not run on into the rest of the tests.
    if (pid == 0) {
        std::string accept = "127.0.0.1:" + std::to_string(port);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(),
                 "-cert", cert.c_str(), "-key", key.c_str(), nullptr);
        ::_exit(127);
    }
    // Wait for the TLS server to listen.
    HttpResponse r;
    // Up to 100 tries with 50 ms between them, about 5 s of waiting for the server to come up.
    for (int i = 0; i < 100; ++i) {
        r = Http::SendSync({.url = "https://127.0.0.1:" + std::to_string(port) + "/"});
        // Leaves out the first letter to match both Connect and connect. An error without it is
        // taken as a sign that the server was reached.
        if (r.error.find("onnect") == std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    EXPECT_FALSE(r.Ok());
    // Names the certificate as the cause, so a failure to connect does not pass for a refusal.
    EXPECT_NE(r.error.find("certificate"), std::string::npos) << r.error;
}

// With a limit of 1000 bytes, two answers of 5000 must fail and one of exactly 1000 must pass.
TEST(HttpTransfer, AnswersLargerThanTheDownloadLimitFail) {
    holo::HttpSettings saved = Http::Settings();
    holo::HttpSettings capped = saved;
    capped.maxBodyBytes = 1000;
    Http::SetSettings(capped);
    const std::string big(5000, 'b');
    // Announced with its length, then without (chunked, so only the bytes tell).
    TestHttpServer server([&](const TestRequest& req, int fd) {
        if (req.target == "/announced") {
            TestHttpServer::Respond(fd, 200, big);
        } else if (req.target == "/chunked") {
            TestHttpServer::Write(fd,
                                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                                  "Connection: close\r\n\r\n");
            // 3e8 is hexadecimal for 1000, so the first chunk just fills the limit and the second
            // one passes it.
            for (int i = 0; i < 5; ++i)
                TestHttpServer::Write(fd, "3e8\r\n" + big.substr(0, 1000) + "\r\n");
            TestHttpServer::Write(fd, "0\r\n\r\n");
        } else {
            TestHttpServer::Respond(fd, 200, big.substr(0, 1000));
        }
    });
    HttpResponse announced = Http::SendSync({.url = server.Url("/announced")});
    HttpResponse chunked = Http::SendSync({.url = server.Url("/chunked")});
    HttpResponse atTheLimit = Http::SendSync({.url = server.Url("/small")});
    Http::SetSettings(saved);
    EXPECT_FALSE(announced.Ok());
    EXPECT_NE(announced.error.find("download limit"), std::string::npos) << announced.error;
    EXPECT_FALSE(chunked.Ok());
    EXPECT_NE(chunked.error.find("download limit"), std::string::npos) << chunked.error;
    // What was kept before the refusal stays within the limit too.
    EXPECT_LE(chunked.body.size(), 1000u);
    EXPECT_TRUE(atTheLimit.Ok()) << atTheLimit.error;
    EXPECT_EQ(atTheLimit.body.size(), 1000u);
}

TEST(HttpTransfer, ADownloadIntoAFileIsNeverHeldInMemoryAndItsLimitCountsTheBytesAsTheyArrive) {
    // 600 MB without a length: ended by closing (or by its last chunk), so only the bytes tell.
    constexpr std::uint64_t kSize = 600ull * 1000 * 1000;
    TestHttpServer server([&](const TestRequest& req, int fd) {
        const bool chunked = req.target == "/chunked";
        TestHttpServer::Write(
            fd, chunked
                    ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                    : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        const std::string block(1 << 20, 'z');
        char head[32];
        std::snprintf(head, sizeof head, "%zx\r\n", block.size());
        for (std::uint64_t sent = 0; sent < kSize; sent += block.size()) {
            // 572 full blocks of 1 MiB make 599,785,472 bytes, so the last one is cut to 214,528.
            // Its chunk head then reads 34600 and not 100000.
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), kSize - sent));
            if (chunked) {
                std::snprintf(head, sizeof head, "%zx\r\n", n);
                TestHttpServer::Write(fd, head);
            }
            TestHttpServer::Write(fd, std::string_view(block).substr(0, n));
            if (chunked)
                TestHttpServer::Write(fd, "\r\n");
        }
        if (chunked)
            TestHttpServer::Write(fd, "0\r\n\r\n");
    });
    auto peak = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // Linux reports ru_maxrss in KiB. It is a high-water mark that does not fall, so the
        // difference of two readings shows how far the peak rose.
        return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    };
    const std::uint64_t before = peak();
    const fs::path dir =
        fs::temp_directory_path() / ("holo-http-file-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    holo::HttpSettings saved = Http::Settings();
    struct Case {
        const char* path;
        std::uint64_t limit;
        bool fits;
    };
    const Case cases[] = {
        {"/closed", 512ull << 20, false},
        {"/chunked", 512ull << 20, false},
        {"/closed", 1ull << 30, true},
        {"/chunked", 1ull << 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.fits ? " under the limit" : " over the limit"));
        holo::HttpSettings limited = saved;
        limited.maxBodyBytes = c.limit;
        Http::SetSettings(limited);
        const fs::path file = dir / "download.zip";
        HttpResponse r = Http::SendSync({.url = server.Url(c.path), .responseFile = file});
        EXPECT_TRUE(r.body.empty()) << "nothing of the body is held in memory";
        if (c.fits) {
            EXPECT_TRUE(r.Ok()) << r.error;
            EXPECT_EQ(r.bodyBytes, kSize);
            EXPECT_EQ(fs::file_size(file), kSize);
        } else {
            EXPECT_NE(r.error.find("download limit"), std::string::npos) << r.error;
            EXPECT_LE(r.bodyBytes, c.limit) << "refused as the limit was reached";
            // All cases write to the same name, so a leftover from a refused download would also
            // be in the way of the next one.
            EXPECT_FALSE(fs::exists(file)) << "nothing of a refused download stays";
        }
    }
    Http::SetSettings(saved);
    fs::remove_all(dir);
    std::printf("four downloads of 600 MB: peak memory grew by %llu MiB\n",
                static_cast<unsigned long long>((peak() - before) >> 20));
    // One body is about 572 MiB, so holding even a single one in memory would break this bound.
    // The server's own buffers count as well, as it shares the process.
    EXPECT_LT(peak() - before, 200ull << 20)
        << "peak grew by " << ((peak() - before) >> 20) << " MiB";
}

// A file of the same name exists beforehand. After the 404 neither that earlier copy nor the
// server's error text may be found under it.
TEST(HttpTransfer, AFailedDownloadIntoAFileLeavesNoFile) {
    TestHttpServer server(
        [](const TestRequest&, int fd) { TestHttpServer::Respond(fd, 404, "no such thing"); });
    const fs::path file =
        fs::temp_directory_path() / ("holo-http-404-" + std::to_string(::getpid()));
    std::ofstream(file) << "an earlier copy";
    HttpResponse r = Http::SendSync({.url = server.Url("/missing"), .responseFile = file});
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.status, 404);
    EXPECT_FALSE(fs::exists(file));
}
