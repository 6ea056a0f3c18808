#include "shell/command_line.h"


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

}  // namespace

bool parse_command_line(const std::vector<std::string>& args, CommandLine* result, std::string* error)
{
    *result = CommandLine{};
    bool options_done = false;
    bool have_path = false;
    for (size_t i = 0; i < args.size(); i++) {
        std::string arg = args[i];
        if (!options_done && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                options_done = true;
                continue;
            }
            // --option=value is taken like --option value.
            std::string value;
            bool inline_value = false;
            const size_t equals = arg.find('=');
            if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg = arg.substr(0, equals);
                inline_value = true;
            }
            auto take_value = [&](std::string* out) {
                if (inline_value) {
                    *out = value;
                    return true;
                }
                if (i + 1 >= args.size()) {
                    *error = arg + " needs a value";
                    return false;
                }
                *out = args[++i];
                return true;
            };
            auto flag = [&](bool* out) {
                if (inline_value) {
                    *error = arg + " takes no value";
                    return false;
                }
                *out = true;
                return true;
            };

            if (arg == "--help" || arg == "-h") {
                if (!flag(&result->help)) return false;
            } else if (arg == "--version") {
                if (!flag(&result->version)) return false;
            } else if (arg == "--plain") {
                if (!flag(&result->plain)) return false;
            } else if (arg == "--debugger") {
                if (!flag(&result->debugger)) return false;
            } else if (arg == "--portable") {
                if (!flag(&result->portable)) return false;
            } else if (arg == "--headless") {
                if (!flag(&result->headless)) return false;
            } else if (arg == "--max-blocks") {
                std::string count;
                if (!take_value(&count)) return false;
                if (!parse_block_count(count, &result->max_blocks)) {
                    *error = "--max-blocks wants a positive decimal count, got \"" + count + "\"";
                    return false;
                }
            } else if (arg == "--dump") {
                std::string dump_text;
                if (!take_value(&dump_text)) return false;
                DumpRequest dump{};
                if (!parse_dump(dump_text, &dump, error)) return false;
                result->dumps.push_back(dump);
            } else if (arg == "--screenshot") {
                if (!take_value(&result->screenshot)) return false;
                if (result->screenshot.empty()) {
                    *error = "--screenshot needs a file name";
                    return false;
                }
            } else {
                *error = "unknown option " + arg;
                return false;
            }
            continue;
        }
        if (have_path) {
            *error = "more than one IP.BIN path (\"" + result->ip_bin_path + "\" and \"" + arg + "\")";
            return false;
        }
        result->ip_bin_path = arg;
        have_path = true;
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
           "  --max-blocks N             end the run after N translated blocks\n"
           "  --dump ADDRESS:LENGTH:FILE when the run ends, write LENGTH bytes of guest memory\n"
           "                             from ADDRESS (both hexadecimal) to FILE; repeatable\n"
           "  --screenshot FILE.png      when the run ends, write the last presented frame\n"
           "  --help                     show this text\n"
           "  --version                  show the version\n"
           "\n"
           "Key X in the emulator window ends the run.\n"
           "Exit codes: 0 when the run ends or a file cannot be loaded; 1 for a short read while\n"
           "descrambling; 2 for bad arguments or when no window can be opened (use --headless).\n";
}

const char* version_text() { return "talvo " TALVO_VERSION; }
