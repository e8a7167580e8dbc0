// A child program started from an argument vector (never through a shell), with its standard
// output and error merged into one stream the caller reads line by line.
//
// Owned by the thread that started it; Wait() blocks until the program ends. Destroying a
// process that is still running kills it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace holo {

enum class ProcessOutput { Capture, Inherit, Discard };

struct ProcessOptions {
    bool pipeInput = false;  // otherwise standard input is /dev/null
    ProcessOutput output = ProcessOutput::Capture;
};

class Process {
public:
    // argv[0] is looked up in PATH. Returns nothing and fills `error` if it cannot start.
    static std::unique_ptr<Process> Start(const std::vector<std::string>& argv,
                                          ProcessOptions options, std::string* error);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return m_pid; }
    // Only with pipeInput; false once the program stopped reading.
    bool Write(std::span<const std::uint8_t> bytes);
    void CloseInput();
    // Reads the output to its end, one call per line (a line ends at '\n' or '\r'; empty
    // lines are skipped), then returns the exit code; 128 + n when killed by signal n.
    int Wait(const std::function<void(std::string_view line)>& onLine = {});

private:
    Process() = default;
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_waited = false;
    int m_exitCode = -1;
};

struct ProcessResult {
    bool started = false;
    int exitCode = -1;
    std::string output;  // all lines, each followed by '\n'; or why it did not start
};

// Runs a program to its end and collects what it printed.
ProcessResult RunProcess(const std::vector<std::string>& argv);

}  // namespace holo
