#pragma once
// The command line: `talvo [options] [FILE]`, FILE a boot header IP.BIN or an ELF executable.
// Parsed here, in the core, so that it is tested without starting anything; main only acts on
// the result.
#include <cstdint>
#include <string>
#include <vector>

namespace talvo {

// --dump ADDRESS:LENGTH:FILE, address and length in hexadecimal.
struct DumpRequest {
    uint32_t address;
    uint32_t length;
    std::string file;
};

struct CommandLine {
    bool help = false;
    bool version = false;
    bool plain = false;     // the program file is not scrambled
    bool debugger = false;
    bool portable = false;  // the portable translator backend
    bool headless = false;
    bool perf_map = false;  // name translated code for Linux perf in /tmp/perf-PID.map
    uint64_t max_blocks = 0;  // 0: no limit
    int gdb_port = -1;        // --gdb: the port the remote debugger connects to (0: any free one); -1: none
    int64_t region_threshold = -1;  // --region-threshold, for tests: entries that make a block hot; -1: the default
    uint64_t history_budget_mib = 256;  // --history-budget: memory for running backwards under --gdb; 0: none
    std::vector<DumpRequest> dumps;
    std::string screenshot;
    std::string save_state;  // --save-state: the state written when the run ends
    std::string load_state;  // --load-state: the state the run starts from, instead of a boot file
    std::string profile;     // --profile: the callgrind profile written when the run ends
    std::string ip_bin_path;  // the boot file (IP.BIN or ELF); empty: the Loader dialog chooses
    bool semihosting = false;        // TRAPA #34 serves the guest's calls to the host
    std::string semihosting_root;    // the directory the guest's files are opened beneath; empty: none
    std::vector<std::string> guest_arguments;  // with --semihosting: the arguments after `--`
};

// Longest range one --dump may ask for: the whole 512 MiB physical map.
constexpr uint32_t DUMP_LENGTH_LIMIT = 0x20000000;

// Fills `result` from the arguments (without the program name). On a bad argument returns
// false with a one-line reason in `error`.
bool parse_command_line(const std::vector<std::string>& args, CommandLine* result, std::string* error);

// "usage: talvo [options] [FILE]" with the options spelled out.
const char* usage_line();
// The full text of --help.
std::string help_text();
// "talvo <version> (commit <git describe>)": the commit the build was made from.
std::string version_text();

}  // namespace talvo
