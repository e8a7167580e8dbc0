#include "render/UpLoadOss.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>

#include <holo/core/Dispatcher.h>
#include <holo/core/Json.h>
#include <holo/core/Log.h>
#include <holo/io/Http.h>
#include <holo/io/HttpUrl.h>

#include "bridge/AcceptMobileCommand.h"
#include "bridge/AppConst.h"
#include "bridge/Deployment.h"
#include "content/InterfaceWithServer.h"

namespace holostage {

namespace {

// The REST base and bearer token the host gave; nothing when no receiver exists.
bool Connection(std::string& base, std::string& token) {
    AcceptMobileCommand* receiver = AcceptMobileCommand::Instance();
    if (!receiver)
        return false;
    base = receiver->mHost;
    token = receiver->mToken;
    return true;
}

// Base and path are joined as they stand, with no separator added, so the slash between them has
// to come from one of the two.
holo::HttpRequest RestPost(const std::string& base, URL::Index path, const std::string& token,
                           std::string body) {
    return holo::HttpRequest{
        .method = "POST",
        .url = base + URL::Value(path),
        .headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}},
        .body = std::move(body)};
}

// "data"."<name>" as text, or nothing.
bool ReadData(const holo::Json& answer, const char* name, std::string& out) {
    // The checks go from the outside in, so a key is looked up only in something known to be an
    // object. An answer that failed to parse is not an object and ends here with false; `out` is
    // then left as it was.
    if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_object())
        return false;
    const holo::Json& data = answer["data"];
    if (!data.contains(name) || !data[name].is_string())
        return false;
    out = data[name].get<std::string>();
    return true;
}

// The region becomes part of a host name, so it must be one DNS label.
bool IsRegionLabel(const std::string& region) {
    // "eu-west-1" passes. "a.b" and "x/y" fail, because a dot or a slash would change which host
    // the finished endpoint names. Upper case fails too.
    return !region.empty() && region.size() <= 63 &&
           std::all_of(region.begin(), region.end(), [](unsigned char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
           });
}

void Wipe(std::string& secret) {
    // clear() by itself sets the length and need not touch the old characters, so they are
    // overwritten first.
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

}  // namespace

std::string UpLoadOss::NewGuid() {
    std::random_device device;
    std::array<uint8_t, 16> bytes;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t word = device();
        // Splits each 32-bit word into four bytes, lowest first; four words fill the 16 bytes.
        for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<uint8_t>(word >> (8 * k));
    }
    // Keeps the low four bits and forces the high four to 4: 0xab becomes 0x4b, so the third group
    // of the text starts with "4".
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    // Keeps the low six bits and forces the top two to binary 10: 0xff becomes 0xbf, so the fourth
    // group starts with 8, 9, a or b.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens go in front of bytes 4, 6, 8 and 10, which gives groups of 8-4-4-4-12 digits: 32
        // digits and 4 hyphens.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 15]);
    }
    return out;
}

void UpLoadOss::ShowNetworkFailure() {
    if (InterfaceWithServer* server = InterfaceWithServer::Instance())
        server->ShowHttpErrorToast();
}

void UpLoadOss::UpLoadAsset(const std::string& localFilename,
                            StreamProgressCallback streamProgressCallback,
                            PutObjectCallback callBack, IdCallback idCallback) {
    // A call from another thread is dropped before any state changes, and none of its callbacks
    // will run.
    if (!holo::Dispatcher::IsMainThread()) {
        spdlog::error("UpLoadAsset must be called on the main thread; ignored");
        return;
    }
    // Taking a new number first makes an earlier upload's EndUpload a no-op from here on, so its
    // late end cannot clear the fields of this one.
    uint64_t upload = ++m_upload;
    m_busy = true;
    holo::Ref<UpLoadOss> self(this);
    Progress = StartRoutine(GetUpLoadToken(
        [self, upload, localFilename, streamProgressCallback = std::move(streamProgressCallback),
         callBack = std::move(callBack), idCallback = std::move(idCallback)]() mutable {
            if (UpLoadOss* oss = self.Get())
                oss->PutFile(upload, localFilename, std::move(streamProgressCallback),
                             std::move(callBack), std::move(idCallback));
        }));
}

