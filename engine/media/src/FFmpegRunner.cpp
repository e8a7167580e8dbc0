/*
 * Starts a detached worker thread for each run and turns the child process's output and exit code
 * into handler calls. The worker never touches the handler itself: it posts small closures to the
 * Dispatcher, and each looks up g_handler when it runs. The closures own copies of their text,
 * because the line views and the worker's locals are gone by then. Run raises g_running on the
 * calling thread, and the run's last posted closure lowers it.
 */
#include "holo/media/FFmpegRunner.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <spdlog/spdlog.h>

#include "holo/core/Dispatcher.h"
#include "holo/media/Process.h"

namespace holo {

namespace {

// The slot is touched on the main thread only; the program setting from any thread.
IFFmpegHandler* g_handler = nullptr;
std::mutex g_programMutex;
std::string g_program = "ffmpeg";
std::atomic<int> g_running{0};

// The slot is read inside the posted closure, not here, so a handler set or cleared after the post
// still counts; with an empty slot the notification is dropped.
template <class Fn>
void Deliver(Fn fn) {
    Dispatcher::Post([fn = std::move(fn)] {
        if (IFFmpegHandler* handler = g_handler)
            fn(*handler);
    });
}

void RunOnWorker(std::vector<std::string> argv) {
    pthread_setname_np(pthread_self(), "holo-ffmpeg");
    Deliver([](IFFmpegHandler& h) { h.OnStart(); });
    std::string error;
    auto process = Process::Start(argv, {}, &error);
    if (!process) {
        spdlog::error("FFmpeg runner: {}", error);
        Deliver([error](IFFmpegHandler& h) { h.OnFailure(error); });
    } else {
        std::string lastLine;
        const int code = process->Wait([&](std::string_view line) {
            // Kept for the failure message: exit code 1 after a last line "Invalid argument" gives
            // "FFmpeg failed with exit code 1: Invalid argument".
            lastLine = line;
            Deliver([text = std::string(line)](IFFmpegHandler& h) { h.OnProgress(text); });
        });
        if (code == 0) {
            Deliver([](IFFmpegHandler& h) { h.OnSuccess("FFmpeg finished successfully"); });
        } else {
            const std::string message = "FFmpeg failed with exit code " + std::to_string(code) +
                                        (lastLine.empty() ? "" : ": " + lastLine);
            spdlog::error("FFmpeg runner: {}", message);
            Deliver([message](IFFmpegHandler& h) { h.OnFailure(message); });
        }
    }
    // Posted directly rather than through Deliver, because the count must go down even when no
    // handler is set.
    Dispatcher::Post([] {
        --g_running;
        if (IFFmpegHandler* handler = g_handler)
            handler->OnFinish();
    });
}

}  // namespace

void FFmpegRunner::SetHandler(IFFmpegHandler* handler) {
    g_handler = handler;
}

void FFmpegRunner::ClearHandler(IFFmpegHandler* handler) {
    if (g_handler == handler)
        g_handler = nullptr;
}

IFFmpegHandler* FFmpegRunner::Handler() {
    return g_handler;
}

// "-i  a.mp4" with two spaces gives "-i" and "a.mp4": the second space is found at start 3, so end
// equals start and nothing is added. Quotes have no special meaning, so an argument that contains
// a space must go through Run.
std::vector<std::string> FFmpegRunner::SplitArguments(std::string_view line) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > start)
            pieces.emplace_back(line.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

void FFmpegRunner::RunCommand(std::string_view line) {
    Run(SplitArguments(line));
}

void FFmpegRunner::Run(std::vector<std::string> arguments) {
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(Program());
    for (auto& a : arguments) argv.push_back(std::move(a));
    // Counted before the thread exists, so RunningCount includes the run as soon as Run returns.
    ++g_running;
    // Detached: a run that outlives its caller still ends and reports through the slot.
    std::thread(RunOnWorker, std::move(argv)).detach();
}

void FFmpegRunner::SetProgram(std::string program) {
    std::lock_guard lock(g_programMutex);
    g_program = std::move(program);
}

std::string FFmpegRunner::Program() {
    std::lock_guard lock(g_programMutex);
    return g_program;
}

int FFmpegRunner::RunningCount() {
    return g_running;
}

}  // namespace holo
