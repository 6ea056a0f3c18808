#include "shell/command_line.h"

#include <algorithm>

#include <CLI/CLI.hpp>

namespace talvo {

#ifndef TALVO_VERSION
#define TALVO_VERSION "unknown"
#endif

namespace {

// A whole string of hexadecimal digits, with or without 0x, that fits 32 bits.
bool parse_hex32(const std::string& text, uint32_t* value)
{
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    if (digits.empty() || digits.size() > 8) {
        return false;
    }
    uint32_t result = 0;
    for (char c : digits) {
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        result = result * 16 + digit;
    }
    *value = result;
    return true;
}

bool parse_block_count(const std::string& text, uint64_t* value)
{
    if (text.empty() || text.size() > 19) {
        return false;
    }
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    if (result == 0) {
        return false;
    }
    *value = result;
    return true;
}

bool parse_dump(const std::string& text, DumpRequest* dump, std::string* error)
{
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    if (second == std::string::npos) {
        *error = "--dump wants ADDRESS:LENGTH:FILE, got \"" + text + "\"";
        return false;
    }
    const std::string address = text.substr(0, first);
    const std::string length = text.substr(first + 1, second - first - 1);
    dump->file = text.substr(second + 1);
    if (!parse_hex32(address, &dump->address)) {
        *error = "--dump: \"" + address + "\" is not a hexadecimal guest address";
        return false;
    }
    if (!parse_hex32(length, &dump->length)) {
        *error = "--dump: \"" + length + "\" is not a hexadecimal length";
        return false;
    }
    if (dump->length > DUMP_LENGTH_LIMIT || uint64_t{dump->address} + dump->length > 0x100000000ull) {
        *error = "--dump: the range " + address + ":" + length + " leaves the guest address space";
        return false;
    }
    if (dump->file.empty()) {
        *error = "--dump: no file named in \"" + text + "\"";
        return false;
    }
    return true;
}

// CLI11 reads `--screenshot=` like a bare `--screenshot` and would take the next argument as the
// value. For the options that take a value, the empty value is passed on as an argument of its
// own, so that it is refused like `--screenshot ""`. Arguments after `--` are paths and stay as
// they are.
std::vector<std::string> separate_empty_values(const std::vector<std::string>& args, const CLI::App& app)
{
    std::vector<std::string> separated;
    const auto options_end = std::find(args.begin(), args.end(), "--");
    for (auto arg = args.begin(); arg != args.end(); ++arg) {
        if (arg < options_end && arg->starts_with("--") && arg->ends_with('=')) {
            const std::string name = arg->substr(0, arg->size() - 1);
            const CLI::Option* option = app.get_option_no_throw(name);
            if (option != nullptr && option->get_expected_min() > 0) {
                separated.push_back(name);
                separated.push_back("");
                continue;
            }
        }
        separated.push_back(*arg);
    }
    return separated;
}

}  // namespace

bool parse_command_line(const std::vector<std::string>& args, CommandLine* result, std::string* error)
{
    *result = CommandLine{};

    CLI::App app;
    // CLI11's own --help would end the parse at once, before the checks below; main prints
    // help_text() itself.
    app.set_help_flag();
    // Unknown options are collected instead of thrown, so that they are reported in the same
    // words as every other mistake.
    app.allow_extras();

    // The empty default value ("{}") makes a bare `--plain` record "" and `--plain=1` record "1",
    // which is refused below; without it both would record "true".
    const struct {
        CLI::Option* option;
        bool CommandLine::*field;
    } flags[] = {
        {app.add_flag("--help{},-h{}"), &CommandLine::help},
        {app.add_flag("--version{}"), &CommandLine::version},
        {app.add_flag("--plain{}"), &CommandLine::plain},
        {app.add_flag("--debugger{}"), &CommandLine::debugger},
        {app.add_flag("--portable{}"), &CommandLine::portable},
        {app.add_flag("--headless{}"), &CommandLine::headless},
    };
    // Every occurrence is kept and checked (CLI11 would otherwise refuse a repeat); for
    // --max-blocks and --screenshot the last one counts.
    CLI::Option* max_blocks = app.add_option("--max-blocks")->take_all();
    CLI::Option* dumps = app.add_option("--dump")->take_all();
    CLI::Option* screenshot = app.add_option("--screenshot")->take_all();
    // Two one-value positionals, the second only there to catch a second path: a single
    // positional taking several values would also split a path written "[a,b]" in two.
    CLI::Option* path = app.add_option("IP.BIN");
    CLI::Option* second_path = app.add_option("second-IP.BIN");

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed = separate_empty_values(args, app);
    std::reverse(reversed.begin(), reversed.end());
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch&) {
        // An option's value is taken whatever it looks like, so values run out only when the
        // option is the last argument.
        *error = args.back() + " needs a value";
        return false;
    } catch (const CLI::ParseError& failure) {
        // Not expected with the options above; CLI11's message, on one line.
        std::string message = failure.what();
        std::replace(message.begin(), message.end(), '\n', ' ');
        *error = message;
        return false;
    }

