#include "shell/command_line.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include <CLI/CLI.hpp>

#include "base/version.h"

namespace talvo {

namespace {

// The column where option descriptions start in --help.
constexpr size_t HELP_COLUMN = 29;

// A whole string of hexadecimal digits, with or without 0x, that fits 32 bits.
std::optional<uint32_t> parse_hex32(std::string_view text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// --dump ADDRESS:LENGTH:FILE: the first two colons split it; the file name may hold more.
std::string parse_dump(const std::string& text, DumpRequest* dump)
{
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    if (second == std::string::npos) {
        return "--dump wants ADDRESS:LENGTH:FILE, got \"" + text + "\"";
    }
    const std::string address = text.substr(0, first);
    const std::string length = text.substr(first + 1, second - first - 1);
    const std::optional<uint32_t> address_value = parse_hex32(address);
    const std::optional<uint32_t> length_value = parse_hex32(length);
    if (!address_value) {
        return "--dump: \"" + address + "\" is not a hexadecimal guest address";
    }
    if (!length_value) {
        return "--dump: \"" + length + "\" is not a hexadecimal length";
    }
    if (*length_value > DUMP_LENGTH_LIMIT || uint64_t{*address_value} + *length_value > 0x100000000ull) {
        return "--dump: the range " + address + ":" + length + " leaves the guest address space";
    }
    *dump = DumpRequest{*address_value, *length_value, text.substr(second + 1)};
    if (dump->file.empty()) {
        return "--dump: no file named in \"" + text + "\"";
    }
    return "";
}

// Checks of a value in the words the user sees. CLI11 reports a refusal as "NAME: MESSAGE";
// the name is taken off again where the error is caught (our messages name the option).
CLI::Validator block_count_check()
{
    // Decimal only (CLI11's own conversion would read 010 as octal), and rewritten without
    // leading zeros for that conversion.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            uint64_t count = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count, 10);
            if (text.empty() || error != std::errc{} || end != text.data() + text.size() || count == 0) {
                return "--max-blocks wants a positive decimal count, got \"" + text + "\"";
            }
            text = std::to_string(count);
            return "";
        },
        "");
}

CLI::Validator port_check()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            unsigned port = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port, 10);
            if (text.empty() || error != std::errc{} || end != text.data() + text.size() || port > 65535) {
                return "--gdb wants a port number from 0 to 65535, got \"" + text + "\"";
            }
            text = std::to_string(port);
            return "";
        },
        "");
}

// Up to 1 TiB: a budget is memory the host may give.
CLI::Validator budget_check()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            uint64_t mib = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mib, 10);
            if (text.empty() || error != std::errc{} || end != text.data() + text.size() || mib > (uint64_t{1} << 20)) {
                return "--history-budget wants a size in MiB from 0 to 1048576, got \"" + text + "\"";
            }
            text = std::to_string(mib);
            return "";
        },
        "");
}

CLI::Validator region_threshold_check()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            uint32_t entries = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), entries, 10);
            if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
                return "--region-threshold wants a count of entries from 0 to 4294967295, got \"" + text + "\"";
            }
            text = std::to_string(entries);
            return "";
        },
        "");
}

CLI::Validator dump_check()
{
    return CLI::Validator(
        [](std::string& text) {
            DumpRequest dump;
            return parse_dump(text, &dump);
        },
        "");
}

CLI::Validator not_empty(std::string message)
{
    return CLI::Validator([message](std::string& text) { return text.empty() ? message : std::string(); }, "");
}

// A flag is declared with an empty default ("--plain{}"), so that a bare flag records "" and
// `--plain=VALUE` records the value, which this refuses (CLI11 would take "true" or "yes").
CLI::Validator takes_no_value(const std::string& name)
{
    return CLI::Validator([name](std::string& text) { return text.empty() ? "" : name + " takes no value"; }, "");
}