// `callBack` is taken by value because the coroutine waits over several frames, by which time a
// caller's temporary would be gone.
holo::Routine UpLoadOss::GetUpLoadToken(std::function<void()> callBack) {
    uint64_t upload = m_upload;
    std::string base, token;
    if (!Connection(base, token)) {
        spdlog::error("upload token request failed: no cloud connection settings");
        EndUpload(upload);
        ShowNetworkFailure();
        co_return;
    }
    // Tested before the request is built, since the bearer token travels in its header.
    if (!holo::MayCarryCredentials(base)) {
        spdlog::error(
            "upload token request refused: the cloud address is neither https nor a "
            "loopback address");
        EndUpload(upload);
        ShowNetworkFailure();
        co_return;
    }
    auto request = holo::Http::Send(RestPost(base, URL::Index::UPLOADTOKEN, token, ""));
    // The request holds its own copy in the header, so the local one need not stay in the
    // coroutine frame while the answer is awaited.
    Wipe(token);
    while (!request->Done()) co_await holo::NextFrame();

    holo::HttpResponse& response = request->Response();
    if (!response.Ok()) {
        spdlog::error("upload token request failed: {}", response.error);
        EndUpload(upload);
        ShowNetworkFailure();
        co_return;
    }
    holo::Json answer = holo::Json::parse(response.Text(), nullptr, false);
    std::string region;
    // The fields are filled one after another and the chain stops at the first missing one.
    // EndUpload below then wipes a secret that had already been read.
    if (!ReadData(answer, "accessKeyId", _accessKeyId) ||
        !ReadData(answer, "accessKeySecret", _accessKeySecret) ||
        !ReadData(answer, "securityToken", _securityToken) ||
        !ReadData(answer, "bucket", _bucketName) || !ReadData(answer, "path", _path) ||
        !ReadData(answer, "region", region)) {
        spdlog::error("upload token answer cannot be read; the upload ends");
        EndUpload(upload);
        co_return;
    }
    if (!IsRegionLabel(region)) {
        spdlog::error("upload token request failed: the answer's region is not a single name");
        EndUpload(upload);
        ShowNetworkFailure();
        co_return;
    }
    // The region stays in a local until it has passed the label check; an unusable one never
    // reaches _region or the endpoint. The suffix is appended directly and has to bring its own
    // leading dot.
    _region = region;
    _endpoint = region + Deployment::Current().storageDomainSuffix;
    if (callBack)
        callBack();
}

void UpLoadOss::PutFile(uint64_t upload, const std::string& localFilename,
                        StreamProgressCallback streamProgressCallback, PutObjectCallback callBack,
                        IdCallback idCallback) {
    const Deployment& deployment = Deployment::Current();
    holo::OssClientOptions options;
    options.scheme = deployment.storageScheme;
    options.signature = deployment.storageSignature == "v1" ? holo::OssSignatureVersion::V1
                                                            : holo::OssSignatureVersion::V4;
    options.region = _region;
    _client = std::make_shared<holo::OssClient>(
        _endpoint, holo::OssCredentials{_accessKeyId, _accessKeySecret, _securityToken}, options);

    std::string fileName = std::filesystem::path(localFilename).filename().string();
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(localFilename, ec);
    holo::OssMultipartSettings settings;
    settings.thresholdBytes =
        static_cast<uint64_t>(std::max(0.0, deployment.multipartThresholdBytes));
    settings.partBytes = static_cast<uint64_t>(std::max(1.0, deployment.multipartPartBytes));
    settings.parallel = static_cast<int>(deployment.multipartParallel);
    settings.maxAttempts = static_cast<int>(deployment.uploadAttempts);
    const bool multipart = !ec && size > settings.thresholdBytes;

    std::string key = _path + "/" + NewGuid() + "_" + fileName;
    const std::filesystem::path checkpoint = holo::OssCheckpoint::PathFor(localFilename);
    if (multipart) {
        // The same file published again continues the storage's upload under its key.
        if (auto saved = holo::OssCheckpoint::Load(checkpoint);
            saved && saved->Describes(localFilename) && saved->bucket == _bucketName &&
            saved->key.starts_with(_path + "/") && saved->key.ends_with("_" + fileName))
            key = saved->key;
    }
    holo::Ref<UpLoadOss> self(this);
    auto done = [self, upload, key, fileName, callBack = std::move(callBack),
                 idCallback = std::move(idCallback)](holo::OssPutResult& result) mutable {
        if (UpLoadOss* oss = self.Get())
            oss->PutDone(upload, key, fileName, result, std::move(callBack), std::move(idCallback));
    };
    holo::OssProgressFn progress;
    if (streamProgressCallback)
        progress = std::move(streamProgressCallback);
    if (multipart) {
        m_job = holo::OssUploadJob::Start(_client, _bucketName, key, localFilename, checkpoint,
                                          settings, std::move(progress), std::move(done));
        return;
    }
    _client->PutObject(_bucketName, key, localFilename, std::move(progress), std::move(done));
}

