// The fetch operations every content loader uses, and the network-failure notice.
// Holds no state between calls; several fetches may run at once. Every callback runs on the
// main thread, in the frame the transfer is seen finished (progress once per frame while it
// runs).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <holo/render/Texture.h>

#include "bridge/Singleton.h"
#include "content/SingleValueStream.h"

namespace holostage {

struct HttpError {
    std::string message;  // the transfer's error text
    long status = 0;      // HTTP status, 0 when no response arrived
};

using TextureStream = SingleValueStream<std::shared_ptr<holo::Texture2D>>;

class InterfaceWithServer : public Singleton<InterfaceWithServer> {
    HOLO_COMPONENT_NOCOPY(InterfaceWithServer)
public:
    using Progress = std::function<void(float)>;
    using Action = std::function<void(const std::vector<std::uint8_t>&)>;
    using OnError = std::function<void(const HttpError&)>;

    // GET into memory. A network error or an HTTP status of 400 or more calls onError (when
    // given) and delivers no bytes.
    void DownLoadFile(const std::string& url, Progress progress = {}, Action action = {},
                      OnError onError = {});

    // GET straight into `file` (replaced; never held in memory), the download limit counted
    // as the bytes arrive. `done` runs once the whole body is there; on failure nothing of it
    // is left and onError (when given) runs.
    void DownLoadFileTo(const std::string& url, const std::filesystem::path& file,
                        Progress progress, std::function<void()> done, OnError onError = {});

    // Fetches and decodes a PNG, JPEG, BMP or TGA (remote, or "file://" + absolute path). The
    // stream ends with the texture, or with the error text (a failed request or bytes that are not
    // a picture).
    std::shared_ptr<TextureStream> DownLoadTexture(const std::string& url);

    // Closes the loading form if it is open and opens the network-failure notice unless it is
    // already open.
    void ShowHttpErrorToast();

    // The address without query and fragment, which may carry signatures: for log lines.
    static std::string LoggableUrl(const std::string& url);
};

}  // namespace holostage
