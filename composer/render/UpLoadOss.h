// Cloud upload: puts a local file (a rendered video or its cover) into the object storage
// with temporary credentials from the cloud REST service and registers it there, which
// answers with the file's numeric id.
//
// An upload: token request (frames pass) -> put -> registration. A file larger than the
// deployment's multipart threshold goes in parts instead of one put (retried, resumable: a
// checkpoint "<file>.upload" beside the file names the storage's upload, so publishing the same
// file again, in this run or a later one, sends only the parts the storage does not have). The
// put and the registration run on workers; every callback arrives on the main thread in the order
// progress..., put result, id. One upload at a time: callers chain the next from the id
// callback. When an upload ends, its secret, security token and client are cleared.
//
// Failures: a refused token request (or an answer with an unusable region) logs the error
// and shows the network-failure notice; a storage error answer or a failed registration does
// the same and ends the upload before any later step; a put that fails without an answer
// (the file cannot be read, no connection) or an unreadable token answer ends it quietly.
// Bearer token and storage secrets are never logged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <holo/cloud/OssClient.h>
#include <holo/cloud/OssMultipart.h>
#include <holo/core/Routine.h>

#include "bridge/Singleton.h"

namespace holostage {

class UpLoadOss : public Singleton<UpLoadOss> {
    HOLO_COMPONENT_NOCOPY(UpLoadOss)
public:
    using StreamProgressCallback = std::function<void(const holo::OssProgress& progress)>;
    using PutObjectCallback = std::function<void(const holo::OssPutResult& result)>;
    using IdCallback = std::function<void(int32_t id)>;

    // Uploads `localFilename` (absolute path). Main thread; returns at once.
    void UpLoadAsset(const std::string& localFilename,
                     StreamProgressCallback streamProgressCallback = {},
                     PutObjectCallback callBack = {}, IdCallback idCallback = {});

    // Fetches the temporary credentials into the fields below, then calls `callBack`.
    holo::Routine GetUpLoadToken(std::function<void()> callBack);

    // Registers the stored object `path` under `name` and passes its id to `idCallBack`.
    void GetFileID(const std::string& path, const std::string& name, IdCallback idCallBack);

    // --- Fields of the latest upload ---
    std::shared_ptr<holo::OssClient> _client;
    std::string _endpoint;
    std::string _accessKeyId;
    std::string _accessKeySecret;
    std::string _securityToken;
    std::string _bucketName;
    std::string _path;
    std::string _region;  // region id of the bucket; V4 signatures name it
    holo::RoutineId Progress = 0;

    // From UpLoadAsset until the upload has ended, whichever way.
    bool Busy() const { return m_busy; }

    // The multipart upload of the latest upload, while it runs (tests read its report).
    const holo::OssUploadJob* MultipartJob() const { return m_job.get(); }

    void OnDestroy() override;

    // A random GUID in its 36-character lower-case hyphenated form.
    static std::string NewGuid();

private:
    void PutFile(uint64_t upload, const std::string& localFilename,
                 StreamProgressCallback streamProgressCallback, PutObjectCallback callBack,
                 IdCallback idCallback);
    void EndUpload(uint64_t upload);
    void PutDone(uint64_t upload, const std::string& key, const std::string& fileName,
                 const holo::OssPutResult& result, PutObjectCallback callBack,
                 IdCallback idCallback);
    std::shared_ptr<holo::OssUploadJob> m_job;
    static void ShowNetworkFailure();

    uint64_t m_upload = 0;  // generation of the upload the fields belong to
    bool m_busy = false;
};

}  // namespace holostage
