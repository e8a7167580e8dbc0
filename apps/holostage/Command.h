// Subcommands of the `holostage` executable register themselves here.
// Each lives in its own cmd_<name>.cpp in this folder; main() dispatches on argv[1].
//
// One convention for every command, kept by main() and the helpers below:
//   `holostage help [COMMAND]`, `holostage COMMAND --help` (or -h): the usage on stdout, exit 0;
//   `holostage --version`: the version on stdout, exit 0;
//   a usage mistake: "holostage COMMAND: what is wrong" and the usage on stderr, exit 2
//     (UsageError; a missing argument is named: Missing("SCRIPT.jsonl"));
//   a runtime failure: one line "holostage COMMAND: the cause" on stderr, exit 1 (Failure).
// Register with HOLO_COMMAND(name, summary, usage, fn); the usage text starts with
// "usage: holostage NAME" and lists the options, one per line. main() answers --help and
// -h before the command runs.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace holostage::app {

using CommandFn = std::function<int(std::span<const std::string> args)>;

struct CommandInfo {
    std::string summary;
    std::string usage;
    CommandFn run;
};

std::map<std::string, CommandInfo>& Commands();

struct CommandRegistrar {
    CommandRegistrar(const char* name, const char* summary, const char* usage, CommandFn fn) {
        Commands()[name] = CommandInfo{summary, usage, std::move(fn)};
    }
    // Without a usage text: the summary stands in for it.
    CommandRegistrar(const char* name, const char* summary, CommandFn fn)
        : CommandRegistrar(
              name, summary,
              ("usage: holostage " + std::string(name) + " [options]\n  " + summary + "\n").c_str(),
              std::move(fn)) {}
};

// "holostage COMMAND: problem" and the command's usage on stderr; returns 2.
int UsageError(std::string_view command, std::string_view problem);
// A usage error naming what is missing: "missing WHAT".
int Missing(std::string_view command, std::string_view what);
// "holostage COMMAND: cause" on stderr; returns 1.
int Failure(std::string_view command, std::string_view cause);

// Walks one command's arguments. Options take their value from the next argument:
//   for (CommandArgs a("run", args); a.Next();)
//       if (a.Is("--dt")) { auto v = a.Value(); if (!v) return a.Error(); ... }
//       else if (a.IsOption()) return a.Unknown();
//       else script = a.Arg();
class CommandArgs {
public:
    CommandArgs(std::string command, std::span<const std::string> args)
        : m_command(std::move(command)), m_args(args) {}

    bool Next() { return ++m_index < m_args.size(); }
    const std::string& Arg() const { return m_args[m_index]; }
    bool Is(std::string_view option) const { return Arg() == option; }
    bool IsOption() const { return Arg().size() > 1 && Arg()[0] == '-'; }
    // The current option's value; nullptr (and the mistake "OPTION needs WHAT") when none follows.
    const std::string* Value(std::string_view what = "a value");
    // Reports the mistake Value() found, or `problem`; returns 2.
    int Error(std::string_view problem = {});
    // "unknown option '-x'" or "unexpected argument 'x'"; returns 2.
    int Unknown();
    const std::string& Command() const { return m_command; }

private:
    std::string m_command;
    std::span<const std::string> m_args;
    std::size_t m_index = static_cast<std::size_t>(-1);
    std::string m_problem;
};

}  // namespace holostage::app

#define HOLO_COMMAND_CAT2(a, b) a##b
#define HOLO_COMMAND_CAT(a, b) HOLO_COMMAND_CAT2(a, b)
// HOLO_COMMAND(name, summary, usage, fn), or HOLO_COMMAND(name, summary, fn).
#define HOLO_COMMAND(...)                                                              \
    static ::holostage::app::CommandRegistrar HOLO_COMMAND_CAT(s_command_, __LINE__) { \
        __VA_ARGS__                                                                    \
    }
