// The perf map: how a block is named from the boot file's functions, how the file is created, and
// what it holds after runs that empty the code buffer or drop the translations: never two lines
// over the same bytes (perf would pick either), and a line for each block there is now.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "translator/translator_object.h"
#include "translator/perf_map.h"
#include "translator/translation.h"
#include "translator_machine.h"

namespace talvo {

namespace {

TEST(PerfMapNames, TheFunctionHoldingTheAddressAndTheOffsetInIt)
{
    ScratchDir dir;
    std::string error;
    const std::unique_ptr<PerfMap> map = PerfMap::create(dir.path("map"), &error);
    ASSERT_NE(map, nullptr) << error;
    EXPECT_EQ(map->block_name(0x8C010000, BlockKind::run), "guest 8C010000") << "no functions yet";
    // Given out of order; "inner" lies within "outer"; "label" has no size.
    map->set_symbols({{0x8C010100, 0x100, "outer"},
                      {0x8C010000, 0x40, "start"},
                      {0x8C010140, 0x20, "inner"},
                      {0x8C010300, 0, "label"}});
    const struct {
        uint32_t pc;
        BlockKind kind;
        const char* name;
    } cases[] = {
        {0x8C010000, BlockKind::run, "start (guest 8C010000)"},
        {0x8C01003E, BlockKind::run, "start+0x3e (guest 8C01003E)"},
        {0x8C010040, BlockKind::run, "guest 8C010040"},  // just past its end
        {0x8C0100FE, BlockKind::run, "guest 8C0100FE"},
        {0x8C010150, BlockKind::run, "inner+0x10 (guest 8C010150)"},
        {0x8C010160, BlockKind::run, "outer+0x60 (guest 8C010160)"},  // past the inner one
        {0xAC010104, BlockKind::run, "outer+0x4 (guest AC010104)"},   // another mirror
        {0x0C0101FE, BlockKind::run, "outer+0xfe (guest 0C0101FE)"},
        {0x8C010300, BlockKind::run, "guest 8C010300"},
        {0x8C01001C, BlockKind::step, "start+0x1c (guest 8C01001C step)"},
        {0x8C010100, BlockKind::checked, "outer (guest 8C010100 checked)"},
        {0x00000000, BlockKind::run, "guest 00000000"},
        {0xFFFFFFFE, BlockKind::run, "guest FFFFFFFE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map->block_name(c.pc, c.kind), c.name) << std::hex << c.pc;
    }
}

TEST(PerfMapFile, IsMadeAfreshWithoutFollowingALink)
{
    ScratchDir dir;
    const std::string victim = dir.path("victim");
    std::ofstream(victim) << "keep\n";
    std::filesystem::create_symlink(victim, dir.path("map"));
    std::string error;
    {
        const std::unique_ptr<PerfMap> map = PerfMap::create(dir.path("map"), &error);
        ASSERT_NE(map, nullptr) << error;
        const uint8_t code[16] = {};
        map->add_block(0x8C010000, BlockKind::run, code, sizeof code);
    }
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path("map")));
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep\n");
    std::ifstream written(dir.path("map"));
    std::string line;
    std::getline(written, line);
    EXPECT_NE(line.find(" 10 guest 8C010000"), std::string::npos) << line;

    EXPECT_EQ(PerfMap::create(dir.path("no such dir/map"), &error), nullptr);
    EXPECT_EQ(error, "No such file or directory");
}

struct Line {
    uintptr_t start;
    size_t size;
    std::string name;
};

std::vector<Line> read_map(const std::string& path)
{
    std::vector<Line> lines;
    std::ifstream file(path);
    std::string text;
    while (std::getline(file, text)) {
        std::istringstream fields(text);
        Line line{};
        fields >> std::hex >> line.start >> line.size >> std::ws;
        std::getline(fields, line.name);
        lines.push_back(line);
    }
    return lines;
}

constexpr int BLOCKS = 300;

class PerfMapRun : public TranslatorMachine {
protected:
    void SetUp() override
    {
        TranslatorMachine::SetUp();
        std::string error;
        map_ = PerfMap::create(dir_.path("perf.map"), &error);
        ASSERT_NE(map_, nullptr) << error;
        perf_map = map_.get();
    }
    void TearDown() override
    {
        perf_map = nullptr;
        set_code_buffer_size(CODE_BUFFER_DEFAULT_SIZE);
        TranslatorMachine::TearDown();
    }

