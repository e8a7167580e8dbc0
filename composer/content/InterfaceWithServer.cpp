/*
 * Sends HTTP requests and turns each reply into a result or an error for the caller. The two
 * download methods share one pattern: a completion lambda owns the callbacks, checks the response
 * and converts an exception from the success callback into an error, while a per-frame routine
 * reports progress beside it. The texture fetch answers through a stream, which the caller gets
 * back at once. The failure notice touches only the UI and needs a running framework.
 */
#include "content/InterfaceWithServer.h"

#include <holo/core/Routine.h>
#include <holo/io/Files.h>
#include <holo/io/Http.h>
#include <holo/io/HttpUrl.h>
#include <holo/render/Image.h>

#include <spdlog/spdlog.h>

#include "bridge/GameEntry.h"
#include "bridge/UGuiForm.h"
#include "bridge/UIExtension.h"

namespace holostage {
namespace {

// How long reading a local picture may take.
constexpr long kLocalPictureSeconds = 10;

// Both arguments are taken by value because the coroutine outlives the call that starts it and
// must own them across each wait. The fraction is reported only while the transfer runs, so no
// closing call with 1.0 follows; callers learn of the end from the completion callback.
holo::Routine ReportProgress(std::shared_ptr<holo::HttpTransfer> transfer,
                             InterfaceWithServer::Progress progress) {
    while (!transfer->Done() && !transfer->Cancelled()) {
        progress(transfer->Download().Fraction());
        co_await holo::NextFrame();
    }
}

}  // namespace

// Cuts at whichever of '?' and '#' comes first: "a.zip?k=1#top" gives "a.zip". With neither
// present the search returns npos, and substr then keeps the whole text.
std::string InterfaceWithServer::LoggableUrl(const std::string& url) {
    return url.substr(0, url.find_first_of("?#"));
}

void InterfaceWithServer::DownLoadFile(const std::string& url, Progress progress, Action action,
                                       OnError onError) {
    holo::HttpRequest request;
    request.url = url;
    request.followRedirects = true;
    // The lambda runs after this method has returned, so it owns the url and both callbacks
    // instead of referring to the parameters.
    auto transfer =
        holo::Http::Send(std::move(request), {},
                         [url, action = std::move(action),
                          onError = std::move(onError)](holo::HttpResponse& response) {
                             if (!response.Ok()) {
                                 if (onError) {
                                     onError(HttpError{response.error, response.status});
                                 }
                                 return;
                             }
                             // A failure inside the action (out of memory above all) still ends the
                             // request.
                             try {
                                 if (action) {
                                     action(response.body);
                                 }
                             } catch (const std::exception& e) {
                                 spdlog::error("Download of {} could not be handled: {}",
                                               LoggableUrl(url), e.what());
                                 if (onError) {
                                     // The status is that of the successful response, so an error
                                     // with status 200 means the bytes arrived but the action
                                     // threw.
                                     onError(HttpError{e.what(), response.status});
                                 }
                             }
                         });
    if (progress && transfer) {
        StartRoutine(ReportProgress(transfer, std::move(progress)));
    }
}

void InterfaceWithServer::DownLoadFileTo(const std::string& url, const std::filesystem::path& file,
                                         Progress progress, std::function<void()> done,
                                         OnError onError) {
    holo::HttpRequest request;
    request.url = url;
    request.followRedirects = true;
    // With a target file set the body bypasses response.body, which is why `done` takes no bytes.
    request.responseFile = file;
    auto transfer = holo::Http::Send(
        std::move(request), {},
        [url, done = std::move(done), onError = std::move(onError)](holo::HttpResponse& response) {
            if (!response.Ok()) {
                if (onError) {
                    onError(HttpError{response.error, response.status});
                }
                return;
            }
            // An exception from `done` is reported like a failed transfer, so onError can also run
            // after the whole file has arrived.
            try {
                if (done) {
                    done();
                }
            } catch (const std::exception& e) {
                spdlog::error("Download of {} could not be handled: {}", LoggableUrl(url),
                              e.what());
                if (onError) {
                    onError(HttpError{e.what(), response.status});
                }
            }
        });
    if (progress && transfer) {
        StartRoutine(ReportProgress(transfer, std::move(progress)));
    }
}

// The stream is returned before the picture is there. A refused local file has already rejected it
// by then, so a caller must be ready for a stream that is finished from the start.
std::shared_ptr<TextureStream> InterfaceWithServer::DownLoadTexture(const std::string& url) {
    auto stream = std::make_shared<TextureStream>();
    holo::HttpRequest request;
    request.url = url;
    request.followRedirects = true;
    // A local file must be a picture file of a picture's size (not a FIFO that never ends or a
    // device that never stops), and is read with a deadline.
    if (auto path = holo::PathOfFileUrl(url)) {
        // Allows four bytes for each decodable pixel plus 1 MiB for headers: a ceiling of
        // 1,000,000 pixels would give 4,000,000 + 1,048,576 = 5,048,576 bytes.
        const std::uint64_t limit = holo::MaxDecodePixels() * 4 + (1u << 20);
        if (std::string why = holo::CheckPickedFile(*path, limit); !why.empty()) {
            stream->Reject("the picture '" + path->string() + "' " + why);
            return stream;
        }
        request.timeoutSeconds = kLocalPictureSeconds;
    }
    // The request holds `answer`; dropped unanswered, it abandons the stream, so a subscriber
    // that holds what holds the stream leaves no cycle behind.
    std::shared_ptr<TextureStream> answer(stream.get(), [stream](TextureStream* s) {
        if (!s->Finished())
            s->Abandon();
    });
    holo::Http::Send(std::move(request), {}, [stream = answer, url](holo::HttpResponse& response) {
        if (!response.Ok()) {
            stream->Reject(response.error);
            return;
        }
        std::shared_ptr<holo::Texture2D> texture;
        try {
            texture = holo::Texture2D::FromBytes(response.body, /*mipmaps=*/true);
        } catch (const std::exception& e) {
            // The slot waiting for it must still finish.
            stream->Reject(std::string("the picture cannot be decoded: ") + e.what());
            return;
        }
        // A null texture is a second way for decoding to fail, apart from the exception, and must
        // end the stream as well.
        if (!texture) {
            stream->Reject("not a readable picture (PNG, JPEG, BMP, TGA): " + LoggableUrl(url));
            return;
        }
        // Set before Resolve so that subscribers receive the texture ready to use. Repeat makes
        // coordinates outside 0 to 1 tile: 1.25 samples the same place as 0.25.
        texture->wrapMode = holo::TextureWrap::Repeat;
        stream->Resolve(std::move(texture));
    });
    return stream;
}

void InterfaceWithServer::ShowHttpErrorToast() {
    if (!GameEntry::Framework()) {
        spdlog::error("Network failure notice wanted, but no framework is running");
        return;
    }
    auto& ui = GameEntry::UI();
    if (UGuiForm* loading = UIExtension::GetUIForm(ui, UIFormId::CommonLoadingForm)) {
        UIExtension::CloseUIForm(ui, loading);
    }
    // Several fetches may fail close together; this test keeps them from stacking one notice upon
    // another.
    if (!UIExtension::HasUIForm(ui, UIFormId::HttpErrorToastForm)) {
        UIExtension::OpenUIForm(ui, UIFormId::HttpErrorToastForm);
    }
}

}  // namespace holostage
