// The disassembler against binutils, an independent reading of the same encodings, to catch
// fields read from the wrong bits or printed in the wrong order. Where the house format departs
// from binutils on purpose (renamed mnemonics, raw unscaled fields, pair and vector numbers), the
// texts are brought to one form; PC-relative forms and the hidden cache-hint registers are not
// compared.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/disassembler.h"

namespace talvo {

namespace {

constexpr uint32_t SZ = 0x00100000;

#if defined(SH4_OBJDUMP) && defined(SH4_AS) && defined(SH4_OBJCOPY)
constexpr bool HAVE_BINUTILS = true;
#else
constexpr bool HAVE_BINUTILS = false;
#define SH4_OBJDUMP ""
#define SH4_AS ""
#define SH4_OBJCOPY ""
#endif

// A scratch directory that goes away with the test.
class Scratch {
public:
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "talvo-disasm-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~Scratch()
    {
        if (!path_.empty()) {
            std::filesystem::remove_all(path_);
        }
    }
    bool ok() const { return !path_.empty(); }
    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Standard output of a command, or nothing when it fails.
std::optional<std::string> run(const std::string& command)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    if (pclose(pipe) != 0) {
        ADD_FAILURE() << command << " failed:\n" << out;
        return std::nullopt;
    }
    return out;
}

void write_opcodes(const std::string& path, const std::vector<uint16_t>& opcodes)
{
    std::ofstream out(path, std::ios::binary);
    for (uint16_t op : opcodes) {
        const char bytes[2] = {static_cast<char>(op & 0xFF), static_cast<char>(op >> 8)};
        out.write(bytes, 2);
    }
}

std::string lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

struct ObjdumpLine {
    std::string mnemonic;  // ".word" where binutils knows no instruction
    std::string operands;
};

// `objdump -D` of a raw little-endian image: one line per halfword, "addr:\tbytes\tmnemonic\toperands".
std::map<uint32_t, ObjdumpLine> objdump_lines(const std::string& listing)
{
    std::map<uint32_t, ObjdumpLine> lines;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> columns;
        std::istringstream fields(line);
        std::string column;
        while (std::getline(fields, column, '\t')) {
            columns.push_back(column);
        }
        if (columns.size() < 3 || columns[0].empty() || columns[0].back() != ':') {
            continue;
        }
        const uint32_t address = static_cast<uint32_t>(std::stoul(columns[0], nullptr, 16));
        auto trim = [](std::string s) {
            while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
                s.pop_back();
            }
            return s;
        };
        lines[address] = {trim(columns[2].substr(0, columns[2].find(' '))), columns.size() > 3 ? trim(columns[3]) : ""};
    }
    return lines;
}

// The house names of the binutils mnemonics that differ by more than case.
const std::map<std::string, std::string> house_mnemonic = {
    {"dmuls.l", "MULS.L"}, {"dmulu.l", "MULU.L"}, {"lds", "LDC"},     {"lds.l", "LDC"},   {"ldc.l", "LDC"},
    {"stc.l", "STC"},      {"sts.l", "STS"},      {"movca.l", "MOVCA"}, {"tas.b", "TAS"},   {"ldtlb", "LTLB"},
    {"bt.s", "BTS"},       {"bf.s", "BF/S"},      {"tst.b", "TST"},   {"or.b", "OR"},     {"xor.b", "XOR"},
    {"shll2", "SHL2"},     {"shll8", "SHL8"},     {"shll16", "SHL16"}, {"fmov", "FMOV.S"},
};

// Puts both forms in one shape: any immediate, displacement or target becomes '#'.
std::string without_numbers(const std::string& operands)
{
    static const std::regex immediate("#-?[0-9]+|0x[0-9a-f]+");
    static const std::regex displacement("\\([0-9]+,");
    return std::regex_replace(std::regex_replace(lower(operands), immediate, "#"), displacement, "(#,");
}

// binutils names a pair or a vector by its first register: our DR1 / XD1 is its dr2 / xd2, our
// FV1 its fv4.
std::string binutils_numbering(const std::string& text)
{
    static const std::regex numbered("(dr|xd|fv)([0-9]+)");
    const std::string lowered = lower(text);
    std::string out;
    auto at = lowered.cbegin();
    for (std::sregex_iterator it(lowered.begin(), lowered.end(), numbered), end; it != end; ++it) {
        out.append(at, (*it)[0].first);
        const std::string kind = (*it)[1].str();
        out += kind + std::to_string(std::stoi((*it)[2].str()) * (kind == "fv" ? 4 : 2));
        at = (*it)[0].second;
    }
    out.append(at, lowered.cend());
    return out;
}