void UpLoadOss::PutDone(uint64_t upload, const std::string& key, const std::string& fileName,
                        const holo::OssPutResult& result, PutObjectCallback callBack,
                        IdCallback idCallback) {
    if (result.IsServiceError()) {
        spdlog::error("upload of '{}' refused by the storage: {}", fileName, result.error);
        EndUpload(upload);
        ShowNetworkFailure();
        return;
    }
    if (!result.Ok()) {
        spdlog::error("upload of '{}' failed: {}", fileName, result.error);
        EndUpload(upload);
        return;
    }
    spdlog::info("uploaded '{}' as {}", fileName, key);
    if (callBack)
        callBack(result);
    GetFileID(key, fileName, std::move(idCallback));
}

void UpLoadOss::OnDestroy() {
    // An upload cut short here resumes from its checkpoint when the file is published again.
    if (m_job) {
        m_job->Cancel();
        m_job->WaitFinished(std::chrono::seconds(5));
        m_job.reset();
    }
}

void UpLoadOss::GetFileID(const std::string& path, const std::string& name, IdCallback idCallBack) {
    uint64_t upload = m_upload;
    std::string base, token;
    // The address and token are asked for again, so the values current at this moment count, and
    // they must pass the same test as for the token request.
    if (!Connection(base, token) || !holo::MayCarryCredentials(base)) {
        spdlog::error("file registration failed: no usable cloud address");
        EndUpload(upload);
        ShowNetworkFailure();
        return;
    }
    holo::Json body = holo::Json::object();
    body["path"] = path;
    body["name"] = name;
    holo::Ref<UpLoadOss> self(this);
    holo::Http::Send(
        RestPost(base, URL::Index::GETFILEID, token, body.dump()), {},
        [self, upload, path, idCallBack = std::move(idCallBack)](holo::HttpResponse& response) {
            UpLoadOss* oss = self.Get();
            if (!oss)
                return;
            // Ends the upload before the answer is examined, so both outcomes are covered and
            // Busy() is already false when the id callback runs. That callback can therefore start
            // the next upload.
            oss->EndUpload(upload);
            if (!response.Ok()) {
                spdlog::error("file registration of {} failed: {}", path, response.error);
                ShowNetworkFailure();
                return;
            }
            holo::Json answer = holo::Json::parse(response.Text(), nullptr, false);
            const holo::Json* id = nullptr;
            if (answer.is_object() && answer.contains("data") && answer["data"].is_object() &&
                answer["data"].contains("id"))
                id = &answer["data"]["id"];
            // The id is read as a 32-bit integer, from a number or its text.
            std::optional<int32_t> value;
            // The range is checked in 64 bits before narrowing; otherwise 3000000000 would turn
            // into -1294967296 and pass as an id.
            if (id && id->is_number_integer() && id->get<int64_t>() >= INT32_MIN &&
                id->get<int64_t>() <= INT32_MAX)
                value = static_cast<int32_t>(id->get<int64_t>());
            else if (id && id->is_string()) {
                try {
                    std::size_t used = 0;
                    long long v = std::stoll(id->get<std::string>(), &used);
                    // stoll stops at the first character it cannot use, so the whole text must
                    // have been consumed: "12ab" yields 12 with `used` at 2 of 4 and is refused.
                    // Empty text or a number too big for long long throws, which leaves `value`
                    // empty.
                    if (used == id->get<std::string>().size() && v >= INT32_MIN && v <= INT32_MAX)
                        value = static_cast<int32_t>(v);
                } catch (const std::exception&) {
                }
            }
            if (!value) {
                spdlog::error("file registration of {}: the answer has no id", path);
                ShowNetworkFailure();
                return;
            }
            spdlog::info("registered {} as file {}", path, *value);
            if (idCallBack)
                idCallBack(*value);
        });
    Wipe(token);
}

void UpLoadOss::EndUpload(uint64_t upload) {
    // A later upload owns the fields now; leave them alone.
    if (upload != m_upload)
        return;
    m_busy = false;
    Wipe(_accessKeySecret);
    Wipe(_securityToken);
    // A multipart worker may still hold the client for a moment: it wipes it when it lets go.
    if (_client && _client.use_count() == 1)
        _client->Clear();
    _client.reset();
    m_job.reset();
}

}  // namespace holostage
