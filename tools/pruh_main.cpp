// pruh: command-line access to the report engine's parts, for people and tests.
#include "tools/pruh_commands.h"

#include "platform/code_page.h"

#include <algorithm>
#include <cstdio>

namespace kanvo::pruh {
namespace {

// The name this program was started under: "pruh", or "pruh-preview" when
// that is run by itself (`pruh preview` hands over under the name "pruh").
std::string& ProgramName() {
    // The default, kept when argv[0] is missing or empty.
    static std::string name = "pruh";
    return name;
}

// A function-local static, built on first use. Registration from other files' static PruhCommand
// objects therefore works whatever order those objects are initialized in.
std::vector<CommandInfo>& Registry() {
    static std::vector<CommandInfo> commands;
    return commands;
}

void PrintHelp(std::FILE* out) {
    std::fprintf(out, "usage: %s COMMAND [ARGS]\n\ncommands:\n", ProgramName().c_str());
    for (const auto& c : Commands())
        std::fprintf(out, "  %s %s\n      %s\n", c.name.c_str(), c.usage.c_str(),
                     c.summary.c_str());
}

PruhCommand help{"help", "", "this text", [](const std::vector<std::string>&) {
                     PrintHelp(stdout);
                     return 0;
                 }};
PruhCommand version{"version", "", "the program version", [](const std::vector<std::string>&) {
                        std::printf("%s 0.1\n", ProgramName().c_str());
                        return 0;
                    }};

} // namespace

// Each registration appends and then re-sorts the whole list, so Commands() stays sorted by name
// whatever the registration order. Duplicate names are both kept.
PruhCommand::PruhCommand(std::string name, std::string usage, std::string summary,
                         CommandFunction run) {
    auto& commands = Registry();
    commands.push_back({std::move(name), std::move(usage), std::move(summary), std::move(run)});
    std::sort(commands.begin(), commands.end(),
              [](const CommandInfo& a, const CommandInfo& b) { return a.name < b.name; });
}

const std::vector<CommandInfo>& Commands() {
    return Registry();
}

void PrintMessage(std::string_view text) {
    std::fprintf(stderr, "%s\n", AnsiToUtf8(text).c_str());
}

int UsageError(const std::string& name) {
    for (const auto& c : Commands())
        if (c.name == name)
            std::fprintf(stderr, "usage: %s %s %s\n", ProgramName().c_str(), c.name.c_str(),
                         c.usage.c_str());
    return 2;
}

} // namespace kanvo::pruh

int main(int argc, char** argv) {
    using namespace kanvo::pruh;
    if (argc > 0 && argv[0] && *argv[0]) {
        std::string_view started = argv[0];
        // Keeps the part after the last '/'. With no '/', npos + 1 wraps to 0 and the whole string
        // is kept, so "/usr/bin/pruh-preview" becomes "pruh-preview". A trailing '/' leaves it
        // empty and keeps the default.
        started = started.substr(started.find_last_of('/') + 1);
        if (!started.empty())
            ProgramName() = started;
    }
    // With no command given, help goes to standard error and the exit status is 2, as for wrong
    // usage.
    if (argc < 2) {
        PrintHelp(stderr);
        return 2;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h")
        name = "help";
    if (name == "--version")
        name = "version";
    std::vector<std::string> args(argv + 2, argv + argc);
    // The list is searched in sorted order, so with duplicate names the first match runs.
    for (const auto& c : Commands())
        if (c.name == name) {
            // An exception escaping a command becomes exit status 1, with the program and command
            // name in front of the message.
            try {
                return c.run(args);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s %s: %s\n", ProgramName().c_str(), name.c_str(),
                             error.what());
                return 1;
            }
        }
    std::fprintf(stderr, "%s: unknown command '%s'\n", ProgramName().c_str(), name.c_str());
    PrintHelp(stderr);
    return 2;
}
