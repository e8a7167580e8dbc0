// The fault proxy (holo_fault_proxy) as a child process in front of the storage, for tests.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace holo::test {

class FaultProxy {
public:
    // Returns once the child has printed its first line or ended. If the pipe, the fork or the
    // start fails, Port() stays 0.
    FaultProxy(int target, const std::filesystem::path& stats, std::vector<std::string> faults) {
        std::vector<std::string> args = {HOLO_BINARY_DIR "/tests/support/holo_fault_proxy",
                                         "--target", std::to_string(target), "--stats",
                                         stats.string()};
        args.insert(args.end(), faults.begin(), faults.end());
        int out[2];
        if (::pipe(out) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            // execv needs a null-terminated array. Its pointers lead into args, which the child
            // has as its own copy after fork.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its write end by now, so a child that dies early ends the read
        // loop instead of blocking it.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        // The prefix is 13 characters long, so the number starts at offset 13.
        if (line.starts_with("listening on "))
            m_port = std::atoi(line.c_str() + 13);
        m_stats = stats;
    }
    ~FaultProxy() {
        // Without this check a pid of -1 would make kill signal every process it may reach.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    int Port() const { return m_port; }
    // A figure of the stats file ("cuts", "failed", "upstream_bytes", ...).
    long long Stat(const std::string& name) const {
        // Opened anew on each call to get the current figures; an unknown name or unreadable file
        // gives -1.
        std::ifstream in(m_stats);
        std::string key;
        long long value = 0;
        while (in >> key >> value)
            if (key == name)
                return value;
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::filesystem::path m_stats;
};

}  // namespace holo::test
