// velmorin: the command-line host of the archive and picture plug-ins.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliSupport.h"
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
    std::string text = what;
    for (char& c : text)
        if (c == '\n') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::fprintf(stderr, "velmorin: %s: %s (see velmorin %s --help)\n", word.c_str(), text.c_str(), word.c_str());
    return cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    cli::InstallOutputCleanup();
    CLI::App app{"velmorin: list, extract, test and convert VELMORIN archives (CLA, CPA) and pictures (AMP, CMP, CP2,\n"
                 "GMP, FMP) through the archplug and pictplug plug-ins, and write those formats."};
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

    try {
        app.parse(argc, argv);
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
