// The upload of a clip to the local cloud on loopback: our multipart upload (parts of 1 MiB,
// three at a time, as deployed) against the single put of the same file, interleaved runs,
// medians. Prints wall times and the ratio.
//   upload_bench [--mb 30] [--runs 5]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "holo/cloud/OssClient.h"
#include "holo/cloud/OssMultipart.h"
#include "holo/core/Json.h"
#include "holo/core/Log.h"
#include "holo/devcloud/Server.h"
#include "holo/io/Http.h"

namespace fs = std::filesystem;

namespace {

// Takes its own copy, so the caller's run order survives the sort. Five runs give index 2, the
// middle value; four also give index 2, the upper of the two middle values, with no averaging.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int megabytes = 30, runs = 5;
    // Arguments are read as flag and value pairs: an unknown flag is skipped along with its value,
    // and a last flag without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--mb")
            megabytes = std::atoi(argv[i + 1]);
        else if (a == "--runs")
            runs = std::atoi(argv[i + 1]);
    }
    spdlog::set_level(spdlog::level::warn);
    // The process id keeps benchmarks running at the same time out of each other's folders.
    fs::path dir = fs::temp_directory_path() / ("holo_upload_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    holo::devcloud::ServerOptions options;
    options.dataDir = dir / "cloud";
    // Must match the bearer token in the upload token request below.
    options.tokens = {"bench-token"};
    holo::devcloud::Server server(options);
    if (!server.Start())
        return 1;

    fs::path file = dir / "clip.mp4";
    {
        // The fixed seed makes the clip's bytes the same on every run of a given size.
        std::mt19937_64 random(42);
        // The size is in units of 2^20 bytes, filled as 8-byte words: 30 gives 31,457,280 bytes,
        // or 3,932,160 words.
        std::vector<std::uint64_t> bytes((static_cast<std::size_t>(megabytes) << 20) / 8);
        for (auto& b : bytes) b = random();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any upload reads it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size() * 8));
    }
    holo::HttpRequest token{.method = "POST",
                            .url = server.BaseUrl() + "/orvo/rest/v1/upload/token",
                            .headers = {{"Authorization", "Bearer bench-token"}}};
    holo::Json data = holo::Json::parse(holo::Http::SendSync(token).Text())["data"];
    const std::string region = data["region"], bucket = data["bucket"], path = data["path"];
    holo::OssClient client(region + server.StorageDomainSuffix(),
                           {data["accessKeyId"], data["accessKeySecret"], data["securityToken"]},
                           {.scheme = "http", .region = region});

    std::vector<double> single, multipart;
    for (int run = 0; run < runs; ++run) {
        // Alternating the two methods within a run spreads any drift in machine load over both.
        for (int which = 0; which < 2; ++which) {
            // Run and method are both in the key, so no upload overwrites an earlier one.
            std::string key = path + "/bench-" + std::to_string(run) + "-" + std::to_string(which);
            auto start = std::chrono::steady_clock::now();
            bool ok;
            if (which == 0) {
                ok = client.PutObjectSync(bucket, key, file).Ok();
            } else {
                // Setting up the upload object counts towards the measured time. The options are
                // the defaults, while the part size and concurrency printed at the end are fixed
                // text, so keep the two in step.
                holo::OssMultipartUpload upload(client, bucket, key, file, {});
                ok = upload.Run().Ok();
            }
            double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // One failure ends the benchmark, so the medians only ever hold completed uploads.
            if (!ok) {
                std::fprintf(stderr, "upload failed\n");
                return 1;
            }
            (which == 0 ? single : multipart).push_back(seconds);
        }
    }
    double s = Median(single), m = Median(multipart);
    std::printf(
        "upload of a %d MB clip to the local cloud on loopback, median of %d interleaved runs\n",
        megabytes, runs);
    std::printf("  single put:                          %.3f s  (%.0f MB/s)\n", s, megabytes / s);
    std::printf("  multipart (1 MiB parts, 3 at once): %.3f s  (%.0f MB/s)\n", m, megabytes / m);
    // Below 1 multipart is faster: 0.3 s against 0.6 s prints 0.50.
    std::printf("  multipart / single put: %.2f\n", m / s);
    // The server's data folder lies inside the one removed next, so it stops first.
    server.Stop();
    fs::remove_all(dir);
    return 0;
}