// The layout of --help: the usage, the description, each option with its value name and its
// description (lines broken where the description breaks them) from HELP_COLUMN on, and the
// footer. Built from the options themselves, so a new option shows up by being added.
class HelpLayout : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override
    {
        std::ostringstream out;
        out << "usage: talvo [options] [FILE]\n\n" << app->get_description() << "\n\noptions:\n";
        for (const CLI::Option* option : app->get_options([](const CLI::Option* o) { return o->nonpositional(); })) {
            std::string left = "  --" + option->get_lnames().front();
            if (!option->get_option_text().empty()) {
                left += " " + option->get_option_text();
            }
            left.resize(std::max(HELP_COLUMN, left.size() + 1), ' ');
            std::istringstream lines(option->get_description());
            std::string line;
            for (bool first = true; std::getline(lines, line); first = false) {
                out << (first ? left : std::string(HELP_COLUMN, ' ')) << line << "\n";
            }
        }
        out << "\n" << app->get_footer();
        return out.str();
    }
};

// The options, bound to `result`. Kept in one place for parsing and for --help.
struct TalvoOptions {
    CLI::App app;
    std::vector<std::string> dumps;
    std::vector<std::pair<CLI::Option*, bool*>> flags;
    CLI::Option* path = nullptr;

    explicit TalvoOptions(CommandLine* result)
    {
        app.description("Boots FILE: a boot header IP.BIN with the program file it names (read from\n"
                        "IP.BIN's directory), or an SH-4 ELF executable (told apart by its first bytes).\n"
                        "Without FILE the Loader dialog asks for a boot header.");
        app.footer("Key X in the emulator window ends the run; so do SIGINT (Ctrl-C) and SIGTERM, after the\n"
                   "dumps and the screenshot are written (each under its name only once complete).\n"
                   "\n"
                   "With --debugger --headless the debugger reads standard input, one action per line:\n"
                   "[F5] runs, [F7] steps, [F8] steps over a call; any other line is a command (F Z W X\n"
                   "S G D E R B) as if typed in the command box and entered. End of input acts as X.\n"
                   "Ctrl-C stops a run ([F5], G, [F8]) and waits for the next line; while Talvo waits\n"
                   "for a line, Ctrl-C acts as X. Lines already piped in do not stop a run.\n"
                   "Before each line is read, the views are printed: \"== Registers ==\", \"== Debugger ==\"\n"
                   "(the current code line starts with \"> \", the others with two spaces) and\n"
                   "\"== Data ==\"; each report prints as \"message: TEXT\".\n"
                   "--load-state starts from a saved state instead of a boot file (not with FILE or\n"
                   "--plain); --debugger, --gdb, --max-blocks, --dump and --save-state work from it.\n"
                   "Exit codes: 0 when the run ends or Exit is chosen in the Loader; 1 for a short read\n"
                   "while descrambling; 2 for bad arguments (a --gdb port that cannot be listened on, a\n"
                   "--perf-map file that cannot be created, too) or when no window can be opened (use\n"
                   "--headless); 3 when the host cannot give the memory the guest machine needs; 4 when a\n"
                   "boot file (IP.BIN, its program file or an ELF executable) or a state file cannot be\n"
                   "loaded; 5 when the state of --save-state cannot be written at the end of the run; 6\n"
                   "when the profile of --profile cannot be written then; 130\n"
                   "when SIGINT ended the run, 143 when SIGTERM did. With --semihosting, a guest that\n"
                   "ends through its exit call ends Talvo with its code & 0xFF; arguments after --\n"
                   "(after FILE) are the guest's, FILE its argument 0.\n");
        app.formatter(std::make_shared<HelpLayout>());
        // Unknown options and a second path are collected instead of thrown, so that they are
        // reported in the same words as every other mistake.
        app.allow_extras();

        flag("--plain", &result->plain,
             "the program file is not scrambled (default: scrambled;\nan ELF executable is never scrambled)");
        flag("--debugger", &result->debugger, "start under the debugger (its command B address sets a\nbreakpoint)");
        flag("--portable", &result->portable, "run guest code through the portable translator backend");
        flag("--headless", &result->headless, "no windows at all; message boxes go to standard error\n(needs FILE or --load-state)");
        flag("--perf-map", &result->perf_map,
             "name translated code for Linux perf in /tmp/perf-PID.map\n(by guest function where an ELF FILE names them)");
        app.add_option("--max-blocks", result->max_blocks,
                       "end the run after N translated blocks (under the\ndebugger: end each run, G or F8 after N steps)")
            ->option_text("N")
            ->transform(block_count_check())
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        app.add_option("--dump", dumps,
                       "when the run ends, write LENGTH bytes of guest memory\nfrom ADDRESS (both hexadecimal) to FILE; "
                       "repeatable")
            ->option_text("ADDRESS:LENGTH:FILE")
            ->check(dump_check())
            ->allow_extra_args(false);  // one value per --dump, each occurrence kept
        app.add_option("--screenshot", result->screenshot, "when the run ends, write the last presented frame")
            ->option_text("FILE.png")
            ->check(not_empty("--screenshot needs a file name"))
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        app.add_option("--save-state", result->save_state,
                       "when the run ends, write the machine's state (after N blocks\nwith --max-blocks) to FILE")
            ->option_text("FILE")
            ->check(not_empty("--save-state needs a file name"))
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        app.add_option("--load-state", result->load_state,
                       "start from the state in FILE, written by --save-state,\ninstead of a boot file")
            ->option_text("FILE")
            ->check(not_empty("--load-state needs a file name"))
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        app.add_option("--profile", result->profile,
                       "when the run ends, write an exact profile of the guest to FILE\n(callgrind format: "
                       "callgrind_annotate FILE, kcachegrind FILE)")
            ->option_text("FILE")
            ->check(not_empty("--profile needs a file name"))
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        app.add_option("--gdb", result->gdb_port,
                       "wait in the boot (or loaded) state for gdb-multiarch to\nconnect to 127.0.0.1:PORT (0: a free "
                       "port, printed);\nnot with --debugger")
            ->option_text("PORT")
            ->transform(port_check())
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        flag("--semihosting", &result->semihosting,
             "serve the guest's TRAPA #34 calls (newlib's SH system calls):\n"
             "output, input, exit with a code, arguments after --");
        app.add_option("--semihosting-root", result->semihosting_root,
                       "the guest opens files beneath DIR only (with\n--semihosting; without it, opening fails)")
            ->option_text("DIR")
            ->check(not_empty("--semihosting-root needs a directory"))
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        app.add_option("--history-budget", result->history_budget_mib,
                       "under --gdb, keep up to MIB MiB of the machine's past, so\nthat GDB can run it backwards "
                       "(default 256; 0: none)")
            ->option_text("MIB")
            ->transform(budget_check())
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        app.add_option("--region-threshold", result->region_threshold,
                       "a translated block entered N times (default 16384) is joined\nwith the blocks after it "
                       "into a region (0: never; for tests)")
            ->option_text("N")
            ->transform(region_threshold_check())
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        flags.emplace_back(app.set_help_flag("-h{},--help{}", "show this text")->check(takes_no_value("--help")),
                           &result->help);
        flag("--version", &result->version, "show the version");
        path = app.add_option("FILE", result->ip_bin_path);
    }

