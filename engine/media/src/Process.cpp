/*
 * Runs a child program through posix_spawnp, feeds its stdin and collects its output. Start builds
 * the pipes and leaves the parent's ends in a Process; Write sends input; Wait closes that input,
 * reads captured output to its end and then reaps the child. Writes belong before CloseInput or
 * Wait, because both close the input and a later Write returns false.
 */
#include "holo/media/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace holo {

namespace {

// Resetting to -1 lets closeAll and the destructor run over descriptors that were already closed.
void CloseFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

std::unique_ptr<Process> Process::Start(const std::vector<std::string>& argv,
                                        ProcessOptions options, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return std::unique_ptr<Process>();
    };
    if (argv.empty() || argv[0].empty())
        return fail("no program given");

    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* fd : {&input[0], &input[1], &output[0], &output[1]}) CloseFd(*fd);
    };
    // O_CLOEXEC keeps the original pipe ends out of the child; the adddup2 copies below lack the
    // flag and survive the exec.
    if (options.pipeInput && pipe2(input, O_CLOEXEC) != 0)
        return fail(std::string("cannot create a pipe: ") + std::strerror(errno));
    if (options.output == ProcessOutput::Capture && pipe2(output, O_CLOEXEC) != 0) {
        closeAll();
        return fail(std::string("cannot create a pipe: ") + std::strerror(errno));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipeInput)
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.output == ProcessOutput::Capture) {
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    } else if (options.output == ProcessOutput::Discard) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // Actions run in the order added, so stdout already points at /dev/null when stderr copies
        // it.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: while it held output[1], the read loop in Wait would
    // never see end of file.
    CloseFd(input[0]);
    CloseFd(output[1]);
    if (rc != 0) {
        closeAll();
        return fail("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    std::unique_ptr<Process> process(new Process());
    process->m_pid = pid;
    process->m_input = input[1];
    process->m_output = output[0];
    return process;
}

Process::~Process() {
    CloseFd(m_input);
    CloseFd(m_output);
    // A child nobody waited for is killed and reaped here, so no zombie remains.
    if (!m_waited && m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

bool Process::Write(std::span<const std::uint8_t> bytes) {
    if (m_input < 0)
        return false;
    // A program that stops reading must not kill us with SIGPIPE.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    bool ok = true;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part: if 10 of 25 bytes go, the next round offers the other 15.
        const ssize_t n = write(m_input, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!ok) {
        // Swallow the SIGPIPE raised for this thread before unblocking it.
        timespec zero{0, 0};
        // The zero timeout returns at once when no SIGPIPE is pending, as after a different write
        // error.
        sigtimedwait(&block, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

void Process::CloseInput() {
    CloseFd(m_input);
}

int Process::Wait(const std::function<void(std::string_view line)>& onLine) {
    if (m_waited)
        return m_exitCode;
    // A child that reads stdin to its end would otherwise never finish, and the read below would
    // block.
    CloseInput();
    if (m_output >= 0) {
        std::string pending;
        char chunk[4096];
        auto flush = [&] {
            if (!pending.empty() && onLine)
                onLine(pending);
            pending.clear();
        };
        for (;;) {
            const ssize_t n = read(m_output, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i) {
                // Either character ends a line and flush skips empty ones, so "a\r\n\nb" yields
                // "a" and "b". Pending text carries over between chunks.
                if (chunk[i] == '\n' || chunk[i] == '\r')
                    flush();
                else
                    pending.push_back(chunk[i]);
            }
        }
        // Delivers a last line that had no line ending.
        flush();
        CloseFd(m_output);
    }
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_waited = true;
    // A signal death maps to 128 plus its number, so SIGKILL (9) gives 137.
    if (WIFEXITED(status))
        m_exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        m_exitCode = 128 + WTERMSIG(status);
    return m_exitCode;
}

ProcessResult RunProcess(const std::vector<std::string>& argv) {
    ProcessResult result;
    std::string error;
    auto process = Process::Start(argv, {}, &error);
    if (!process) {
        // When the start fails, output carries the reason instead of program text.
        result.output = error;
        return result;
    }
    result.started = true;
    result.exitCode = process->Wait([&](std::string_view line) {
        result.output.append(line);
        result.output.push_back('\n');
    });
    return result;
}

}  // namespace holo
