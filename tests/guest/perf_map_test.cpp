// --perf-map as perf and a user see it: the map file a run leaves in /tmp, checked against the
// boot file's symbols as sh4-linux-gnu-nm lists them, and a real `perf record` whose report names
// the guest's hot function.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_talvo.h"
#include "scratch_dir.h"

namespace talvo {

namespace {

const std::string SORT_ELF = std::string(SORT_O2_DIR) + "/program.elf";
const std::string SORT_IP_BIN = std::string(SORT_O2_DIR) + "/plain/IP.BIN";
const std::string HOT_ELF = std::string(HOT_FUNCTIONS_DIR) + "/program.elf";

std::string program_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path == nullptr ? "" : path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate.string();
        }
    }
    return "";
}

// The shell prints its process id and becomes the command, so the id is the command's.
std::vector<std::string> telling_pid(const std::vector<std::string>& command)
{
    std::vector<std::string> args = {"-c", "echo $$; exec \"$@\"", "sh"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

struct MapLine {
    uint64_t start;
    uint64_t size;
    std::string name;
};

// A run of talvo with --perf-map; returns the lines of the map it left, which is then removed.
std::vector<MapLine> map_of_run(const std::vector<std::string>& talvo_args, const std::string& dir)
{
    std::vector<std::string> command = {TALVO_EXECUTABLE, "--perf-map"};
    command.insert(command.end(), talvo_args.begin(), talvo_args.end());
    const TalvoRun run = run_talvo_program("/bin/sh", telling_pid(command), dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string map = "/tmp/perf-" + std::to_string(std::stol(run.out)) + ".map";
    std::ifstream file(map);
    EXPECT_TRUE(file.good()) << map << " was not written";
    std::vector<MapLine> lines;
    std::string text;
    while (std::getline(file, text)) {
        std::istringstream fields(text);
        MapLine line{};
        std::string start, size;
        fields >> start >> size >> std::ws;
        std::getline(fields, line.name);
        size_t used_start = 0, used_size = 0;
        line.start = std::stoull(start, &used_start, 16);
        line.size = std::stoull(size, &used_size, 16);
        EXPECT_TRUE(used_start == start.size() && used_size == size.size() && line.size > 0 && !line.name.empty())
            << "not START SIZE name in hexadecimal: " << text;
        lines.push_back(line);
    }
    std::remove(map.c_str());
    return lines;
}

// perf cannot tell which of two lines over the same bytes names a sample.
void expect_no_overlap(std::vector<MapLine> lines)
{
    std::sort(lines.begin(), lines.end(), [](const MapLine& a, const MapLine& b) { return a.start < b.start; });
    for (size_t i = 1; i < lines.size(); i++) {
        EXPECT_LE(lines[i - 1].start + lines[i - 1].size, lines[i].start)
            << "\"" << lines[i - 1].name << "\" overlaps \"" << lines[i].name << "\"";
    }
}

// A block's name: "function+0xOFFSET (guest ADDRESS)", "function (guest ADDRESS)" or
// "guest ADDRESS" (a step or checked block says so after the address).
struct BlockName {
    std::string function;  // empty: named by address alone
    uint32_t offset = 0;
    uint32_t address = 0;
};

bool parse_block_name(const std::string& name, BlockName* parsed)
{
    const size_t guest = name.find("guest ");
    if (guest == std::string::npos) {
        return false;
    }
    parsed->address = static_cast<uint32_t>(std::stoul(name.substr(guest + 6, 8), nullptr, 16));
    if (guest == 0) {
        return true;
    }
    if (guest < 2 || name.compare(guest - 2, 2, " (") != 0) {
        return false;
    }
    const std::string function = name.substr(0, guest - 2);
    const size_t plus = function.rfind("+0x");
    parsed->function = plus == std::string::npos ? function : function.substr(0, plus);
    parsed->offset = plus == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(function.substr(plus + 3), nullptr, 16));
    return true;
}

struct NmSymbol {
    uint32_t address;
    uint32_t size;  // 0 where nm shows none (an assembly label)
};

// The code symbols of an ELF file as sh4-linux-gnu-nm lists them, by name.
std::map<std::string, NmSymbol> nm_code_symbols(const std::string& elf, const std::string& dir)
{
    std::map<std::string, NmSymbol> symbols;
    const std::string nm = program_on_path("sh4-linux-gnu-nm");
    if (nm.empty()) {
        ADD_FAILURE() << "sh4-linux-gnu-nm is missing (scripts/deps installs binutils-sh4-linux-gnu)";
        return symbols;
    }
    const TalvoRun run = run_talvo_program(nm, {"-S", elf}, dir);
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        const bool sized = words.size() == 4;
        const std::string& type = words[sized ? 2 : 1];
        if (words.size() < 3 || (type != "T" && type != "t")) {
            continue;
        }
        symbols[words.back()] = {static_cast<uint32_t>(std::stoul(words[0], nullptr, 16)),
                                 sized ? static_cast<uint32_t>(std::stoul(words[1], nullptr, 16)) : 0};
    }
    return symbols;
}

TEST(PerfMap, NamesEachBlockOfAnElfByTheFunctionNmPlacesItIn)
{
    ScratchDir dir;
    const std::vector<MapLine> lines = map_of_run({"--headless", SORT_ELF}, dir.path(""));
    const std::map<std::string, NmSymbol> symbols = nm_code_symbols(SORT_ELF, dir.path(""));
    ASSERT_GT(lines.size(), 10u);
    ASSERT_FALSE(symbols.empty());
    expect_no_overlap(lines);

    // The code every block shares comes first, at the buffer's start.
    EXPECT_EQ(lines[0].name.rfind("talvo: ", 0), 0u) << lines[0].name;
    std::set<std::string> functions;
    for (size_t i = 1; i < lines.size(); i++) {
        const std::string& name = lines[i].name;
        BlockName block;
        ASSERT_TRUE(parse_block_name(name, &block)) << name;
        ASSERT_FALSE(block.function.empty()) << "every block of this program lies in a function: " << name;
        const auto symbol = symbols.find(block.function);
        ASSERT_NE(symbol, symbols.end()) << "no such function: " << name;
        EXPECT_EQ(symbol->second.address + block.offset, block.address) << name;
        if (symbol->second.size != 0) {
            EXPECT_LT(block.offset, symbol->second.size) << name;
        }
        // No sized function that nm lists starts closer below the block.
        for (const auto& [other, place] : symbols) {
            if (place.size != 0 && place.address <= block.address && block.address < place.address + place.size) {
                EXPECT_EQ(other, block.function) << name;
            }
        }
        functions.insert(block.function);
    }
    for (const char* hot : {"main", "quicksort.constprop.0", "memcpy"}) {
        EXPECT_TRUE(functions.count(hot) != 0) << hot << " ran but no block is named after it";
    }
}

TEST(PerfMap, NamesTheBlocksOfAnIpBinProgramByAddress)
{
    ScratchDir dir;
    const std::vector<MapLine> from_ip_bin = map_of_run({"--headless", "--plain", SORT_IP_BIN}, dir.path(""));
    const std::vector<MapLine> from_elf = map_of_run({"--headless", SORT_ELF}, dir.path(""));
    ASSERT_GT(from_ip_bin.size(), 10u);
    expect_no_overlap(from_ip_bin);
    std::set<uint32_t> ip_bin_addresses;
    for (size_t i = 1; i < from_ip_bin.size(); i++) {
        BlockName block;
        ASSERT_TRUE(parse_block_name(from_ip_bin[i].name, &block)) << from_ip_bin[i].name;
        EXPECT_EQ(from_ip_bin[i].name.rfind("guest ", 0), 0u) << "a boot header names no functions";
        ip_bin_addresses.insert(block.address);
    }
    // The same program image, started by the boot header's code: every block the ELF run made
    // is made again.
    for (size_t i = 1; i < from_elf.size(); i++) {
        BlockName block;
        ASSERT_TRUE(parse_block_name(from_elf[i].name, &block)) << from_elf[i].name;
        EXPECT_TRUE(ip_bin_addresses.count(block.address) != 0) << from_elf[i].name;
    }
}

// Where the kernel lets this user record with perf; the reason otherwise.
std::string perf_refusal(const std::string& perf, const std::string& dir)
{
    if (perf.empty()) {
        return "perf is not installed (scripts/deps installs linux-perf)";
    }
    const TalvoRun probe =
        run_talvo_program(perf, {"record", "-q", "-e", "cpu-clock", "-o", dir + "/probe.data", "--", "true"}, dir);
    if (probe.exit_code != 0) {
        std::ifstream paranoid("/proc/sys/kernel/perf_event_paranoid");
        std::string level = "unknown";
        paranoid >> level;
        return "the kernel refuses perf record here (perf_event_paranoid " + level + "): " +
               probe.err.substr(0, probe.err.find('\n'));
    }
    return "";
}

TEST(PerfMap, PerfReportNamesTheHotGuestFunction)
{
    ScratchDir dir;
    const std::string perf = program_on_path("perf");
    if (const std::string refusal = perf_refusal(perf, dir.path("")); !refusal.empty()) {
        GTEST_SKIP() << refusal;
    }
    const std::string data = dir.path("perf.data");
    std::vector<std::string> record = {"record", "-q", "-e", "cpu-clock", "-F", "2000", "--no-buildid-cache",
                                       "-o", data, "--", "/bin/sh"};
    for (const std::string& arg :
         telling_pid({TALVO_EXECUTABLE, "--perf-map", "--headless", "--max-blocks", "400000000", HOT_ELF})) {
        record.push_back(arg);
    }
    const TalvoRun recorded = run_talvo_program(perf, record, dir.path(""));
    ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
    const std::string map = "/tmp/perf-" + std::to_string(std::stol(recorded.out)) + ".map";

    const TalvoRun report =
        run_talvo_program(perf, {"report", "-i", data, "--stdio", "--sort", "sym", "--percent-limit", "0"}, dir.path(""));
    std::remove(map.c_str());
    ASSERT_EQ(report.exit_code, 0) << report.err;
    // The share of the samples in each guest function's blocks.
    std::map<std::string, double> share;
    std::istringstream lines(report.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t symbol = line.find("[.] ");
        BlockName block;
        if (line.empty() || line[0] == '#' || symbol == std::string::npos ||
            !parse_block_name(line.substr(symbol + 4), &block)) {
            continue;
        }
        share[block.function] += std::stod(line);
    }
    ASSERT_TRUE(share.count("isort") != 0) << "the report names no block of isort:\n" << report.out;
    EXPECT_GT(share["isort"], 50.0) << report.out;
    EXPECT_GT(share["isort"], share["mix"]) << report.out;
}

}  // namespace

}  // namespace talvo