    CLI::Option* flag(const std::string& name, bool* value, const std::string& description)
    {
        CLI::Option* option = app.add_flag(name + "{}", description)->check(takes_no_value(name));
        flags.emplace_back(option, value);
        return option;
    }

    // The flags' values once the arguments are parsed.
    void set_flags()
    {
        for (const auto& [option, value] : flags) {
            *value = option->count() > 0;
        }
    }
};

// CLI11 reads `--screenshot=` like a bare `--screenshot` and would take the next argument (the
// boot file, perhaps) as the value. An empty value is passed on as an argument of its own, so
// that it is refused like `--screenshot ""`. Arguments after `--` stay as they are.
std::vector<std::string> separate_empty_values(const std::vector<std::string>& args, const CLI::App& app)
{
    std::vector<std::string> separated;
    const auto options_end = std::find(args.begin(), args.end(), "--");
    for (auto arg = args.begin(); arg != args.end(); ++arg) {
        const CLI::Option* option = nullptr;
        if (arg < options_end && arg->starts_with("--") && arg->ends_with('=')) {
            option = app.get_option_no_throw(arg->substr(0, arg->size() - 1));
        }
        if (option != nullptr && option->get_expected_min() > 0) {
            separated.push_back(arg->substr(0, arg->size() - 1));
            separated.push_back("");
        } else {
            separated.push_back(*arg);
        }
    }
    return separated;
}

