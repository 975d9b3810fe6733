// velmorin: the command-line host of the archive and picture plug-ins.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <memory>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliSupport.h"
#include "MappedFile.h"
#include "OutputFiles.h"

namespace {

#if defined(_WIN32)
#define VELMORIN_MODULE_NAMES "archplug.SPI, pictplug.SPI"
#else
#define VELMORIN_MODULE_NAMES "archplug.so, pictplug.so"
#endif

const char* kEpilog =
    "Options --plugins, -q and -v may stand before or after the command.\n"
    "Exit status: 0 success, 1 a file failed or is damaged, 2 wrong usage, 3 the plug-ins cannot be loaded.\n"
    "The plug-ins (" VELMORIN_MODULE_NAMES ") are looked for next to this program, or in --plugins DIR.";

// The command word of argv: the first argument that is neither an option nor the value of
// --plugins; "" when there is none.
std::string CommandWord(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--plugins") {
            ++i;
            continue;
        }
        if (arg == "--") return i + 1 < argc ? argv[i + 1] : "";
        if (arg.empty() || arg[0] != '-' || arg == "-") return arg;
    }
    return "";
}

bool IsNumber(const std::string& text) {
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size();
}

// The parser's words for a value out of range or for arguments it did not expect, said as
// users read them: "Value abc not in range 1 to 256" is "abc is not a number", "The following
// argument was not expected: --bogus" is "--bogus: unknown option".
std::string Reworded(const std::string& what) {
    static const std::regex range("^(.*: )?Value (.*) not in range (\\S+) to (\\S+)$");
    static const std::regex extra("^The following arguments? (was|were) not expected: (.*)$");
    std::smatch m;
    if (std::regex_match(what, m, range)) {
        const std::string value = m[2], low = m[3];
        if (!IsNumber(value)) return m[1].str() + value + " is not a number";
        if (low == "0.000000") return m[1].str() + value + " is not a number above 0";  // CLI::PositiveNumber
        return m[1].str() + value + " is not from " + low + " to " + m[4].str();
    }
    if (std::regex_match(what, m, extra)) {
        const std::string args = m[2];
        if (!args.empty() && args[0] == '-') return args + ": unknown option";
        return args + ": one operand too many";
    }
    return what;
}

// Every usage error is one line: "velmorin: [COMMAND: ]WHAT (see velmorin [COMMAND] --help)".
int UsageError(const CLI::App& app, int argc, char** argv, const std::string& what) {
    const std::string word = CommandWord(argc, argv);
    std::string names;
    const CLI::App* command = nullptr;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        names += (names.empty() ? "" : ", ") + sub->get_name();
        if (sub->get_name() == word) command = sub;
    }
    if (command == nullptr) {
        if (word.empty())
            std::fprintf(stderr, "velmorin: no command given (one of: %s; see velmorin --help)\n", names.c_str());
        else
            std::fprintf(stderr, "velmorin: %s: unknown command (one of: %s; see velmorin --help)\n", word.c_str(),
                         names.c_str());
        return cli::kExitUsage;
    }
    std::string text = Reworded(what);
    for (char& c : text)
        if (c == '\n') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::fprintf(stderr, "velmorin: %s: %s (see velmorin %s --help)\n", word.c_str(), text.c_str(), word.c_str());
    return cli::kExitUsage;
}

