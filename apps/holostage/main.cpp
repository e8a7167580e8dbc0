/*
 * Turns the command line into a call of one registered command. main looks the first argument up
 * in the map behind Commands(), answers help and version requests itself, and otherwise returns
 * what the command's run function gives as the exit code. The helpers for commands share one
 * scheme: 2 for a wrong call, 1 for work that failed, with the message on stderr. The map has to
 * be filled before main searches it.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "holostage.h"

namespace holostage::app {

// Built on the first call, so code that runs before main can register commands whatever the order
// of static initialisation.
std::map<std::string, CommandInfo>& Commands() {
    static std::map<std::string, CommandInfo> commands;
    return commands;
}

namespace {
void PrintUsage(const CommandInfo& info, std::FILE* to) {
    std::fputs(info.usage.c_str(), to);
    if (!info.usage.empty() && info.usage.back() != '\n')
        std::fputc('\n', to);
}
}  // namespace

// The views need not end in a zero byte, hence "%.*s" with a length. find() is used because []
// would add an unknown name to the map.
int UsageError(std::string_view command, std::string_view problem) {
    std::fprintf(stderr, "holostage %.*s: %.*s\n", static_cast<int>(command.size()), command.data(),
                 static_cast<int>(problem.size()), problem.data());
    if (auto it = Commands().find(std::string(command)); it != Commands().end())
        PrintUsage(it->second, stderr);
    return 2;
}

int Missing(std::string_view command, std::string_view what) {
    return UsageError(command, "missing " + std::string(what));
}

int Failure(std::string_view command, std::string_view cause) {
    std::fprintf(stderr, "holostage %.*s: %.*s\n", static_cast<int>(command.size()), command.data(),
                 static_cast<int>(cause.size()), cause.data());
    return 1;
}

// With "--out a.png" and the index on "--out", returns "a.png" and moves the index onto it, so the
// caller's next step goes past both. At the last argument it returns null and keeps the message
// for Error().
const std::string* CommandArgs::Value(std::string_view what) {
    if (m_index + 1 >= m_args.size()) {
        m_problem = Arg() + " needs " + std::string(what);
        return nullptr;
    }
    return &m_args[++m_index];
}

// An empty `problem` stands for the message that Value() kept.
int CommandArgs::Error(std::string_view problem) {
    return UsageError(m_command, problem.empty() ? std::string_view(m_problem) : problem);
}

int CommandArgs::Unknown() {
    return UsageError(m_command,
                      (IsOption() ? "unknown option '" : "unexpected argument '") + Arg() + "'");
}

}  // namespace holostage::app

namespace {

using holostage::app::Commands;

void PrintOverview(std::FILE* to) {
    std::fprintf(to,
                 "usage: holostage COMMAND [options]\n"
                 "       holostage help [COMMAND]   the options of a command (or COMMAND --help)\n"
                 "       holostage --version\n\ncommands:\n");
    for (const auto& [name, info] : Commands())
        std::fprintf(to, "  %-10s %s\n", name.c_str(), info.summary.c_str());
}

int Help(const std::vector<std::string>& topics) {
    if (topics.empty()) {
        PrintOverview(stdout);
        return 0;
    }
    auto it = Commands().find(topics[0]);
    if (it == Commands().end()) {
        std::fprintf(stderr, "holostage help: unknown command '%s'\n", topics[0].c_str());
        PrintOverview(stderr);
        return 2;
    }
    std::fputs(it->second.usage.c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "holostage: missing COMMAND\n");
        PrintOverview(stderr);
        return 2;
    }
    const std::string first = argv[1];
    // With only a command given, both ends are argv + 2 and the list is empty; the argc check
    // above must come first.
    std::vector<std::string> args(argv + 2, argv + argc);
    if (first == "--help" || first == "-h" || first == "help")
        return Help(args);
    if (first == "--version") {
        std::printf("holostage %s\n", holostage_version());
        return 0;
    }
    auto it = Commands().find(first);
    if (it == Commands().end()) {
        std::fprintf(stderr, "holostage: unknown command '%s'\n", first.c_str());
        PrintOverview(stderr);
        return 2;
    }
    // A help flag anywhere wins, and the command does not run.
    for (const std::string& a : args)
        if (a == "--help" || a == "-h")
            return Help({first});
    return it->second.run(args);
}