// What CLI11 did not place: unknown options, and a second path (everything after the `--` that
// ends the options is a path, and CLI11 keeps that `--` among them). With --semihosting what
// follows `--` (and the boot file, when that comes first after it) is the guest's arguments.
std::string check_unplaced(const std::vector<std::string>& unplaced, CommandLine* result)
{
    bool options_ended = false;
    for (const std::string& arg : unplaced) {
        if (arg == "--" && !options_ended) {
            options_ended = true;
        } else if (options_ended && result->semihosting) {
            result->guest_arguments.push_back(arg);
        } else if (!options_ended && arg.size() > 1 && arg[0] == '-') {
            // `--name=value` is named without its value: the option is what is unknown.
            return "unknown option " + (arg.starts_with("--") ? arg.substr(0, arg.find('=')) : arg);
        } else {
            return "more than one boot file (\"" + result->ip_bin_path + "\" and \"" + arg + "\")";
        }
    }
    return "";
}

// CLI11 puts "NAME: " before the reason a check gave; ours name the option themselves.
std::string reason_of(const CLI::ValidationError& failure)
{
    const std::string message = failure.what();
    const size_t colon = message.find(": ");
    return colon == std::string::npos ? message : message.substr(colon + 2);
}

}  // namespace

bool parse_command_line(const std::vector<std::string>& args, CommandLine* result, std::string* error)
{
    *result = CommandLine{};
    TalvoOptions options(result);

    const std::vector<std::string> separated = separate_empty_values(args, options.app);
    std::vector<const char*> argv = {"talvo"};
    for (const std::string& arg : separated) {
        argv.push_back(arg.c_str());
    }
    try {
        options.app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        // The other checks have run by now; what CLI11 left unplaced is checked below.
    } catch (const CLI::ArgumentMismatch&) {
        // An option's value is taken whatever it looks like, so values run out only when the
        // option is the last argument.
        *error = args.back() + " needs a value";
        return false;
    } catch (const CLI::ValidationError& failure) {
        *error = reason_of(failure);
        return false;
    } catch (const CLI::ParseError& failure) {
        // Not expected with the options above; CLI11's message, on one line.
        std::string message = failure.what();
        std::replace(message.begin(), message.end(), '\n', ' ');
        *error = message;
        return false;
    }

    options.set_flags();
    if (*error = check_unplaced(options.app.remaining(), result); !error->empty()) {
        return false;
    }
    for (const std::string& dump_text : options.dumps) {
        DumpRequest dump;
        parse_dump(dump_text, &dump);
        result->dumps.push_back(dump);
    }
    if (result->help || result->version) {
        return true;
    }
    const bool have_path = options.path->count() > 0;
    if (result->gdb_port >= 0 && result->debugger) {
        *error = "--gdb and --debugger cannot be used together";
        return false;
    }
    if (!result->semihosting_root.empty() && !result->semihosting) {
        *error = "--semihosting-root needs --semihosting";
        return false;
    }
    if (!result->load_state.empty() && have_path) {
        *error = "--load-state starts from a state instead of a boot file; give one or the other";
        return false;
    }
    if (!result->load_state.empty() && result->plain) {
        *error = "--plain says how to read a boot file; it has no meaning with --load-state";
        return false;
    }
    if (result->headless && !have_path && result->load_state.empty()) {
        *error = "--headless needs a boot file";
        return false;
    }
    if (have_path && result->ip_bin_path.empty()) {
        *error = "the boot file path is empty";
        return false;
    }
    return true;
}

const char* usage_line()
{
    return "usage: talvo [--plain] [--debugger] [--portable] [--headless] [--max-blocks N] "
           "[--dump ADDRESS:LENGTH:FILE]... [--screenshot FILE.png] [--save-state FILE] [--profile FILE] [--gdb PORT] [--history-budget MIB] "
           "[--semihosting [--semihosting-root DIR]] [--load-state FILE | FILE [-- ARGUMENTS...]]";
}

std::string help_text()
{
    CommandLine unused;
    return TalvoOptions(&unused).app.help();
}

std::string version_text() { return std::string("talvo ") + build_version(); }

}  // namespace talvo