    // BLOCKS blocks of "ADD #1,R1; BRA next; NOP", run through `passes` times.
    static GuestProgram program(uint32_t passes)
    {
        GuestProgram p;
        for (int i = 0; i < BLOCKS; i++) {
            p.code.insert(p.code.end(), {0x7101, 0xA000, NOP});
        }
        p.code.insert(p.code.end(), {0x4410, 0x8901, 0x452B, NOP});  // DT R4; BT past; JMP @R5
        p.end_pc = p.code_address + 2 * static_cast<uint32_t>(p.code.size());
        p.code.insert(p.code.end(), {BRA_SELF, NOP});
        p.initial.r[4] = passes;
        p.initial.r[5] = p.code_address;
        p.initial.pc = p.code_address;
        p.initial.sr = RESET_SR;
        p.initial.fpscr = RESET_FPSCR;
        return p;
    }

    // The map's lines lie in the code written so far, none over another, the shared code first,
    // and name exactly the blocks that are cached now.
    void expect_map_of_the_cache(const GuestProgram& p, const std::string& label)
    {
        const std::vector<Line> lines = read_map(dir_.path("perf.map"));
        ASSERT_FALSE(lines.empty()) << label;
        EXPECT_EQ(lines[0].name.rfind("talvo: ", 0), 0u) << label << ": " << lines[0].name;
        const auto exec = reinterpret_cast<uintptr_t>(translator.code.exec);
        std::set<uint32_t> named;
        for (size_t i = 0; i < lines.size(); i++) {
            const Line& line = lines[i];
            EXPECT_TRUE(line.start >= exec && line.start + line.size <= exec + translator.code.cursor) << label << ": " << line.name;
            if (i > 0) {
                EXPECT_GE(line.start, lines[i - 1].start + lines[i - 1].size) << label << ": " << line.name;
                const uint32_t pc = static_cast<uint32_t>(std::stoul(line.name.substr(6), nullptr, 16));
                EXPECT_TRUE(named.insert(pc).second) << label << ": named twice: " << line.name;
            }
        }
        for (uint32_t pc = p.code_address; pc < p.end_pc; pc += 2) {
            EXPECT_EQ(block_cached(pc), named.count(pc) != 0) << label << ": " << std::hex << pc;
        }
    }

    ScratchDir dir_;
    std::unique_ptr<PerfMap> map_;
};

TEST_F(PerfMapRun, NamesEachBlockOnceWithoutAFlush)
{
    if (translator_backend() != TranslatorBackend::x86_64) {
        GTEST_SKIP() << "only the x86-64 backend makes host code";
    }
    const GuestProgram p = program(3);
    run_program(p, Engine::x86_64);
    ASSERT_EQ(translator_counts().buffer_flushes, 0u);
    expect_map_of_the_cache(p, "one buffer");
    EXPECT_EQ(read_map(dir_.path("perf.map")).size(), translator_counts().blocks_translated + 1);
}

TEST_F(PerfMapRun, StartsAfreshWhenCodeIsMadeOverNamedBytes)
{
    if (translator_backend() != TranslatorBackend::x86_64) {
        GTEST_SKIP() << "only the x86-64 backend makes host code";
    }
    const GuestProgram p = program(5);
    set_code_buffer_size(CODE_BUFFER_MIN_SIZE * 4);
    run_program(p, Engine::x86_64);
    ASSERT_GT(translator_counts().buffer_flushes, 2u);
    expect_map_of_the_cache(p, "after the buffer filled");

    // Dropped (as a debugger's write drops them) and made again from the start of the buffer.
    set_code_buffer_size(CODE_BUFFER_DEFAULT_SIZE);
    run_program(p, Engine::x86_64);
    drop_translations();
    reload_program(p);
    run_blocks(Engine::x86_64, p.end_pc, 20);
    expect_map_of_the_cache(p, "after the translations were dropped");
}

}  // namespace

}  // namespace talvo