TEST(DisassemblerAgainstBinutils, TextsAgreeWithObjdumpWhereTheFormsMatch)
{
    if (!HAVE_BINUTILS) {
        GTEST_SKIP() << "sh4-linux-gnu binutils are not installed";
    }
    Scratch scratch;
    ASSERT_TRUE(scratch.ok());
    std::vector<uint16_t> all(0x10000);
    for (uint32_t op = 0; op <= 0xFFFF; op++) {
        all[op] = static_cast<uint16_t>(op);
    }
    write_opcodes(scratch.file("all.bin"), all);
    const std::optional<std::string> listing =
        run(std::string(SH4_OBJDUMP) + " -D -b binary -m sh4 -EL " + scratch.file("all.bin"));
    ASSERT_TRUE(listing.has_value());
    const std::map<uint32_t, ObjdumpLine> lines = objdump_lines(*listing);
    ASSERT_EQ(lines.size(), 0x10000u);

    int compared = 0;
    int failures = 0;
    for (uint32_t op = 0; op <= 0xFFFF && failures < 20; op++) {
        const ObjdumpLine& theirs = lines.at(2 * op);
        const std::string ours = disassemble(op, 0);
        // Which opcodes are instructions is the interpreter's to say, and another test's to check.
        if (ours == "????" || theirs.mnemonic == ".word") {
            continue;
        }
        const size_t space = ours.find(' ');
        const std::string mnemonic = ours.substr(0, space);
        const std::string operands = space == std::string::npos ? "" : ours.substr(space + 1);
        const auto renamed = house_mnemonic.find(theirs.mnemonic);
        const bool same_mnemonic =
            lower(mnemonic) == theirs.mnemonic || (renamed != house_mnemonic.end() && renamed->second == mnemonic);
        // PC-relative forms show the field, binutils the address; PREF and OCB* hide their register.
        const bool operands_comparable = operands.find(",PC)") == std::string::npos && !operands.empty();
        const bool same_operands =
            !operands_comparable || without_numbers(binutils_numbering(operands)) == without_numbers(theirs.operands);
        if (!same_mnemonic || !same_operands) {
            ADD_FAILURE() << std::hex << "opcode 0x" << op << ": \"" << ours << "\", binutils \"" << theirs.mnemonic << " "
                          << theirs.operands << "\"";
            failures++;
        }
        compared++;
    }
    EXPECT_GT(compared, 50000);  // guards against a listing that parsed into nothing
}

// binutils' assembler knows the pair forms, which its disassembler cannot show without SZ: every
// FMOV text, in both size modes, assembles back to the opcode it came from.
TEST(DisassemblerAgainstBinutils, FmovTextsAssembleBackToTheirOpcodes)
{
    if (!HAVE_BINUTILS) {
        GTEST_SKIP() << "sh4-linux-gnu binutils are not installed";
    }
    Scratch scratch;
    ASSERT_TRUE(scratch.ok());
    std::vector<uint16_t> expected;
    std::ofstream source(scratch.file("fmov.s"));
    for (uint32_t fpscr : {0u, SZ}) {
        for (uint32_t op = 0xF000; op <= 0xFFFF; op++) {
            const uint32_t form = op & 0xF;
            if (form < 0x6 || form > 0xC) {
                continue;
            }
            source << "    " << binutils_numbering(disassemble(op, fpscr)) << "\n";
            expected.push_back(static_cast<uint16_t>(op));
        }
    }
    source.close();
    ASSERT_TRUE(run(std::string(SH4_AS) + " -little -o " + scratch.file("fmov.o") + " " + scratch.file("fmov.s")));
    ASSERT_TRUE(run(std::string(SH4_OBJCOPY) + " -O binary -j .text " + scratch.file("fmov.o") + " " +
                    scratch.file("fmov.bin")));
    std::ifstream binary(scratch.file("fmov.bin"), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(binary), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), 2 * expected.size());
    int failures = 0;
    for (size_t i = 0; i < expected.size() && failures < 20; i++) {
        const uint16_t assembled =
            static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
        if (assembled != expected[i]) {
            ADD_FAILURE() << std::hex << "opcode 0x" << expected[i] << " assembles back as 0x" << assembled;
            failures++;
        }
    }
}

}  // namespace

}  // namespace talvo
