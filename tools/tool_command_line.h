#pragma once
// The command line both tools share: CLI11 with --help and --version, and usage errors that
// name the tool, print its usage line and end with exit code 2.
#include <CLI/CLI.hpp>

#include <string>

namespace talvo {

// Exit codes of the tools.
constexpr int TOOL_EXIT_OK = 0;
constexpr int TOOL_EXIT_FILE_PROBLEM = 1;  // an input that cannot be used, or an output that cannot be written
constexpr int TOOL_EXIT_USAGE = 2;

// Adds --version (CLI11 brings --help) and the footer to a tool's options.
void add_tool_options(CLI::App& app, const std::string& footer);

// Parses the arguments. Returns -1 when the tool is to go on, otherwise the exit code to end
// with: 0 after --help or --version (printed to standard output), TOOL_EXIT_USAGE after a usage
// error (the reason and the usage line on standard error).
int parse_tool_command_line(CLI::App& app, int argc, char** argv);

}  // namespace talvo
