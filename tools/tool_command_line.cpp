/*
 * Sets up a tool's CLI11 app and turns the result of parsing into an exit code, or -1 to go on.
 * add_tool_options has to run before parse_tool_command_line, because it makes CLI11 keep unknown
 * arguments where it would otherwise throw, and the parser then judges those leftovers itself.
 * Usage errors end in usage_error, which takes the tool's name and its positional arguments from
 * the app.
 */
#include "tools/tool_command_line.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/version.h"

namespace talvo {

namespace {

// "usage: NAME [options] ARG..." from the positional arguments.
std::string usage_line(const CLI::App& app)
{
    std::string line = "usage: " + app.get_name() + " [--help] [--version]";
    // The filter leaves out --help and --version, which are written by hand above. For mkipbin the
    // result is "usage: mkipbin [--help] [--version] PROGRAM_FILE_NAME OUTPUT_IP.BIN".
    for (const CLI::Option* option : app.get_options([](const CLI::Option* o) { return o->get_positional(); })) {
        line += " " + option->get_name();
    }
    return line;
}

int usage_error(const CLI::App& app, const std::string& reason)
{
    std::fprintf(stderr, "%s: %s\n%s\n", app.get_name().c_str(), reason.c_str(), usage_line(app).c_str());
    return TOOL_EXIT_USAGE;
}

}  // namespace

void add_tool_options(CLI::App& app, const std::string& footer)
{
    app.footer(footer);
    // Unknown options and extra arguments are collected and reported in our words, before a
    // missing argument: "-v" is better named as unknown than as a missing file name.
    app.allow_extras();
    app.set_help_flag("-h,--help", "show this text");
    app.set_version_flag("--version", app.get_name() + " " + build_version(), "show the version");
    app.get_formatter()->column_width(24);
}

int parse_tool_command_line(CLI::App& app, int argc, char** argv)
{
    // Catches a value given to a flag, such as "--help=yes", before CLI11 parses anything. The
    // scan stops at "--", since the same text after it is a plain argument.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; i++) {
        for (const char* flag : {"--help=", "--version="}) {
            if (std::string_view(argv[i]).starts_with(flag)) {
                return usage_error(app, std::string(flag, std::strlen(flag) - 1) + " takes no value");
            }
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return TOOL_EXIT_OK;
    } catch (const CLI::CallForVersion&) {
        std::printf("%s\n", app.version().c_str());
        return TOOL_EXIT_OK;
    } catch (const CLI::ParseError& failure) {
        std::string reason = failure.what();
        // Joins a reason of several lines into one, so that the usage line follows it directly.
        for (char& c : reason) {
            c = c == '\n' ? ' ' : c;
        }
        return usage_error(app, reason);
    }
    // Only the first "--" is passed over; whatever else is left over is an error. Before it,
    // "--size=3" is reported as unknown option --size, while a lone "-" counts as an argument.
    // After it, "-x" is an unexpected argument.
    bool options_ended = false;
    for (const std::string& extra : app.remaining()) {
        if (extra == "--" && !options_ended) {
            options_ended = true;
        } else if (!options_ended && extra.size() > 1 && extra[0] == '-') {
            return usage_error(app, "unknown option " + extra.substr(0, extra.find('=')));
        } else {
            return usage_error(app, "unexpected argument \"" + extra + "\"");
        }
    }
    // Neither tool marks its arguments as required in CLI11, so a missing one is found here. The
    // first one without a value is named.
    for (const CLI::Option* option : app.get_options([](const CLI::Option* o) { return o->get_positional(); })) {
        if (option->count() == 0) {
            return usage_error(app, option->get_name() + " is missing");
        }
    }
    return -1;
}

}  // namespace talvo
