// The object storage answer parser: status, headers and an XML (or any) body.
#include <cstdint>
#include <string>

#include "holo/cloud/OssClient.h"
#include "holo/io/Http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    holo::HttpResponse response;
    if (size >= 2) {
        // Two bytes of status (0 = no answer), then the body.
        response.status = (data[0] << 8 | data[1]) % 700;
        data += 2;
        size -= 2;
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    // A line "name: value" before an empty line becomes a header, like a real answer.
    if (auto end = text.find("\n\n"); end != std::string::npos) {
        std::string head = text.substr(0, end);
        text.erase(0, end + 2);
        std::size_t start = 0;
        while (start < head.size()) {
            std::size_t stop = head.find('\n', start);
            std::string line = head.substr(start, stop - start);
            if (auto colon = line.find(':'); colon != std::string::npos)
                response.headers.push_back({line.substr(0, colon), line.substr(colon + 1)});
            start = stop == std::string::npos ? head.size() : stop + 1;
        }
    }
    response.body.assign(text.begin(), text.end());
    if (response.status == 0)
        response.error = "no answer";
    holo::OssClient::ReadAnswer(response);
    return 0;
}