    if (second_path->count() > 0) {
        const std::string& first = path->results()[0];
        const std::string& second = second_path->results()[0];
        *error = "more than one IP.BIN path (\"" + first + "\" and \"" + second + "\")";
        return false;
    }
    // What CLI11 did not place: unknown options, and the `--` that ended the options, which it
    // keeps as well.
    const std::vector<std::string> unplaced = app.remaining();
    const auto unknown = std::ranges::find_if(unplaced, [](const std::string& arg) { return arg != "--"; });
    if (unknown != unplaced.end()) {
        // `--name=value` is named without its value: the option is what is unknown.
        const std::string& arg = *unknown;
        *error = "unknown option " + (arg.starts_with("--") ? arg.substr(0, arg.find('=')) : arg);
        return false;
    }
    for (const auto& flag : flags) {
        for (const std::string& value : flag.option->results()) {
            if (!value.empty()) {
                *error = flag.option->get_name() + " takes no value";
                return false;
            }
        }
        result->*flag.field = flag.option->count() > 0;
    }
    for (const std::string& count : max_blocks->results()) {
        if (!parse_block_count(count, &result->max_blocks)) {
            *error = "--max-blocks wants a positive decimal count, got \"" + count + "\"";
            return false;
        }
    }
    for (const std::string& dump_text : dumps->results()) {
        DumpRequest dump{};
        if (!parse_dump(dump_text, &dump, error)) return false;
        result->dumps.push_back(dump);
    }
    for (const std::string& file : screenshot->results()) {
        if (file.empty()) {
            *error = "--screenshot needs a file name";
            return false;
        }
        result->screenshot = file;
    }
    const bool have_path = path->count() > 0;
    if (have_path) {
        result->ip_bin_path = path->results()[0];
    }

    if (result->help || result->version) {
        return true;
    }
    if (result->headless && !have_path) {
        *error = "--headless needs an IP.BIN path";
        return false;
    }
    if (have_path && result->ip_bin_path.empty()) {
        *error = "the IP.BIN path is empty";
        return false;
    }
    return true;
}

const char* usage_line()
{
    return "usage: talvo [--plain] [--debugger] [--portable] [--headless] [--max-blocks N] "
           "[--dump ADDRESS:LENGTH:FILE]... [--screenshot FILE.png] [IP.BIN]";
}

// Written out rather than produced by CLI11's formatter, whose layout differs.
const char* help_text()
{
    return "usage: talvo [options] [IP.BIN]\n"
           "\n"
           "Boots the program named by the boot header IP.BIN (read from IP.BIN's directory).\n"
           "Without IP.BIN the Loader dialog asks for it.\n"
           "\n"
           "options:\n"
           "  --plain                    the program file is not scrambled (default: scrambled)\n"
           "  --debugger                 start under the debugger\n"
           "  --portable                 run guest code through the portable translator backend\n"
           "  --headless                 no windows at all; message boxes go to standard error\n"
           "                             (needs IP.BIN)\n"
           "  --max-blocks N             end the run after N translated blocks (under the\n"
           "                             debugger: end each run, G or F8 after N steps)\n"
           "  --dump ADDRESS:LENGTH:FILE when the run ends, write LENGTH bytes of guest memory\n"
           "                             from ADDRESS (both hexadecimal) to FILE; repeatable\n"
           "  --screenshot FILE.png      when the run ends, write the last presented frame\n"
           "  --help                     show this text\n"
           "  --version                  show the version\n"
           "\n"
           "Key X in the emulator window ends the run.\n"
           "\n"
           "With --debugger --headless the debugger reads standard input, one action per line:\n"
           "[F5] runs, [F7] steps, [F8] steps over a call; any other line is a command (F Z W X\n"
           "S G D E R) as if typed in the command box and entered. End of input acts as X.\n"
           "Before each line is read, the views are printed: \"== Registers ==\", \"== Debugger ==\"\n"
           "(the current code line starts with \"> \", the others with two spaces) and\n"
           "\"== Data ==\"; each report prints as \"message: TEXT\".\n"
           "Exit codes: 0 when the run ends or a file cannot be loaded; 1 for a short read while\n"
           "descrambling; 2 for bad arguments or when no window can be opened (use --headless);\n"
           "3 when the host cannot give the memory the guest machine needs.\n";
}

const char* version_text() { return "talvo " TALVO_VERSION; }

}  // namespace talvo
