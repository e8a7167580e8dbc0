// Subcommands of the `holostage` executable register themselves here.
// Each lives in its own cmd_<name>.cpp in this folder; main() dispatches on argv[1].
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>

namespace holostage::app {

using CommandFn = std::function<int(std::span<const std::string> args)>;

struct CommandInfo {
    std::string help;
    CommandFn run;
};

std::map<std::string, CommandInfo>& Commands();

struct CommandRegistrar {
    CommandRegistrar(const char* name, const char* help, CommandFn fn) {
        Commands()[name] = CommandInfo{help, std::move(fn)};
    }
};

}  // namespace holostage::app

#define HOLO_COMMAND_CAT2(a, b) a##b
#define HOLO_COMMAND_CAT(a, b) HOLO_COMMAND_CAT2(a, b)
#define HOLO_COMMAND(name, help, fn) \
    static ::holostage::app::CommandRegistrar HOLO_COMMAND_CAT(s_command_, __LINE__){name, help, fn}
