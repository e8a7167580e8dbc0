/*
 * Opens the four libav shared libraries at run time and fills one table of function pointers from
 * them. Load does the work on its first call and keeps the outcome, success or error text, in a
 * single static state; later calls just report it. Ready and Calls read that state without
 * starting a load, so Load has to have succeeded before a pointer from Calls is used.
 */
#include "holo/libav/Libav.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include <spdlog/spdlog.h>

namespace holo::libav {

namespace {

// Two steps, so that the argument is expanded before # quotes it: a macro defined as 5 gives "5",
// not the macro's own name.
#define HOLO_STR2(x) #x
#define HOLO_STR(x) HOLO_STR2(x)
// The major versions built against: a library of another major has another ABI.
constexpr const char* kAvutil = "libavutil.so." HOLO_STR(LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kSwscale = "libswscale.so." HOLO_STR(LIBSWSCALE_VERSION_MAJOR);
constexpr const char* kAvcodec = "libavcodec.so." HOLO_STR(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvformat = "libavformat.so." HOLO_STR(LIBAVFORMAT_VERSION_MAJOR);
#undef HOLO_STR
#undef HOLO_STR2

struct State {
    Functions functions;
    std::string error;
    // Stored after LoadAll has returned, so a thread that reads true here also sees the finished
    // table.
    std::atomic<bool> ok{false};
};

State& Loaded() {
    static State state;
    return state;
}

void* Open(const char* name, std::string& error) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = std::string("video library ") + name + " cannot be loaded: " + (why ? why : "?");
    }
    return handle;
}

bool LoadAll(Functions& f, std::string& error) {
    // Each library's own dependencies among these are loaded first by the loader itself.
    void* avutil = Open(kAvutil, error);
    // Each library is opened only if the one before it was, so the error names the first that
    // failed.
    void* swscale = avutil ? Open(kSwscale, error) : nullptr;
    void* avcodec = swscale ? Open(kAvcodec, error) : nullptr;
    void* avformat = avcodec ? Open(kAvformat, error) : nullptr;
    if (!avformat)
        return false;
#define HOLO_LIBAV_RESOLVE(library, name)                                            \
    f.name = reinterpret_cast<decltype(f.name)>(dlsym(library, #name));              \
    if (!f.name) {                                                                   \
        error = std::string("video library lib" #library " has no function " #name); \
        return false;                                                                \
    }
    // The first function that cannot be found ends the load.
    HOLO_LIBAV_FUNCTIONS(HOLO_LIBAV_RESOLVE)
#undef HOLO_LIBAV_RESOLVE
    return true;
}

}  // namespace

bool Load(std::string& error) {
    static std::once_flag once;
    // A failed load counts as done too: it is not tried again, and each later call gets the same
    // error.
    std::call_once(once, [] {
        State& s = Loaded();
        s.ok = LoadAll(s.functions, s.error);
        if (s.ok)
            spdlog::debug("video libraries loaded ({}, {}, {}, {})", kAvutil, kSwscale, kAvcodec,
                          kAvformat);
        else
            spdlog::error("{}; recording and video playback are unavailable", s.error);
    });
    const State& s = Loaded();
    if (!s.ok)
        error = s.error;
    return s.ok;
}

bool Ready() {
    return Loaded().ok;
}

const Functions& Calls() {
    return Loaded().functions;
}

}  // namespace holo::libav
