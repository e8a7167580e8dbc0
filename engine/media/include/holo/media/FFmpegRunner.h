// Runs the `ffmpeg` program on a worker thread and reports to one process-wide handler.
//
// A run's notifications arrive on the main thread (through the Dispatcher) in this order:
// OnStart, one OnProgress per line ffmpeg prints, then OnSuccess or OnFailure, then OnFinish.
// They go to whichever handler holds the slot when each is delivered; a handler that goes
// away clears the slot first (ClearHandler), so nothing is delivered to a dead object.
// The program is started from an argument vector, never through a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace holo {

class IFFmpegHandler {
public:
    virtual ~IFFmpegHandler() = default;
    virtual void OnStart() = 0;
    virtual void OnProgress(const std::string& message) = 0;
    virtual void OnFailure(const std::string& message) = 0;
    virtual void OnSuccess(const std::string& message) = 0;
    virtual void OnFinish() = 0;
};

class FFmpegRunner {
public:
    // Main thread. Replaces any earlier handler; nullptr empties the slot.
    static void SetHandler(IFFmpegHandler* handler);
    // Empties the slot only if `handler` holds it.
    static void ClearHandler(IFFmpegHandler* handler);
    static IFFmpegHandler* Handler();

    // One line of ffmpeg arguments without the program name, split at spaces.
    static void RunCommand(std::string_view line);
    static void Run(std::vector<std::string> arguments);
    // Pieces between single spaces; the empty pieces of doubled spaces are dropped.
    static std::vector<std::string> SplitArguments(std::string_view line);

    // The program started; "ffmpeg" (looked up in PATH) unless set.
    static void SetProgram(std::string program);
    static std::string Program();
    // Runs started and not yet finished (their OnFinish may still be queued).
    static int RunningCount();
};

}  // namespace holo
