#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"

namespace holostage::app {
std::map<std::string, CommandInfo>& Commands() {
    static std::map<std::string, CommandInfo> commands;
    return commands;
}
}  // namespace holostage::app

static void PrintUsage() {
    std::fprintf(stderr, "usage: holostage <command> [options]\n\ncommands:\n");
    for (const auto& [name, info] : holostage::app::Commands())
        std::fprintf(stderr, "  %-10s %s\n", name.c_str(), info.help.c_str());
}

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        PrintUsage();
        return argc < 2 ? 2 : 0;
    }
    auto& commands = holostage::app::Commands();
    auto it = commands.find(argv[1]);
    if (it == commands.end()) {
        std::fprintf(stderr, "holostage: unknown command '%s'\n", argv[1]);
        PrintUsage();
        return 2;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    return it->second.run(args);
}
