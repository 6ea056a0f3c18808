#include "tools/tool_command_line.h"

#include <cstdio>

#include "base/version.h"

namespace talvo {

namespace {

// "usage: NAME [options] ARG..." from the positional arguments.
std::string usage_line(const CLI::App& app)
{
    std::string line = "usage: " + app.get_name() + " [--help] [--version]";
    for (const CLI::Option* option : app.get_options([](const CLI::Option* o) { return o->get_positional(); })) {
        line += " " + option->get_name();
    }
    return line;
}

}  // namespace

void add_tool_options(CLI::App& app, const std::string& footer)
{
    app.footer(footer);
    app.set_help_flag("-h,--help", "show this text");
    app.set_version_flag("--version", app.get_name() + " " + build_version(), "show the version");
    app.get_formatter()->column_width(24);
}

int parse_tool_command_line(CLI::App& app, int argc, char** argv)
{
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
        for (char& c : reason) {
            c = c == '\n' ? ' ' : c;
        }
        std::fprintf(stderr, "%s: %s\n%s\n", app.get_name().c_str(), reason.c_str(), usage_line(app).c_str());
        return TOOL_EXIT_USAGE;
    }
    return -1;
}

}  // namespace talvo