// An option word the parser would misread, or "" when there is none. Before the command only
// the global options stand. After it, "-quality" (one dash, several letters) would be taken as
// -q and a stray "uality": a word of one dash is fine only when its first letter takes a value
// (-j4, -dout) or every letter is a flag of its own (-qf).
std::string UnknownOption(const CLI::App& app, const std::vector<std::string>& args, std::string& command) {
    const CLI::App* sub = nullptr;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") return "";
        if (sub == nullptr) {
            if (arg == "--plugins") {
                ++i;
                continue;
            }
            if (arg.empty() || arg == "-") continue;
            if (arg.rfind("--", 0) == 0) {
                const CLI::Option* option = app.get_option_no_throw(arg.substr(0, arg.find('=')));
                if (option == nullptr) return arg.substr(0, arg.find('='));
                if (option->get_items_expected_min() > 0 && arg.find('=') == std::string::npos) ++i;
                continue;
            }
            if (arg[0] != '-') {
                for (const CLI::App* s : app.get_subcommands([](const CLI::App*) { return true; }))
                    if (s->get_name() == arg) sub = s;
                if (sub == nullptr) return "";  // an unknown command: said as such
                command = arg;
                continue;
            }
        }
        if (arg.size() < 2 || arg[0] != '-' || !std::isalpha(static_cast<unsigned char>(arg[1]))) continue;
        const auto find = [&](const std::string& name) -> const CLI::Option* {
            const CLI::Option* option = sub != nullptr ? sub->get_option_no_throw(name) : nullptr;
            return option != nullptr ? option : app.get_option_no_throw(name);
        };
        const CLI::Option* first = find(arg.substr(0, 2));
        if (first == nullptr) return arg.substr(0, arg.find('='));
        if (first->get_items_expected_min() > 0) {
            if (arg.size() == 2) ++i;  // its value follows
            continue;
        }
        for (size_t k = 2; k < arg.size(); ++k) {
            const CLI::Option* flag = find(std::string("-") + arg[k]);
            if (flag == nullptr || flag->get_items_expected_min() > 0) return arg;
        }
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    cli::InstallOutputCleanup();
    // A command runs on files it is given: large pictures are decoded from a mapping, with no
    // copy (a file shortened under it meanwhile stops the command, not a viewer).
    core::AllowMappedPictureFiles(true);
    CLI::App app{"velmorin: list, extract, test and convert VELMORIN archives (CLA, CPA) and pictures (AMP, CMP, CP2,\n"
                 "GMP, FMP) through the archplug and pictplug plug-ins, and write those formats."};
    app.name("velmorin");  // the usage lines name the program as users type it
    app.footer(kEpilog);
    app.require_subcommand(1);
    app.fallthrough();  // the global options are taken after the command too
    app.set_version_flag("--version", "velmorin 0.7.0");
    cli::GlobalOptions& global = cli::gGlobal;
    auto* pluginsOpt = app.add_option("--plugins", global.plugins, "folder of archplug and pictplug (default: the program's folder)")
                           ->type_name("DIR");
    app.add_flag("-q,--quiet", global.quiet, "errors only: no progress bar, no line per file, no tally");
    app.add_flag("-v,--verbose", global.verbose, "test: a line for every entry and picture that passes");
    // The table of commands, in the order --help lists them.
    const cli::AddCommandFn kCommands[] = {cli::AddInfoCommand,    cli::AddListCommand, cli::AddExtractCommand,
                                           cli::AddConvertCommand, cli::AddTestCommand, cli::AddPackCommand,
                                           cli::AddEncodeCommand,  cli::AddSamplesCommand, cli::AddThumbnailCommand};
    std::vector<cli::Command> commands;
    for (const cli::AddCommandFn add : kCommands) commands.push_back(add(app));

    // "velmorin help" is --help; "velmorin help COMMAND" is COMMAND --help.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "help") {
        if (args.size() > 2) {
            std::fprintf(stderr, "velmorin: help: one command at most (see velmorin --help)\n");
            return cli::kExitUsage;
        }
        const auto named = app.get_subcommands([&](const CLI::App* sub) { return sub->get_name() == args.back(); });
        if (args.size() == 2 && named.empty()) {
            std::fprintf(stderr, "velmorin: help: %s is not a command (see velmorin --help)\n", args[1].c_str());
            return cli::kExitUsage;
        }
        args.erase(args.begin());
        args.push_back("--help");
    }
    std::string commandName;
    if (const std::string unknown = UnknownOption(app, args, commandName); !unknown.empty()) {
        if (commandName.empty())
            std::fprintf(stderr, "velmorin: %s: unknown option (see velmorin --help)\n", unknown.c_str());
        else
            std::fprintf(stderr, "velmorin: %s: %s: unknown option (see velmorin %s --help)\n", commandName.c_str(),
                         unknown.c_str(), commandName.c_str());
        return cli::kExitUsage;
    }
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageError(app, argc, argv, e.what());
    }

    for (const cli::Command& command : commands) {
        if (!command.parser->parsed()) continue;
        if (!command.usesPlugins) return command.run(nullptr);
        const std::unique_ptr<vel_plugins, decltype(&vel_plugins_free)> plugins(
            cli::LoadPlugins(host::PluginFolder(global.plugins), pluginsOpt->count() > 0), vel_plugins_free);
        return plugins ? command.run(plugins.get()) : cli::kExitNoPlugins;
    }
    return UsageError(app, argc, argv, "no command given");  // require_subcommand(1) leaves none unparsed
}
